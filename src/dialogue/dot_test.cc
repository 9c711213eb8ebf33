/*
 * Checks the text that dialogue_dot writes for small dialogues built in memory. One test compares
 * a whole map byte for byte; the others take single node or edge lines out of the text, so they
 * still hold when unrelated parts of the layout change. The cases are built with the helpers below
 * and new_state, which dialogue/dlg.h or its includes supply, and are turned into text through a
 * MapTexts over a local string table. DialogueLinks, dialogue_colour, short_text and dot_quoted
 * are also called directly, since the maps rest on their results.
 */
#include "dialogue/dot.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ulvas {
namespace {

// The tests refer to an entry by its place in the table: the first one listed is string 0.
StringEntry text_entry(std::string text) {
  StringEntry entry;
  entry.text = std::move(text);
  return entry;
}

// Without reply, trigger, action or journal the transition is drawn as one plain arrow. A test
// that wants a text node sets those fields on the result.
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
    "    legend_reply [label=\"reply\\nif trigger\", shape=plaintext, style=\"\", fontsize=9];\n"
    "    legend_action [label=\"do action\", shape=plaintext, style=\"\", fontsize=9];\n"
    "    legend_link [label=\"link from\\nanother dialogue\", shape=plaintext, style=\"\", "
    "fontsize=9];\n"
    "    legend_state -> legend_reply [arrowhead=none, style=dashed];\n"
    "    legend_reply -> legend_unreachable [style=dashed];\n"
    "    legend_unreachable -> legend_action [arrowhead=none, penwidth=2];\n"
    "    legend_action -> legend_dead_end [penwidth=2];\n"
    "    legend_other -> legend_link [arrowhead=none, style=dashed, color=\"#808080\"];\n"
    "    legend_link -> legend_exit [style=dashed, color=\"#808080\"];\n"
    "  }\n"
    "}\n";

// The name goes in unescaped, so it must hold nothing that DOT quoting would change. The fill
// comes from dialogue_colour itself, so a changed colour does not show here but in
// ColoursDependOnTheNameOnly.
std::string header(const std::string& name) {
  return "digraph \"" + name + "\" {\n  graph [label=\"" + name +
         "\", labelloc=t, fontname=\"Helvetica\", pack=true, packmode=\"array\"];\n"
         "  node [shape=box, style=\"rounded,filled\", fillcolor=\"" +
         dialogue_colour(name) +
         "\", fontname=\"Helvetica\", fontsize=10];\n"
         "  edge [fontname=\"Helvetica\", fontsize=9];\n";
}

// The line of node `id` ("s0", "d1", ...) in a map; empty when it has none.
std::string node_line(const std::string& dot, const std::string& id) {
  // The line break in front and the " [" behind keep "s1" from matching node s10 or the edge "s1
  // -> s0". The 3 added below skips the line break and the two spaces, so the result starts with
  // the id.
  const std::string head = "\n  " + id + " [";
  size_t at = dot.find(head);
  if (at == std::string::npos) return "";
  const size_t start = at + 3;
  return dot.substr(start, dot.find('\n', start) - start);
}

// Three states cover the marks between them: state 0 has a trigger and three kinds of target,
// state 1 is a dead end, and nothing leads to state 2.
TEST(DialogueDot, SmallDialogueExactly) {
  // The first text is longer than a label allows and is cut after "your"; the third holds the
  // characters that need escaping.
  StringTable table = {text_entry("Halt! Who goes there? State your business quickly, stranger."),
                       text_entry("A friend."), text_entry("Tom & \"Jerry\" \\ co")};
  Dialogue d{"ULVTEST", {}, 0};
  Transition reply = to("ULVTEST", 1);
  reply.reply = StringRef{1};
  // The line break and the indentation must come out as a single space in the label.
  reply.trigger = "Global(\"x\",\"GLOBAL\",1)\r\n  True()";
  reply.action = "SetGlobal(\"x\",\"GLOBAL\",2)";
  reply.journal = StringRef{2};
  // The order of the transitions numbers the text nodes: the first becomes t0_0. The default
  // Transition is an exit and goes to x0.
  DialogueState first = new_state(StringRef{0}, "0", {reply, Transition{}, to("ULVOTHER", 3)});
  first.trigger = "NumTimesTalkedTo(0)";
  d.states.push_back(first);
  // "greet" differs from the state's number 1, so it appears in brackets; the labels "0" and "2"
  // of the other states equal their numbers and are left out.
  d.states.push_back(new_state(StringRef{2}, "greet", {}));
  // String 7 lies beyond the three entries of the table, and state 9 does not exist, which gives
  // the invalid text and the "m9" node.
  d.states.push_back(new_state(StringRef{7}, "2", {to("ULVTEST", 9)}));

  // The order is part of the expectation: each state with its EXIT node behind it, then nodes of
  // other dialogues, missing states, and last the transitions. The trigger makes both halves of
  // the arrow through t0_0 dashed and the action makes both thick.
  const std::string expected =
      header("ULVTEST") +
      "  s0 [label=\"0\\nHalt! Who goes there? State your...\\nif NumTimesTalkedTo(0)\"];\n"
      "  x0 [label=\"EXIT\", shape=doublecircle, style=filled, fillcolor=\"#303030\", "
      "fontcolor=white, fontsize=8];\n"
      "  s1 [label=\"1 [greet]\\nTom &amp; \\\"Jerry\\\" \\\\ co\\n(dead end)\", shape=octagon, "
      "color=\"#cc0000\", penwidth=2, style=filled];\n"
      "  s2 [label=\"2\\n<Invalid Strref 7>\\n(unreachable)\", style=\"rounded,filled,dashed\", "
      "fillcolor=\"#e0e0e0\", fontcolor=\"#606060\"];\n"
      "  d0 [label=\"ULVOTHER 3\", shape=box, style=filled, fillcolor=\"" +
      dialogue_colour("ULVOTHER") +
      "\"];\n"
      "  \"m9\" [label=\"9\\n(missing state)\", style=\"filled,dashed\", color=\"#cc0000\", "
      "fillcolor=\"#ffe0e0\"];\n"
      "  t0_0 [label=\"A friend.\\nif Global(\\\"x\\\",\\\"GLOBAL\\\",1) True()\\n"
      "do SetGlobal(\\\"x\\\",\\\"GLOBAL\\\",2)\\njournal\", shape=plaintext, style=\"\", "
      "fontsize=9];\n"
      "  s0 -> t0_0 [arrowhead=none, style=dashed, penwidth=2];\n"
      "  t0_0 -> s1 [style=dashed, penwidth=2];\n"
      "  s0 -> x0;\n"
      "  s0 -> d0;\n"
      "  s2 -> \"m9\";\n" +
      kLegend;
  // MapTexts keeps a pointer to the table, so the table has to outlive it.
  EXPECT_EQ(dialogue_dot(d, MapTexts(table)), expected);
}

// A state is reachable from a state trigger or a link from another
// dialogue, directly or through other states; a state without transitions
// is a dead end whether it is reachable or not.
TEST(DialogueDot, MarksUnreachableAndDeadEndStates) {
  // An empty table is enough here: string 0 then shows as "<Invalid Strref 0>".
  StringTable table;
  Dialogue d{"ULVMARK", {}, 0};
  d.states.push_back(new_state(StringRef{0}, "0", {to("ULVMARK", 1)}));  // trigger
  d.states[0].trigger = "True()";
  d.states.push_back(new_state(StringRef{0}, "1", {Transition{}}));        // from 0
  d.states.push_back(new_state(StringRef{0}, "2", {to("ulvmark", 3)}));    // nothing leads here
  d.states.push_back(new_state(StringRef{0}, "3", {}));                    // only from 2
  // Each of the two has an arrow leading in, so looking for incoming arrows alone would take them
  // for reachable; the search has to start from triggers and outside links.
  d.states.push_back(new_state(StringRef{0}, "4", {to("ULVMARK", 5)}));    // a loop of 4 and 5
  d.states.push_back(new_state(StringRef{0}, "5", {to("ULVMARK", 4)}));
  d.states.push_back(new_state(StringRef{0}, "6", {Transition{}}));        // linked from outside
  // State 6 has no trigger and no transition leading to it, so this link from state 0 of ULVOTHER
  // is its one way in.
  const std::string dot = dialogue_dot(d, MapTexts(table), {IncomingLink{"ULVOTHER", 0, 6}});
  struct Case {
    int state;
    bool unreachable;
    bool dead_end;
  };
  // An exit counts as a transition, so states 1 and 6 are not dead ends.
  const Case cases[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, true},
                        {4, true, false},  {5, true, false},  {6, false, false}};
  for (const Case& c : cases) {
    const std::string line = node_line(dot, "s" + std::to_string(c.state));
    ASSERT_FALSE(line.empty()) << c.state;
    EXPECT_EQ(line.find("(unreachable)") != std::string::npos, c.unreachable) << line;
    EXPECT_EQ(line.find("dashed") != std::string::npos, c.unreachable) << line;
    EXPECT_EQ(line.find("(dead end)") != std::string::npos, c.dead_end) << line;
    EXPECT_EQ(line.find("shape=octagon") != std::string::npos, c.dead_end) << line;
  }
  // With both marks the shape and border come from the dead end, the fill and font colour from the
  // unreachable state, and the style drops "rounded".
  EXPECT_EQ(node_line(dot, "s3"),
            "s3 [label=\"3\\n<Invalid Strref 0>\\n(unreachable)\\n(dead end)\", shape=octagon, "
            "color=\"#cc0000\", penwidth=2, style=\"filled,dashed\", fillcolor=\"#e0e0e0\", "
            "fontcolor=\"#606060\"];");
  // Only states with an exit get an EXIT node.
  EXPECT_NE(dot.find("\n  x1 ["), std::string::npos);
  EXPECT_NE(dot.find("\n  x6 ["), std::string::npos);
  EXPECT_EQ(dot.find("\n  x0 ["), std::string::npos);
}

