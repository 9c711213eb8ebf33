// Dialogue maps: a dialogue written as a Graphviz DOT graph, one node per
// state and one edge per transition, so that a conversation of hundreds of
// states can be seen rather than read. States that nothing leads to and
// states without a way out are marked; links into other dialogues are nodes
// in the colour of that dialogue, the same colour in every map.
//
// The text is deterministic (the same dialogue gives the same bytes) and
// always valid UTF-8: a text that is not UTF-8 already is read as Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dialogue/dlg.h"
#include "game/tlk.h"

namespace ulvas {

// The texts a map shows for string references: the entries of DIALOG.TLK
// and the new strings of the run whose numbers lie beyond it (a compiled
// dialogue refers to them before they are appended). Any other number shows
// as "<Invalid Strref N>", as in D output.
class MapTexts {
 public:
  explicit MapTexts(const StringTable& male) : male_(&male) {}
  // A new string of the run with its reserved number.
  void add(int32_t number, std::string text);
  // The plain text of a text expression (a literal its male text, a
  // translation reference "@N" or "@NAME").
  std::string text_of(const Lse& text) const;

 private:
  const StringTable* male_;
  std::unordered_map<int32_t, std::string> added_;
};

// A transition of another dialogue that leads into a state of the mapped
// one.
struct IncomingLink {
  std::string dialogue;  // the source dialogue's name
  int32_t state = 0;     // the source state
  int32_t target_state = 0;
  bool operator==(const IncomingLink&) const = default;
};

// The links between the dialogues of a run: for each dialogue, the
// transitions of the others that lead into it. Names compare upper-cased.
class DialogueLinks {
 public:
  // Records every transition of `dialogue` into another dialogue.
  void add(const Dialogue& dialogue);
  // The links into `name`, in the order added; empty when there are none.
  const std::vector<IncomingLink>& into(std::string_view name) const;

 private:
  std::unordered_map<std::string, std::vector<IncomingLink>> into_;
  std::vector<IncomingLink> none_;  // the answer for a name without links
};

// The fill colour of a dialogue's nodes, as Graphviz "H S V": the same for
// every spelling of the name's case, and in every run.
std::string dialogue_colour(std::string_view name);

// The map of `dialogue`. `incoming` lists the transitions of other
// dialogues into it that are known; they are drawn and count as ways in.
//
// Conventions: a state is a box labelled with its number (and its label
// when that is not the number), the first words of its text and its trigger
// in short ("if ..."). A state that no state trigger and no known link from
// another dialogue leads to, directly or through other states, is
// unreachable: grey and dashed. A state without transitions is a dead end:
// an octagon with a red border. A transition is an arrow; when it has a
// reply, trigger, action or journal entry it passes through a text node
// showing the reply in short, "if ..." for a trigger (the arrow dashed),
// "do ..." for an action (the arrow bold) and "journal" for a journal entry
// (edge labels would be lost: the graph is packed, see below). Exits go to an
// EXIT node of their state; targets in other dialogues are nodes "NAME N"
// of their state in that dialogue's colour, and each known link from
// another dialogue starts at a node of its source state; a target state the
// dialogue does not have is a red "missing" node. A legend explains the
// marks. The graph is packed: its unconnected parts are laid out one by one
// and set in rows, which keeps large dialogues quick to draw.
std::string dialogue_dot(const Dialogue& dialogue, const MapTexts& texts,
                         const std::vector<IncomingLink>& incoming = {});

// The first words of a text for a label: whitespace runs become one space,
// control characters are dropped, a text that is not UTF-8 is read as
// Latin-1, and a text of more than `limit` characters is cut at a word
// boundary (or at the limit) and ends in "...". Not yet escaped.
std::string short_text(std::string_view text, size_t limit);

// A text as a DOT double-quoted string, quotes included: '"' and '\\' get a
// backslash, '&' becomes "&amp;" (Graphviz reads entities in labels).
std::string dot_quoted(std::string_view text);

}  // namespace ulvas
