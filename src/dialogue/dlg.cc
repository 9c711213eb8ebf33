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

  // The upper-cased name field at `offset`, into `out` (in place: a
  // dialogue's names are short and `out` is new).
  void name(int64_t offset, std::string& out) const {
    check_field(bytes_, offset, kTargetNameSize);
    const std::string_view field = until_nul(
        bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(kTargetNameSize)));
    out.resize(field.size());
    for (size_t k = 0; k < field.size(); ++k) {
      // Names are mostly ASCII: only the bytes beyond it need the table.
      const char c = field[k];
      out[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A'))
                                    : (static_cast<unsigned char>(c) < 0x80 ? c : latin1_upper(c));
    }
  }

  void spend(int64_t amount) {
    budget_ -= amount;
    if (budget_ < 0) fail("DLG entries describe more data than the file can hold");
  }

 private:
  std::string_view bytes_;
  int64_t budget_;
};

// Reads the states of a DLG file into `dialogue`, whose states (and their
// storage) are reused; with `report`, a state that cannot be read is
// reported before the failure passes on. Without kBuild only the reading is
// done, with every check and failure in the same order, and the sources
// recorded: nothing is kept.
template <bool kBuild>
void load_states(Dialogue& dialogue, std::string_view bytes, FromIndex* sources, bool report) {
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
  if constexpr (kBuild) dialogue.states.reserve(fitting(state_count, kStateSize));
  std::string target_name;  // a target's name while nothing is built
  size_t loaded = 0;        // the states read so far

  for (int32_t i = 0; i < state_count; ++i) {
    reporting_failure([&] {
      int64_t entry = state_table + kStateSize * i;
      reader.spend(kStateSize);
      const int32_t say = reader.i32(entry + kStateSayField);
      const int32_t first = reader.i32(entry + kStateFirstTransitionField);
      const int32_t count = reader.i32(entry + kStateTransitionCountField);
      const int32_t trigger_index = reader.i32(entry + kStateTriggerField);
      const std::string_view trigger = reader.text(state_trigger_table, trigger_index);
      [[maybe_unused]] DialogueState* state = nullptr;
      if constexpr (kBuild) {
        state = loaded < dialogue.states.size() ? &dialogue.states[loaded]
                                                : &dialogue.states.emplace_back();
        state->say = StringRef{say};
        state->trigger = trigger;
        state->weight.reset();
        if (!trigger.empty()) state->weight = trigger_index;
        state->label = std::to_string(i);
        state->transitions.clear();
        state->transitions.reserve(fitting(count, kTransitionSize));
      }
      for (int32_t j = 0; j < count; ++j) {
        int64_t t = transition_table + kTransitionSize * (static_cast<int64_t>(first) + j);
        reader.spend(kTransitionSize);
        const int32_t word = reader.i32(t + kTransitionFlagsField);
        // Built in place: a transition is a large record.
        Transition* transition = nullptr;
        if constexpr (kBuild) {
          transition = &state->transitions.emplace_back();
          transition->flags = word & ~kDerivedBits;
        }
        if (word & kReplyBit) {
          const int32_t reply = reader.i32(t + kTransitionReplyField);
          if constexpr (kBuild) transition->reply = StringRef{reply};
        }
        if (word & kJournalBit) {
          const int32_t journal = reader.i32(t + kTransitionJournalField);
          if constexpr (kBuild) transition->journal = StringRef{journal};
        }
        if (word & kTriggerBit) {
          const std::string_view text =
              reader.text(transition_trigger_table, reader.i32(t + kTransitionTriggerField));
          if constexpr (kBuild) transition->trigger = text;
        }
        if (word & kActionBit) {
          const std::string_view text =
              reader.text(action_table, reader.i32(t + kTransitionActionField));
          if constexpr (kBuild) transition->action = text;
        }
        // The target is Exit unless the record names one.
        if (!(word & kExitBit)) {
          std::string* name = &target_name;
          int32_t* state_number = nullptr;
          int32_t unbuilt_state = 0;
          if constexpr (kBuild) {
            Absolute& target = transition->target.emplace<Absolute>();
            name = &target.dialogue;
            state_number = &target.state;
          } else {
            state_number = &unbuilt_state;
          }
          reader.name(t + kTransitionTargetNameField, *name);
          *state_number = reader.i32(t + kTransitionTargetStateField);
          if (sources) sources->add(*name, *state_number, {dialogue.name, i, j});
        }
      }
      ++loaded;
    }, [&](const std::string& failure) {
      if (report) to_console_and_log("ERROR: problem loading state %d: %s\n", i, failure);
    });
  }
  if constexpr (kBuild) dialogue.states.resize(loaded);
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

uint64_t FromIndex::hash_of(std::string_view name) {
  // Dialogue names hold at most 8 bytes: mostly one word to mix.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t word = 0;
    const size_t n = std::min<size_t>(8, name.size() - at);
    for (size_t k = 0; k < n; ++k) {
      word |= static_cast<uint64_t>(static_cast<unsigned char>(name[at + k])) << (8 * k);
    }
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  // Names that share their first bytes ("NPC0001", "NPC0002") differ only
  // in the high bits so far: mix them into the low ones the table uses.
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

uint32_t FromIndex::find_number(std::string_view name) const {
  if (slots_.empty()) return kNoName;
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash_of(name)) & mask;; i = (i + 1) & mask) {
    const uint32_t number = slots_[i];
    if (number == kNoName || names_[number] == name) return number;
  }
}