// Links between the dialogues of a run: the targets of a state in another
// dialogue are nodes of that state in that dialogue's colour, whatever the
// case of its name; the links of the others into a dialogue are drawn into
// their states, a node per source state.
TEST(DialogueDot, LinksToAndFromOtherDialogues) {
  StringTable table;
  Dialogue a{"ULVA", {}, 0};
  Transition again = to("ULVB", 1);
  again.reply = LocalString{"Again."};
  // Two of these transitions lead to state 1 of ULVB; they must share one node, d2, though one of
  // them passes through a text node.
  a.states.push_back(new_state(StringRef{0}, "0", {to("ULVB", 1), to("ulvb", 2), again}));
  a.states.push_back(new_state(StringRef{0}, "1", {to("ULVB", 1)}));
  Transition symbolic;
  // The target is a label, not a number. It is still drawn, as d5, but gives no IncomingLink,
  // whose target is a number.
  symbolic.target = Symbolic{"ULVC", "far_away"};
  a.states.push_back(new_state(StringRef{0}, "2", {symbolic}));
  Dialogue b{"ULVB", {}, 0};
  b.states.push_back(new_state(StringRef{0}, "0", {}));
  b.states.push_back(new_state(StringRef{0}, "1", {to("ULVA", 1), to("ULVB", 0)}));
  b.states.push_back(new_state(StringRef{0}, "2", {to("ulva", 2), to("ULVA", 1)}));

  DialogueLinks links;
  links.add(a);
  links.add(b);
  // The order follows source states and then their transitions, so target 2 comes before target 1
  // for state 2. The transition from ULVB into itself is not listed.
  EXPECT_EQ(links.into("ulva"),
            (std::vector<IncomingLink>{{"ULVB", 1, 1}, {"ULVB", 2, 2}, {"ULVB", 2, 1}}));
  // Nothing is merged: state 0 of ULVA leads to state 1 twice and is listed twice.
  EXPECT_EQ(links.into("ULVB"), (std::vector<IncomingLink>{
                                    {"ULVA", 0, 1}, {"ULVA", 0, 2}, {"ULVA", 0, 1}, {"ULVA", 1, 1}}));
  EXPECT_TRUE(links.into("ULVC").empty());

  const std::string map_a = dialogue_dot(a, MapTexts(table), links.into("ULVA"));
  // Label and name are separate because a node keeps the spelling used in the transition, as in
  // "ulvb 2", while its colour ignores case.
  auto outer = [](const std::string& id, const std::string& label, const std::string& name) {
    return id + " [label=\"" + label + "\", shape=box, style=filled, fillcolor=\"" +
           dialogue_colour(name) + "\"];";
  };
  // The links in first (ULVB's states 1 and 2), then the targets of each state.
  EXPECT_EQ(node_line(map_a, "d0"), outer("d0", "ULVB 1", "ULVB"));
  // State 2 of ULVB leads into ULVA twice but gets one node, from which two arrows start.
  EXPECT_EQ(node_line(map_a, "d1"), outer("d1", "ULVB 2", "ULVB"));
  EXPECT_EQ(node_line(map_a, "d2"), outer("d2", "ULVB 1", "ULVB"));
  EXPECT_EQ(node_line(map_a, "d3"), outer("d3", "ulvb 2", "ULVB"));
  // State 1 gets its own node for ULVB 1, although state 0 already has one.
  EXPECT_EQ(node_line(map_a, "d4"), outer("d4", "ULVB 1", "ULVB"));
  EXPECT_EQ(node_line(map_a, "d5"), outer("d5", "ULVC\\nfar_away", "ULVC"));
  EXPECT_EQ(node_line(map_a, "d6"), "");
  const std::string edges =
      "  s0 -> d2;\n"
      "  s0 -> d3;\n"
      "  t0_2 [label=\"Again.\", shape=plaintext, style=\"\", fontsize=9];\n"
      "  s0 -> t0_2 [arrowhead=none];\n"
      "  t0_2 -> d2;\n"
      "  s1 -> d4;\n"
      "  s2 -> d5;\n"
      "  d0 -> s1 [style=dashed, color=\"#808080\"];\n"
      "  d1 -> s2 [style=dashed, color=\"#808080\"];\n"
      "  d1 -> s1 [style=dashed, color=\"#808080\"];\n";
  // Searching for the block as a whole also checks the order and that no other line comes between.
  EXPECT_NE(map_a.find(edges), std::string::npos) << map_a;
  // The links make states 1 and 2 of ULVA reachable; state 0 has neither
  // trigger nor link.
  EXPECT_NE(node_line(map_a, "s0").find("(unreachable)"), std::string::npos);
  EXPECT_EQ(node_line(map_a, "s1").find("(unreachable)"), std::string::npos);
  EXPECT_EQ(node_line(map_a, "s2").find("(unreachable)"), std::string::npos);
  // A target in the dialogue itself is its state, not a link.
  const std::string map_b = dialogue_dot(b, MapTexts(table), links.into("ULVB"));
  EXPECT_NE(map_b.find("\n  s1 -> s0;\n"), std::string::npos) << map_b;
}

