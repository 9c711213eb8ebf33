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

TEST(DialogueDot, Scratch) {
  StringTable table = {text_entry("Halt! Who goes there? State your business quickly, stranger."),
                       text_entry("A friend."), text_entry("Tom & \"Jerry\" \\ co")};
  Dialogue d{"ULVTEST", {}, 0};
  Transition reply = to("ULVTEST", 1);
  reply.reply = StringRef{1};
  reply.trigger = "Global(\"x\",\"GLOBAL\",1)\r\n  True()";
  reply.action = "SetGlobal(\"x\",\"GLOBAL\",2)";
  reply.journal = StringRef{2};
  DialogueState s0 = new_state(StringRef{0}, "0", {reply, Transition{}, to("ULVOTHER", 3)});
  s0.trigger = "NumTimesTalkedTo(0)";
  d.states.push_back(s0);
  d.states.push_back(new_state(StringRef{2}, "greet", {}));
  d.states.push_back(new_state(StringRef{7}, "2", {to("ULVTEST", 9)}));
  MapTexts texts(table);
  std::cout << dialogue_dot(d, texts, {IncomingLink{"ULVOTHER", 3, 2}});
}

}  // namespace
}  // namespace ulvas
namespace ulvas {
TEST(DialogueDot, ScratchBig) {
  StringTable table;
  for (int i = 0; i < 100; ++i) table.push_back(StringEntry{0, "", 0, 0, "Some words of text number " + std::to_string(i) + " that go on for a while"});
  Dialogue d{"ULVBIG", {}, 0};
  uint64_t r = 12345;
  auto next = [&] { r = r * 6364136223846793005ULL + 1442695040888963407ULL; return static_cast<uint32_t>(r >> 33); };
  const int n = 5000;
  const int block = 10;
  for (int i = 0; i < n; ++i) {
    std::vector<Transition> ts;
    int first = i - i % block;
    int last = first + block - 1;
    int k = i == last ? 1 : 1 + next() % 3;
    for (int j = 0; j < k; ++j) {
      Transition t;
      t.reply = StringRef{static_cast<int32_t>(next() % 100)};
      int c = next() % 20;
      if (i == last || c < 2) t.target = Exit{};
      else if (c == 2) t.target = Absolute{"ULVOTHER", static_cast<int32_t>(next() % 50)};
      else if (c == 3) t.target = Absolute{"ULVBIG", first + static_cast<int32_t>(next() % (i - first + 1))};
      else t.target = Absolute{"ULVBIG", std::min(last, i + 1 + static_cast<int32_t>(next() % 3))};
      if (next() % 3 == 0) t.trigger = "Global(\"x\",\"GLOBAL\",1)";
      ts.push_back(t);
    }
    DialogueState s = new_state(StringRef{static_cast<int32_t>(next() % 100)}, std::to_string(i), ts);
    if (i == first) s.trigger = "True()";
    d.states.push_back(s);
  }
  MapTexts texts(table);
  FILE* f = fopen("/tmp/dot18/real.dot", "w");
  std::string text = dialogue_dot(d, texts);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}
}