uint32_t FromIndex::number_of(std::string_view name, std::string& last_name,
                              uint32_t& last_number) {
  if (!names_.empty() && last_name == name) return last_number;
  uint32_t number = find_number(name);
  if (number == kNoName) {
    number = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    targets_.emplace_back();
    if (2 * names_.size() > slots_.size()) {
      slots_.assign(std::max<size_t>(64, 2 * slots_.size()), kNoName);
      for (uint32_t n = 0; n < names_.size(); ++n) {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>(hash_of(names_[n])) & mask;
        while (slots_[i] != kNoName) i = (i + 1) & mask;
        slots_[i] = n;
      }
    } else {
      const size_t mask = slots_.size() - 1;
      size_t i = static_cast<size_t>(hash_of(name)) & mask;
      while (slots_[i] != kNoName) i = (i + 1) & mask;
      slots_[i] = number;
    }
  }
  last_name.assign(name);
  last_number = number;
  return number;
}

const FromIndex::Targets* FromIndex::targets_of(std::string_view dialogue) const {
  if (last_found_number_ == kNoName || last_found_ != dialogue) {
    const uint32_t number = find_number(dialogue);
    if (number == kNoName) return nullptr;
    last_found_.assign(dialogue);
    last_found_number_ = number;
  }
  return &targets_[last_found_number_];
}

int32_t FromIndex::newest(std::string_view target_dialogue, int32_t target_state) const {
  const Targets* targets = targets_of(target_dialogue);
  if (!targets) return -1;
  if (target_state >= 0 && static_cast<size_t>(target_state) < targets->dense.size()) {
    return targets->dense[static_cast<size_t>(target_state)];
  }
  auto it = targets->sparse.find(target_state);
  return it == targets->sparse.end() ? -1 : it->second;
}

size_t FromIndex::count(std::string_view target_dialogue, int32_t target_state) const {
  size_t n = 0;
  for (int32_t at = newest(target_dialogue, target_state); at >= 0;
       at = records_[static_cast<size_t>(at)].older) {
    ++n;
  }
  return n;
}

