#include "dialogue/dot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ulvas {
namespace {

StringEntry text_entry(std::string text) {
  StringEntry entry;
  entry.text = std::move(text);
  return entry;
}

Transition to(std::string dialogue, int32_t state) {
  Transition t;
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

// The legend every map ends with.
const std::string kLegend =
    "  subgraph cluster_legend {\n"
    "    label=\"legend\"; fontsize=10; style=dashed;\n"
    "    legend_state [label=\"number [label]\\nfirst words\\nif state trigger\"];\n"
    "    legend_unreachable [label=\"unreachable:\\nno trigger or link\\nleads here\", "
    "style=\"rounded,filled,dashed\", fillcolor=\"#e0e0e0\", fontcolor=\"#606060\"];\n"
    "    legend_dead_end [label=\"dead end:\\nno transitions\", shape=octagon, "
    "color=\"#cc0000\", penwidth=2, style=filled];\n"
    "    legend_other [label=\"other dialogue\\nNAME state\", shape=box, style=filled, "
    "fillcolor=\"#ffffff\"];\n"
    "    legend_exit [label=\"EXIT\", shape=doublecircle, style=filled, "
    "fillcolor=\"#303030\", fontcolor=white, fontsize=8];\n"
    "    legend_state -> legend_unreachable [label=\"reply\\nif trigger\", style=dashed];\n"
    "    legend_unreachable -> legend_dead_end [label=\"do action\", penwidth=2];\n"
    "    legend_other -> legend_exit [label=\"link from\\nanother dialogue\", "
    "style=dashed, color=\"#808080\"];\n"
    "  }\n"
    "}\n";

std::string header(const std::string& name) {
  return "digraph \"" + name + "\" {\n  graph [label=\"" + name +
         "\", labelloc=t, fontname=\"Helvetica\"];\n"
         "  node [shape=box, style=\"rounded,filled\", fillcolor=\"" +
         dialogue_colour(name) +
         "\", fontname=\"Helvetica\", fontsize=10];\n"
         "  edge [fontname=\"Helvetica\", fontsize=9];\n";
}

}  // namespace
}  // namespace ulvas
