#include "dialogue/dlg.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "base/case.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/output.h"
#include "base/stats.h"

namespace ulvas {

namespace {

// The layout of a DLG file: the header (the signature, then 32-bit
// fields), the state records, the transition records, and three tables of
// text entries (state triggers, transition triggers, actions) whose texts
// follow at the end.
constexpr std::string_view kSignature = "DLG V1.0";
constexpr int64_t kStateCountField = 8;
constexpr int64_t kStateTableField = 12;
constexpr int64_t kTransitionCountField = 16;
constexpr int64_t kTransitionTableField = 20;
constexpr int64_t kStateTriggerTableField = 24;
constexpr int64_t kStateTriggerCountField = 28;
constexpr int64_t kTransitionTriggerTableField = 32;
constexpr int64_t kTransitionTriggerCountField = 36;
constexpr int64_t kActionTableField = 40;
constexpr int64_t kActionCountField = 44;
constexpr int64_t kFlagsField = 48;
constexpr int64_t kHeaderSize = 52;

// A state record.
constexpr int64_t kStateSayField = 0;
constexpr int64_t kStateFirstTransitionField = 4;
constexpr int64_t kStateTransitionCountField = 8;
constexpr int64_t kStateTriggerField = 12;  // index into the state triggers, or -1
constexpr int64_t kStateSize = 16;

// A transition record.
constexpr int64_t kTransitionFlagsField = 0;
constexpr int64_t kTransitionReplyField = 4;
constexpr int64_t kTransitionJournalField = 8;
constexpr int64_t kTransitionTriggerField = 12;  // index into the transition triggers
constexpr int64_t kTransitionActionField = 16;   // index into the actions
constexpr int64_t kTransitionTargetNameField = 20;  // 8 bytes
constexpr int64_t kTargetNameSize = 8;
constexpr int64_t kTransitionTargetStateField = 28;
constexpr int64_t kTransitionSize = 32;

// A text entry: the offset and the length of its text.
constexpr int64_t kTextOffsetField = 0;
constexpr int64_t kTextLengthField = 4;
constexpr int64_t kTextEntrySize = 8;

// The writer appends the fields in these orders.
static_assert(kFlagsField + 4 == kHeaderSize &&
              kStateCountField == static_cast<int64_t>(kSignature.size()));
static_assert(kStateTriggerField + 4 == kStateSize);
static_assert(kTransitionTargetNameField + kTargetNameSize == kTransitionTargetStateField &&
              kTransitionTargetStateField + 4 == kTransitionSize);

// A damaged file may point many entries at the same bytes; without a bound
// a small file could expand into an unbounded dialogue. Real files (every
// writer gives each entry and text its own bytes) stay far below this.
int64_t decoded_budget(std::string_view bytes) {
  return 16 * static_cast<int64_t>(bytes.size()) + (int64_t{1} << 20);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes), budget_(decoded_budget(bytes)) {}

  int32_t i32(int64_t offset) const { return read_i32_at(bytes_, offset); }

  // The text of entry `index` of the text table at `table`; -1 is empty.
  std::string_view text(int64_t table, int32_t index) {
    if (index == -1) return {};
    int64_t entry = table + kTextEntrySize * index;
    int32_t offset = i32(entry + kTextOffsetField);
    int32_t length = i32(entry + kTextLengthField);
    check_field(bytes_, offset, length);
    spend(length);
    return bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }

  std::string name(int64_t offset) const {
    return latin1_upper(read_text_field(bytes_, offset, kTargetNameSize));
  }

  void spend(int64_t amount) {
    budget_ -= amount;
    if (budget_ < 0) fail("DLG entries describe more data than the file can hold");
  }