TEST(DialogueDot, ColoursDependOnTheNameOnly) {
  // A literal value pins the colour across runs and builds; comparing two calls would not notice a
  // changed derivation.
  EXPECT_EQ(dialogue_colour("ULVMERCH"), "0.375 0.250 1.000");
  EXPECT_EQ(dialogue_colour("ulvMerch"), dialogue_colour("ULVMERCH"));
  EXPECT_NE(dialogue_colour("ULVGUARD"), dialogue_colour("ULVMERCH"));
}

TEST(DialogueDot, ShortTexts) {
  struct Case {
    std::string_view text;
    size_t limit;
    std::string_view expected;
  };
  // Blanks are collapsed before the limit applies: the second text has 15 characters but only 9
  // afterwards. The limit does not count the "...", so a cut text can be 13 characters long at
  // limit 10. Bytes 0x93 and 0x94 become curly quotes, as in Windows-1252. When adding cases, note
  // that a hex escape swallows any hex digits right after it.
  const Case cases[] = {
      {"", 10, ""},
      {"  Two\r\n\twords  ", 10, "Two words"},
      {"exactly ten", 11, "exactly ten"},
      {"one two three four", 10, "one two..."},       // cut at a word boundary
      {"abcdefghijklmnop", 10, "abcdefghij..."},      // no boundary: cut at the limit
      {"a bcdefghijklmnop", 10, "a bcdefghi..."},     // a boundary too early
      {"caf\xe9 \x93quoted\x94", 20, "caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"},  // Latin-1
      {"caf\xc3\xa9", 3, "caf..."},                   // UTF-8 counts characters
      {"bell\x07here\x81", 20, "bell here"},          // controls separate words
  };
  for (const Case& c : cases) {
    EXPECT_EQ(short_text(c.text, c.limit), c.expected) << c.text;
  }
  // The quotes around the result belong to it, so callers add none.
  EXPECT_EQ(dot_quoted("a \"b\" \\ & c"), "\"a \\\"b\\\" \\\\ &amp; c\"");
}

}  // namespace
}  // namespace ulvas
