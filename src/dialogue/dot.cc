#include "dialogue/dot.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/case.h"
#include "base/format.h"
#include "base/overloaded.h"

namespace ulvas {

namespace {

// How much of each text a label shows, in characters.
constexpr size_t kSayLimit = 40;
constexpr size_t kReplyLimit = 32;
constexpr size_t kCodeLimit = 32;  // triggers and actions

constexpr const char* kUnreachableFill = "#e0e0e0";
constexpr const char* kMarkColour = "#cc0000";
// The attributes of a node that is only text: a transition's reply, trigger
// and action.
constexpr const char* kTextNode = "shape=plaintext, style=\"\", fontsize=9";

// The characters 0x80 to 0x9F of Windows-1252, the code page of the games'
// string tables; 0 where it has none.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code points of `text` when it is well-formed UTF-8 (no overlong forms,
// no surrogates); false otherwise.
bool decode_utf8(std::string_view text, std::u32string* out) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(c);
    i += length;
  }
  return true;
}

std::u32string decode_text(std::string_view text) {
  std::u32string code_points;
  code_points.reserve(text.size());
  if (decode_utf8(text, &code_points)) return code_points;
  code_points.clear();
  for (char byte : text) {
    const unsigned char b = static_cast<unsigned char>(byte);
    code_points.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
  }
  return code_points;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whitespace and the characters that have no place in a label (controls,
// and the 0 of an unknown Windows-1252 byte) all separate words.
bool is_separator(char32_t c) { return c <= 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

bool same_name(std::string_view a, std::string_view b) { return latin1_upper(a) == latin1_upper(b); }

// A label made of lines, each escaped for a quoted DOT string and joined by
// DOT's line break.
class Label {
 public:
  void line(std::string_view text) {
    if (!text_.empty()) text_ += "\\n";
    text_ += escaped(text);
  }
  bool empty() const { return text_.empty(); }
  // The label as a quoted DOT string.
  std::string quoted() const { return "\"" + text_ + "\""; }

  static std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '&') {
        out += "&amp;";
      } else {
        out += c;
      }
    }
    return out;
  }

 private:
  std::string text_;
};

// A node outside the dialogue's own states: a state of another dialogue, or
// a target the dialogue cannot resolve. Each own state has nodes of its own
// for the places its transitions lead to (as it has its own EXIT): shared
// targets would tie the separate scenes of a large dialogue into one tangle,
// which is both hard to read and far slower for Graphviz to lay out. A link
// from another dialogue is a node per source state.
struct OuterKey {
  int32_t from = -1;     // the own state it is a target of; -1: a link into the dialogue
  std::string dialogue;  // upper case
  int32_t state = 0;
  std::string label;  // a symbolic target's label, or a COPY_TRANS placeholder's
  bool copy_trans = false;
  auto operator<=>(const OuterKey&) const = default;
};

struct OuterNode {
  std::string id;
  std::string name;  // as first written
};

class MapWriter {
 public:
  MapWriter(const Dialogue& dialogue, const MapTexts& texts,
            const std::vector<IncomingLink>& incoming)
      : dialogue_(dialogue), texts_(texts), incoming_(incoming) {}

  std::string write() {
    collect_outer_nodes();
    find_reachable();
    const std::string own = dialogue_colour(dialogue_.name);
    out_ += "digraph " + dot_quoted(short_text(dialogue_.name, 64)) + " {\n";
    // pack: the parts that no transition joins are laid out one by one and
    // then set in rows, which keeps the drawing time of a large dialogue
    // near its size; one layout of everything grows far faster.
    out_ += "  graph [label=" + dot_quoted(short_text(dialogue_.name, 64)) +
            ", labelloc=t, fontname=\"Helvetica\", pack=true, packmode=\"array\"];\n";
    out_ += "  node [shape=box, style=\"rounded,filled\", fillcolor=\"" + own +
            "\", fontname=\"Helvetica\", fontsize=10];\n";
    out_ += "  edge [fontname=\"Helvetica\", fontsize=9];\n";
    for (size_t i = 0; i < dialogue_.states.size(); ++i) write_state(static_cast<int32_t>(i));
    for (const auto& [key, node] : outer_) write_outer_node(key, node);
    for (int32_t state : missing_) {
      out_ += format("  \"m%d\" [label=\"%d\\n(missing state)\", style=\"filled,dashed\", "
                     "color=\"%s\", fillcolor=\"#ffe0e0\"];\n",
                     state, state, kMarkColour);
    }
    for (size_t i = 0; i < dialogue_.states.size(); ++i) write_transitions(static_cast<int32_t>(i));
    for (const IncomingLink& link : incoming_) {
      out_ += "  " + outer_.at(incoming_key(link)).id +
              " -> " + state_id(link.target_state) + " [style=dashed, color=\"#808080\"];\n";
    }
    write_legend();
    out_ += "}\n";
    return std::move(out_);
  }