 private:
  std::string_view bytes_;
  int64_t budget_;
};

void load_states(Dialogue& dialogue, std::string_view bytes, FromIndex* sources) {
  Reader reader(bytes);
  const int32_t state_count = reader.i32(kStateCountField);
  const int64_t state_table = reader.i32(kStateTableField);
  const int64_t transition_table = reader.i32(kTransitionTableField);
  const int64_t state_trigger_table = reader.i32(kStateTriggerTableField);
  const int64_t transition_trigger_table = reader.i32(kTransitionTriggerTableField);
  const int64_t action_table = reader.i32(kActionTableField);
  // Room for the states and transitions the file can hold, so that the
  // large records are not moved as the arrays grow; a damaged count
  // reserves no more than the bytes allow.
  const auto fitting = [&](int64_t count, int64_t record_size) {
    const int64_t room = static_cast<int64_t>(bytes.size()) / record_size;
    return static_cast<size_t>(std::clamp<int64_t>(count, 0, room));
  };
  dialogue.states.reserve(fitting(state_count, kStateSize));

  for (int32_t i = 0; i < state_count; ++i) {
    reporting_failure([&] {
      int64_t entry = state_table + kStateSize * i;
      reader.spend(kStateSize);
      DialogueState state;
      state.say = StringRef{reader.i32(entry + kStateSayField)};
      const int32_t first = reader.i32(entry + kStateFirstTransitionField);
      const int32_t count = reader.i32(entry + kStateTransitionCountField);
      const int32_t trigger_index = reader.i32(entry + kStateTriggerField);
      state.trigger = reader.text(state_trigger_table, trigger_index);
      if (!state.trigger.empty()) state.weight = trigger_index;
      state.label = std::to_string(i);
      state.transitions.reserve(fitting(count, kTransitionSize));
      for (int32_t j = 0; j < count; ++j) {
        int64_t t = transition_table + kTransitionSize * (static_cast<int64_t>(first) + j);
        reader.spend(kTransitionSize);
        const int32_t word = reader.i32(t + kTransitionFlagsField);
        Transition transition;
        transition.flags = word & ~kDerivedBits;
        if (word & kReplyBit) transition.reply = StringRef{reader.i32(t + kTransitionReplyField)};
        if (word & kJournalBit) {
          transition.journal = StringRef{reader.i32(t + kTransitionJournalField)};
        }
        if (word & kTriggerBit) {
          transition.trigger =
              reader.text(transition_trigger_table, reader.i32(t + kTransitionTriggerField));
        }
        if (word & kActionBit) {
          transition.action = reader.text(action_table, reader.i32(t + kTransitionActionField));
        }
        if (word & kExitBit) {
          transition.target = Exit{};
        } else {
          Absolute target{reader.name(t + kTransitionTargetNameField),
                          reader.i32(t + kTransitionTargetStateField)};
          if (sources) sources->add(target.dialogue, target.state, {dialogue.name, i, j});
          transition.target = std::move(target);
        }
        state.transitions.push_back(std::move(transition));
      }
      dialogue.states.push_back(std::move(state));
    }, [&](const std::string& failure) {
      to_console_and_log("ERROR: problem loading state %d: %s\n", i, failure);
    });
  }
}


// Stable merge sort with a three-way comparison. The state order is not a
// total order when weighted and unweighted states mix, so the library sorts
// (whose behaviour is undefined for such comparisons) are not used.
template <typename Compare>
void stable_sort_indices(std::vector<int32_t>& items, const Compare& compare) {
  std::vector<int32_t> buffer(items.size());
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, items.size());
      size_t hi = std::min(lo + 2 * width, items.size());
      size_t a = lo, b = mid, k = lo;
      while (a < mid && b < hi) {
        // Take from the right only when it is strictly smaller: stable.
        if (compare(items[b], items[a]) < 0) {
          buffer[k++] = items[b++];
        } else {
          buffer[k++] = items[a++];
        }
      }
      while (a < mid) buffer[k++] = items[a++];
      while (b < hi) buffer[k++] = items[b++];
    }
    items.swap(buffer);
  }
}

}  // namespace

int32_t derived_flag_bits(const Transition& transition) {
  int32_t bits = 0;
  if (transition.reply) bits |= kReplyBit;
  if (transition.trigger) bits |= kTriggerBit;
  if (transition.action) bits |= kActionBit;
  if (std::holds_alternative<Exit>(transition.target)) bits |= kExitBit;
  if (transition.journal) bits |= kJournalBit;
  return bits;
}