void FromIndex::add(std::string_view target_dialogue, int32_t target_state, FromEntry source) {
  const uint32_t source_name = number_of(source.dialogue, last_source_, last_source_number_);
  // A transition mostly leads within its own dialogue.
  const uint32_t target_name = target_dialogue == source.dialogue
                                   ? source_name
                                   : number_of(target_dialogue, last_target_, last_target_number_);
  Targets& targets = targets_[target_name];
  int32_t* newest;
  const size_t limit = 4 * targets.entries + 64;
  if (target_state >= 0 && static_cast<size_t>(target_state) < targets.dense.size()) {
    newest = &targets.dense[static_cast<size_t>(target_state)];
  } else if (target_state >= 0 && static_cast<size_t>(target_state) < limit) {
    const size_t size = std::min(limit, std::max<size_t>(static_cast<size_t>(target_state) + 1,
                                                         2 * targets.dense.size()));
    targets.dense.resize(size, -1);
    // Numbers kept in the map until now move into the vector's new range.
    for (auto it = targets.sparse.begin(); it != targets.sparse.end();) {
      if (it->first >= 0 && static_cast<size_t>(it->first) < size) {
        targets.dense[static_cast<size_t>(it->first)] = it->second;
        it = targets.sparse.erase(it);
      } else {
        ++it;
      }
    }
    newest = &targets.dense[static_cast<size_t>(target_state)];
  } else {
    newest = &targets.sparse.try_emplace(target_state, -1).first->second;
  }
  if (*newest < 0) ++key_count_;
  records_.push_back(Record{source_name, source.state, source.transition, *newest});
  *newest = static_cast<int32_t>(records_.size() - 1);
  ++targets.entries;
}

void FromIndex::clear() { *this = FromIndex(); }

Dialogue empty_dialogue(std::string_view name) { return Dialogue{latin1_upper(name), {}, 0}; }

namespace {

// load_dialogue into `dialogue` (reusing its storage), without the
// "loaded" line; the other messages only with `report`. Without kBuild the
// states are left as they are. With DamagedStates::kFail a state that
// cannot be read passes its failure on.
template <bool kBuild>
void read_dialogue(std::string_view name, std::string_view bytes, FromIndex* sources,
                   bool report, DamagedStates damaged, Dialogue& dialogue) {
  time_step("unmarshal DLG", [&] {
    dialogue.name = latin1_upper(name);
    dialogue.flags = 0;
    if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature) {
      dialogue.states.clear();
      return;
    }
    if (static_cast<int64_t>(bytes.size()) < kHeaderSize) {
      if (report) {
        // Console only, and no line end: the "loaded" line follows.
        std::string warning = format("WARNING: %s is not a valid DLG file (too small)",
                                     latin1_upper(name));
        std::fwrite(warning.data(), 1, warning.size(), stdout);
        std::fflush(stdout);
      }
      dialogue.states.clear();
      return;
    }
    try {
      load_states<kBuild>(dialogue, bytes, sources, report);
    } catch (const std::exception&) {
      dialogue.states.clear();
      if (damaged == DamagedStates::kFail) throw;
      return;
    }
    if constexpr (kBuild) dialogue.flags = read_i32_at(bytes, kFlagsField);
  });
}

}  // namespace

Dialogue load_dialogue(std::string_view name, std::string_view bytes, FromIndex* sources,
                       DamagedStates damaged) {
  Dialogue result;
  read_dialogue<true>(name, bytes, sources, true, damaged, result);
  to_log_or_console("[%s.DLG] loaded\n", name);
  return result;
}

void scan_dialogue(std::string_view name, std::string_view bytes, FromIndex* sources,
                   DamagedStates damaged) {
  Dialogue unused;
  read_dialogue<false>(name, bytes, sources, true, damaged, unused);
  to_log_or_console("[%s.DLG] loaded\n", name);
}

void reload_dialogue(std::string_view name, std::string_view bytes, Dialogue& into) {
  read_dialogue<true>(name, bytes, nullptr, false, DamagedStates::kEmptyDialogue, into);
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