 private:
  bool has_state(int32_t state) const {
    return state >= 0 && static_cast<size_t>(state) < dialogue_.states.size();
  }

  // The node a target in this dialogue leads to: the state, or a missing
  // node (quoted: the number may be negative).
  std::string state_id(int32_t state) const {
    return has_state(state) ? format("s%d", state) : format("\"m%d\"", state);
  }

  // The own state a symbolic label names, or -1.
  int32_t state_of_label(std::string_view label) const {
    for (size_t i = 0; i < dialogue_.states.size(); ++i) {
      if (dialogue_.states[i].label == label) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // Where a transition leads: an own state number, or an outer key. Exits
  // give neither.
  struct Destination {
    bool exit = false;
    int32_t own_state = -1;
    std::optional<OuterKey> outer;
    std::string outer_name;
  };

  static OuterKey incoming_key(const IncomingLink& link) {
    return OuterKey{-1, latin1_upper(link.dialogue), link.state, "", false};
  }

  // Where a transition of own state `from` leads.
  Destination destination_of(int32_t from, const TransitionTarget& target) const {
    Destination d;
    std::visit(overloaded{
                   [&](const Exit&) { d.exit = true; },
                   [&](const Absolute& a) {
                     if (same_name(a.dialogue, dialogue_.name)) {
                       d.own_state = a.state;
                     } else {
                       d.outer = OuterKey{from, latin1_upper(a.dialogue), a.state, "", false};
                       d.outer_name = a.dialogue;
                     }
                   },
                   [&](const Box<Symbolic>& boxed) {
                     const Symbolic& s = *boxed;
                     int32_t state =
                         same_name(s.dialogue, dialogue_.name) ? state_of_label(s.label) : -1;
                     if (state >= 0) {
                       d.own_state = state;
                     } else {
                       d.outer = OuterKey{from, latin1_upper(s.dialogue), 0, s.label, false};
                       d.outer_name = s.dialogue;
                     }
                   },
                   [&](const Box<CopyTrans>& boxed) {
                     const CopyTrans& c = *boxed;
                     d.outer = OuterKey{from, latin1_upper(c.dialogue), 0, c.label, true};
                     d.outer_name = c.dialogue;
                   },
               },
               target);
    return d;
  }

  void add_outer(const OuterKey& key, const std::string& name) {
    outer_.try_emplace(key, OuterNode{"", name});
  }

  // Every outer node and missing state. The outer nodes are numbered in
  // the order of their keys, so that the same set gives the same ids.
  void collect_outer_nodes() {
    for (size_t i = 0; i < dialogue_.states.size(); ++i) {
      for (const Transition& transition : dialogue_.states[i].transitions) {
        Destination d = destination_of(static_cast<int32_t>(i), transition.target);
        if (d.outer) {
          add_outer(*d.outer, d.outer_name);
        } else if (!d.exit && !has_state(d.own_state)) {
          missing_.insert(d.own_state);
        }
      }
    }
    for (const IncomingLink& link : incoming_) {
      add_outer(incoming_key(link), link.dialogue);
      if (!has_state(link.target_state)) missing_.insert(link.target_state);
    }
    int number = 0;
    for (auto& [key, node] : outer_) node.id = format("d%d", number++);
  }

  // The states reached from a state trigger or a link from another
  // dialogue, directly or through other states.
  void find_reachable() {
    reachable_.assign(dialogue_.states.size(), false);
    std::deque<int32_t> queue;
    auto reach = [&](int32_t state) {
      if (has_state(state) && !reachable_[static_cast<size_t>(state)]) {
        reachable_[static_cast<size_t>(state)] = true;
        queue.push_back(state);
      }
    };
    for (size_t i = 0; i < dialogue_.states.size(); ++i) {
      if (!dialogue_.states[i].trigger.empty()) reach(static_cast<int32_t>(i));
    }
    for (const IncomingLink& link : incoming_) reach(link.target_state);
    while (!queue.empty()) {
      const int32_t state = queue.front();
      queue.pop_front();
      for (const Transition& transition : dialogue_.states[static_cast<size_t>(state)].transitions) {
        reach(destination_of(state, transition.target).own_state);
      }
    }
  }

  void write_state(int32_t number) {
    const DialogueState& state = dialogue_.states[static_cast<size_t>(number)];
    const bool unreachable = !reachable_[static_cast<size_t>(number)];
    const bool dead_end = state.transitions.empty();
    Label label;
    std::string head = std::to_string(number);
    if (!state.label.empty() && state.label != head) head += " [" + short_text(state.label, 32) + "]";
    label.line(head);
    label.line(short_text(texts_.text_of(state.say), kSayLimit));
    if (!state.trigger.empty()) label.line("if " + short_text(state.trigger, kCodeLimit));
    if (unreachable) label.line("(unreachable)");
    if (dead_end) label.line("(dead end)");
    std::string attributes = "label=" + label.quoted();
    if (dead_end) {
      attributes += format(", shape=octagon, color=\"%s\", penwidth=2", kMarkColour);
      attributes += unreachable ? ", style=\"filled,dashed\"" : ", style=filled";
    } else if (unreachable) {
      attributes += ", style=\"rounded,filled,dashed\"";
    }
    if (unreachable) attributes += format(", fillcolor=\"%s\", fontcolor=\"#606060\"", kUnreachableFill);
    out_ += format("  s%d [%s];\n", number, attributes);
    for (const Transition& transition : state.transitions) {
      if (std::holds_alternative<Exit>(transition.target)) {
        out_ += format("  x%d [label=\"EXIT\", shape=doublecircle, style=filled, "
                       "fillcolor=\"#303030\", fontcolor=white, fontsize=8];\n",
                       number);
        break;
      }
    }
  }

  void write_outer_node(const OuterKey& key, const OuterNode& node) {
    Label label;
    if (key.copy_trans) {
      label.line("COPY_TRANS " + short_text(node.name, 32));
      label.line(short_text(key.label, 32));
    } else if (!key.label.empty()) {
      label.line(short_text(node.name, 32));
      label.line(short_text(key.label, 32));
    } else {
      label.line(short_text(node.name, 32) + " " + std::to_string(key.state));
    }
    out_ += "  " + node.id + " [label=" + label.quoted() + ", shape=box, style=filled, fillcolor=\"" +
            dialogue_colour(key.dialogue) + "\"];\n";
  }

  // A transition is one edge; one with a reply, trigger, action or journal
  // entry goes through a text node that shows them ("tS_K" for transition K
  // of state S). Graphviz drops the labels of edges in a packed graph, and
  // nodes keep them.
  void write_transitions(int32_t number) {
    const DialogueState& state = dialogue_.states[static_cast<size_t>(number)];
    for (size_t k = 0; k < state.transitions.size(); ++k) {
      const Transition& transition = state.transitions[k];
      Destination d = destination_of(number, transition.target);
      std::string to;
      if (d.exit) {
        to = format("x%d", number);
      } else if (d.outer) {
        to = outer_.at(*d.outer).id;
      } else {
        to = state_id(d.own_state);
      }
      Label label;
      if (transition.reply) label.line(short_text(texts_.text_of(*transition.reply), kReplyLimit));
      if (transition.trigger) label.line("if " + short_text(*transition.trigger, kCodeLimit));
      if (transition.action) label.line("do " + short_text(*transition.action, kCodeLimit));
      if (transition.journal) label.line("journal");
      std::string style;
      if (transition.trigger) style += ", style=dashed";
      if (transition.action) style += ", penwidth=2";
      const std::string from = format("s%d", number);
      if (label.empty()) {
        out_ += "  " + from + " -> " + to + (style.empty() ? "" : " [" + style.substr(2) + "]") +
                ";\n";
        continue;
      }
      const std::string text = format("t%d_%d", number, k);
      out_ += "  " + text + " [label=" + label.quoted() + ", " + kTextNode + "];\n";
      out_ += "  " + from + " -> " + text + " [arrowhead=none" + style + "];\n";
      out_ += "  " + text + " -> " + to + (style.empty() ? "" : " [" + style.substr(2) + "]") +
              ";\n";
    }
  }

  void write_legend() {
    out_ += "  subgraph cluster_legend {\n";
    out_ += "    label=\"legend\"; fontsize=10; style=dashed;\n";
    out_ += "    legend_state [label=\"number [label]\\nfirst words\\nif state trigger\"];\n";
    out_ += format("    legend_unreachable [label=\"unreachable:\\nno trigger or link\\nleads here\", "
                   "style=\"rounded,filled,dashed\", fillcolor=\"%s\", fontcolor=\"#606060\"];\n",
                   kUnreachableFill);
    out_ += format("    legend_dead_end [label=\"dead end:\\nno transitions\", shape=octagon, "
                   "color=\"%s\", penwidth=2, style=filled];\n",
                   kMarkColour);
    out_ += "    legend_other [label=\"other dialogue\\nNAME state\", shape=box, style=filled, "
            "fillcolor=\"#ffffff\"];\n";
    out_ += "    legend_exit [label=\"EXIT\", shape=doublecircle, style=filled, "
            "fillcolor=\"#303030\", fontcolor=white, fontsize=8];\n";
    out_ += std::string("    legend_reply [label=\"reply\\nif trigger\", ") + kTextNode + "];\n";
    out_ += std::string("    legend_action [label=\"do action\", ") + kTextNode + "];\n";
    out_ += std::string("    legend_link [label=\"link from\\nanother dialogue\", ") + kTextNode +
            "];\n";
    out_ += "    legend_state -> legend_reply [arrowhead=none, style=dashed];\n";
    out_ += "    legend_reply -> legend_unreachable [style=dashed];\n";
    out_ += "    legend_unreachable -> legend_action [arrowhead=none, penwidth=2];\n";
    out_ += "    legend_action -> legend_dead_end [penwidth=2];\n";
    out_ += "    legend_other -> legend_link [arrowhead=none, style=dashed, color=\"#808080\"];\n";
    out_ += "    legend_link -> legend_exit [style=dashed, color=\"#808080\"];\n";
    out_ += "  }\n";
  }

  const Dialogue& dialogue_;
  const MapTexts& texts_;
  const std::vector<IncomingLink>& incoming_;
  std::map<OuterKey, OuterNode> outer_;
  std::set<int32_t> missing_;
  std::vector<bool> reachable_;
  std::string out_;
};

}  // namespace

void MapTexts::add(int32_t number, std::string text) { added_[number] = std::move(text); }

std::string MapTexts::text_of(const Lse& text) const {
  return std::visit(
      overloaded{
          [&](const StringRef& ref) -> std::string {
            if (ref.index >= 0 && static_cast<size_t>(ref.index) < male_->size()) {
              return std::string((*male_)[static_cast<size_t>(ref.index)].text);
            }
            auto added = added_.find(ref.index);
            if (added != added_.end()) return added->second;
            return format("<Invalid Strref %d>", ref.index);
          },
          [](const Literal& literal) { return literal->text; },
          [](const TransRef& ref) { return trans_ref_text(ref); },
      },
      text);
}

void DialogueLinks::add(const Dialogue& dialogue) {
  for (size_t i = 0; i < dialogue.states.size(); ++i) {
    for (const Transition& transition : dialogue.states[i].transitions) {
      const auto* target = std::get_if<Absolute>(&transition.target);
      if (target == nullptr || same_name(target->dialogue, dialogue.name)) continue;
      into_[latin1_upper(target->dialogue)].push_back(
          IncomingLink{dialogue.name, static_cast<int32_t>(i), target->state});
    }
  }
}

const std::vector<IncomingLink>& DialogueLinks::into(std::string_view name) const {
  auto found = into_.find(latin1_upper(name));
  return found == into_.end() ? none_ : found->second;
}

std::string dialogue_colour(std::string_view name) {
  // FNV-1a of the upper-cased name picks one of 24 hues 15 degrees apart
  // and one of two saturations: 48 colours that can be told apart, all
  // light enough for black text.
  uint32_t hash = 2166136261u;
  for (char c : latin1_upper(name)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  const double hue = static_cast<double>(hash % 24) / 24.0;
  const double saturation = (hash / 24) % 2 == 0 ? 0.25 : 0.45;
  return format("%.3f %.3f 1.000", hue, saturation);
}

std::string dialogue_dot(const Dialogue& dialogue, const MapTexts& texts,
                         const std::vector<IncomingLink>& incoming) {
  return MapWriter(dialogue, texts, incoming).write();
}

std::string short_text(std::string_view text, size_t limit) {
  const std::u32string decoded = decode_text(text);
  std::u32string words;
  words.reserve(decoded.size());
  for (char32_t c : decoded) {
    if (is_separator(c)) {
      if (!words.empty() && words.back() != U' ') words.push_back(U' ');
    } else {
      words.push_back(c);
    }
  }
  if (!words.empty() && words.back() == U' ') words.pop_back();
  bool cut = false;
  if (words.size() > limit) {
    size_t end = limit;
    size_t space = words.rfind(U' ', limit);
    if (space != std::u32string::npos && space >= limit / 2) end = space;
    words.resize(end);
    if (!words.empty() && words.back() == U' ') words.pop_back();
    cut = true;
  }
  std::string out;
  out.reserve(words.size() + 3);
  for (char32_t c : words) append_utf8(out, c);
  if (cut) out += "...";
  return out;
}

std::string dot_quoted(std::string_view text) { return "\"" + Label::escaped(text) + "\""; }

}  // namespace ulvas