FromIndex::Targets* FromIndex::targets_of(std::string_view dialogue) const {
  if (last_ && last_name_ == dialogue) return last_;
  auto it = by_dialogue_.find(dialogue);
  if (it == by_dialogue_.end()) return nullptr;
  last_name_.assign(dialogue);
  last_ = &it->second;  // values of the map keep their address
  return last_;
}

const std::vector<FromEntry>* FromIndex::entries_of(const Targets& targets, int32_t state) {
  const std::vector<FromEntry>* entries = nullptr;
  if (state >= 0 && static_cast<size_t>(state) < targets.dense.size()) {
    entries = &targets.dense[static_cast<size_t>(state)];
  } else if (auto it = targets.sparse.find(state); it != targets.sparse.end()) {
    entries = &it->second;
  }
  return entries && !entries->empty() ? entries : nullptr;
}

void FromIndex::add(std::string_view target_dialogue, int32_t target_state, FromEntry source) {
  Targets* targets = targets_of(target_dialogue);
  if (!targets) {
    targets = &by_dialogue_.try_emplace(std::string(target_dialogue)).first->second;
    last_name_.assign(target_dialogue);
    last_ = targets;
  }
  std::vector<FromEntry>* entries;
  const size_t limit = 4 * targets->entries + 64;
  if (target_state >= 0 && static_cast<size_t>(target_state) < targets->dense.size()) {
    entries = &targets->dense[static_cast<size_t>(target_state)];
  } else if (target_state >= 0 && static_cast<size_t>(target_state) < limit) {
    const size_t size = std::min(limit, std::max<size_t>(static_cast<size_t>(target_state) + 1,
                                                         2 * targets->dense.size()));
    targets->dense.resize(size);
    // Numbers kept in the map until now move into the vector's new range.
    for (auto it = targets->sparse.begin(); it != targets->sparse.end();) {
      if (it->first >= 0 && static_cast<size_t>(it->first) < size) {
        targets->dense[static_cast<size_t>(it->first)] = std::move(it->second);
        it = targets->sparse.erase(it);
      } else {
        ++it;
      }
    }
    entries = &targets->dense[static_cast<size_t>(target_state)];
  } else {
    entries = &targets->sparse[target_state];
  }
  if (entries->empty()) ++key_count_;
  entries->push_back(std::move(source));
  ++targets->entries;
}

const std::vector<FromEntry>* FromIndex::find(std::string_view target_dialogue,
                                              int32_t target_state) const {
  const Targets* targets = targets_of(target_dialogue);
  return targets ? entries_of(*targets, target_state) : nullptr;
}

void FromIndex::clear() {
  by_dialogue_.clear();
  last_name_.clear();
  last_ = nullptr;
  key_count_ = 0;
}

Dialogue empty_dialogue(std::string_view name) { return Dialogue{latin1_upper(name), {}, 0}; }

Dialogue load_dialogue(std::string_view name, std::string_view bytes, FromIndex* sources) {
  Dialogue result = time_step("unmarshal DLG", [&]() -> Dialogue {
    if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature) {
      return empty_dialogue(name);
    }
    if (static_cast<int64_t>(bytes.size()) < kHeaderSize) {
      // Console only, and no line end: the "loaded" line follows.
      std::string warning = format("WARNING: %s is not a valid DLG file (too small)",
                                   latin1_upper(name));
      std::fwrite(warning.data(), 1, warning.size(), stdout);
      std::fflush(stdout);
      return empty_dialogue(name);
    }
    Dialogue dialogue = empty_dialogue(name);
    try {
      load_states(dialogue, bytes, sources);
    } catch (const std::exception&) {
      return empty_dialogue(name);
    }
    dialogue.flags = read_i32_at(bytes, kFlagsField);
    return dialogue;
  });
  to_log_or_console("[%s.DLG] loaded\n", name);
  return result;
}

std::string marshal_dialogue(Dialogue& dialogue, DlgCounts* counts_out) {
  return time_step("marshal DLG", [&]() -> std::string {
    // Step 1: the counts give the offsets of the layout.
    DlgCounts expected;
    expected.states = static_cast<int32_t>(dialogue.states.size());
    for (const DialogueState& state : dialogue.states) {
      if (!state.trigger.empty()) ++expected.state_triggers;
      for (const Transition& t : state.transitions) {
        ++expected.transitions;
        if (t.trigger) ++expected.transition_triggers;
        if (t.action) ++expected.actions;
      }
    }
    const int64_t state_table = kHeaderSize;
    const int64_t transition_table = state_table + kStateSize * expected.states;
    const int64_t state_trigger_table = transition_table + kTransitionSize * expected.transitions;
    const int64_t transition_trigger_table =
        state_trigger_table + kTextEntrySize * expected.state_triggers;
    const int64_t action_table =
        transition_trigger_table + kTextEntrySize * expected.transition_triggers;
    const int64_t text_area = action_table + kTextEntrySize * expected.actions;

    for (size_t i = 0; i < dialogue.states.size(); ++i) {
      dialogue.states[i].label = std::to_string(i);
    }

    // The state-trigger order.
    std::vector<int32_t> order(dialogue.states.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    const auto& states = dialogue.states;
    stable_sort_indices(order, [&states](int32_t a, int32_t b) {
      const DialogueState& x = states[static_cast<size_t>(a)];
      const DialogueState& y = states[static_cast<size_t>(b)];
      if (x.trigger.empty() || y.trigger.empty()) {
        return static_cast<int>(x.trigger.empty()) - static_cast<int>(y.trigger.empty());
      }
      if (x.weight && y.weight) return *x.weight < *y.weight ? -1 : (*x.weight > *y.weight);
      return a < b ? -1 : (a > b);
    });

    // One buffer of the final layout: the header and the record tables are
    // filled in place (their room is known from the counts), and the texts
    // follow them in the order their entries are written.
    size_t raw_texts = 0;
    for (const DialogueState& state : states) {
      raw_texts += state.trigger.size();
      for (const Transition& t : state.transitions) {
        raw_texts += (*t.trigger).size() + (*t.action).size();
      }
    }
    std::string out;
    out.reserve(static_cast<size_t>(text_area) + raw_texts + raw_texts / 8);
    out.resize(static_cast<size_t>(text_area), '\0');
    // The fields are little-endian: on such a machine a field is one store.
    const auto put = [&out](int64_t offset, int64_t value) {
      const auto field = static_cast<uint32_t>(value);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data() + offset, &field, sizeof field);
      } else {
        encode_u32_at(out.data() + offset, field);
      }
    };
    // A text entry at `entry` for `raw`, appended to the text area.
    const auto add_text = [&](int64_t entry, std::string_view raw) {
      const size_t start = out.size();
      append_normalised_parens(out, raw, "\r\n");
      put(entry + kTextOffsetField, static_cast<int64_t>(start));
      put(entry + kTextLengthField, static_cast<int64_t>(out.size() - start));
    };

    DlgCounts written;
    written.states = expected.states;
    std::vector<int32_t> trigger_index(dialogue.states.size(), -1);
    for (int32_t i : order) {
      const DialogueState& state = states[static_cast<size_t>(i)];
      if (state.trigger.empty()) continue;
      trigger_index[static_cast<size_t>(i)] = written.state_triggers;
      add_text(state_trigger_table + kTextEntrySize * written.state_triggers++, state.trigger);
    }

    for (size_t i = 0; i < states.size(); ++i) {
      const DialogueState& state = states[i];
      const int64_t s = state_table + kStateSize * static_cast<int64_t>(i);
      put(s + kStateSayField, string_ref_of(state.say));
      put(s + kStateFirstTransitionField, written.transitions);
      put(s + kStateTransitionCountField, static_cast<int64_t>(state.transitions.size()));
      put(s + kStateTriggerField, trigger_index[i]);
      for (const Transition& t : state.transitions) {
        const int64_t r = transition_table + kTransitionSize * written.transitions++;
        put(r + kTransitionFlagsField, t.flags | derived_flag_bits(t));
        put(r + kTransitionReplyField, t.reply ? string_ref_of(*t.reply) : 0);
        put(r + kTransitionJournalField, t.journal ? string_ref_of(*t.journal) : 0);
        if (t.trigger) {
          put(r + kTransitionTriggerField, written.transition_triggers);
          add_text(transition_trigger_table + kTextEntrySize * written.transition_triggers++,
                   *t.trigger);
        }
        if (t.action) {
          put(r + kTransitionActionField, written.actions);
          add_text(action_table + kTextEntrySize * written.actions++, *t.action);
        }
        if (const auto* target = std::get_if<Absolute>(&t.target)) {
          const std::string_view name =
              std::string_view(target->dialogue).substr(0, kTargetNameSize);
          std::char_traits<char>::copy(out.data() + r + kTransitionTargetNameField, name.data(),
                                       name.size());
          put(r + kTransitionTargetStateField, target->state);
        } else if (symbolic_target(t.target)) {
          fail("emit_dlg symbolic transition");
        } else if (copy_trans_target(t.target)) {
          fail("unresolved COPY_TRANS");
        }
        // An exit leaves the target's name and state zero.
      }
    }

    if (written.transitions != expected.transitions) fail("trans count mismatch");
    if (written.state_triggers != expected.state_triggers) fail("strig count mismatch");
    if (written.transition_triggers != expected.transition_triggers) fail("ttrig count mismatch");
    if (written.actions != expected.actions) fail("action count mismatch");

    // The header fields in their order, kStateCountField to kFlagsField.
    std::char_traits<char>::copy(out.data(), kSignature.data(), kSignature.size());
    put(kStateCountField, expected.states);
    put(kStateTableField, state_table);
    put(kTransitionCountField, expected.transitions);
    put(kTransitionTableField, transition_table);
    put(kStateTriggerTableField, state_trigger_table);
    put(kStateTriggerCountField, expected.state_triggers);
    put(kTransitionTriggerTableField, transition_trigger_table);
    put(kTransitionTriggerCountField, expected.transition_triggers);
    put(kActionTableField, action_table);
    put(kActionCountField, expected.actions);
    put(kFlagsField, dialogue.flags);
    if (counts_out) *counts_out = written;
    return out;
  });
}

void save_dialogue(Dialogue& dialogue, File& out) {
  DlgCounts counts;
  std::string bytes = marshal_dialogue(dialogue, &counts);
  time_step("saving files", [&] {
    out.write(bytes);
    out.close();
  });
  to_log_or_console("[%s.DLG] saved\t%d states, %d trans, %d strig, %d ttrig, %d actions\n",
                    dialogue.name, counts.states, counts.transitions, counts.state_triggers,
                    counts.transition_triggers, counts.actions);
}

DialogueState new_state(Lse say, std::string label, std::vector<Transition> transitions) {
  DialogueState state;
  state.say = std::move(say);
  state.transitions = std::move(transitions);
  state.label = std::move(label);
  return state;
}

DialogueState new_state_with_continuation(Lse say, std::string label, std::string dialogue,
                                          std::string next_label) {
  Transition next;
  next.target = Symbolic{std::move(dialogue), std::move(next_label)};
  std::vector<Transition> transitions;
  transitions.push_back(std::move(next));
  return new_state(std::move(say), std::move(label), std::move(transitions));
}

Transition copy_transition(const Transition& transition) { return transition; }

int32_t string_ref_of(const Lse& text) {
  if (const auto* ref = std::get_if<StringRef>(&text)) return ref->index;
  if (std::holds_alternative<Literal>(text)) fail("tlk_ify: ls");
  fail("tlk_ify: ts");
}

void append_normalised_parens(std::string& out, std::string_view text,
                              std::string_view line_end) {
  // The text is appended in runs: a run ends only where a ")" is followed
  // by blanks, which become `line_end`.
  size_t start = 0;
  size_t paren = text.find(')');
  while (paren != std::string_view::npos) {
    size_t j = paren + 1;
    while (j < text.size() &&
           (text[j] == '\r' || text[j] == '\n' || text[j] == '\t' || text[j] == ' ')) {
      ++j;
    }
    if (j > paren + 1) {
      out.append(text.substr(start, paren + 1 - start));
      out += line_end;
      start = j;
    }
    paren = text.find(')', j);
  }
  out.append(text.substr(start));
}

}  // namespace ulvas
