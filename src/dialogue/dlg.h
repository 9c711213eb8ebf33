// The in-memory dialogue that every dialogue operation works on, and the
// DLG V1.0 resource format it is read from and written to.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/arch.h"
#include "base/box.h"
#include "base/packed_text.h"
#include "dialogue/lse.h"

namespace ulvas {

// Where a transition leads.
struct Exit {  // the conversation ends
  bool operator==(const Exit&) const = default;
};
struct Absolute {  // a resolved target
  std::string dialogue;
  int32_t state = 0;
  bool operator==(const Absolute&) const = default;
};
struct Symbolic {  // a target written in D, resolved to Absolute by label
  std::string dialogue;
  std::string label;
  bool operator==(const Symbolic&) const = default;
};
struct CopyTrans {  // COPY_TRANS placeholder, replaced before D actions run
  std::string dialogue;
  std::string label;
  // COPY_TRANS_LATE: replaced after every other action instead.
  bool late = false;
  bool operator==(const CopyTrans&) const = default;
};
// The symbolic forms are boxed: each holds two names, and a resolved target
// (every target of a loaded or written dialogue) then takes no more room
// than an Absolute.
using TransitionTarget = std::variant<Exit, Absolute, Box<Symbolic>, Box<CopyTrans>>;

// The Symbolic form of a target, or null.
inline const Symbolic* symbolic_target(const TransitionTarget& target) {
  const auto* box = std::get_if<Box<Symbolic>>(&target);
  return box ? box->get() : nullptr;
}
inline Symbolic* symbolic_target(TransitionTarget& target) {
  auto* box = std::get_if<Box<Symbolic>>(&target);
  return box ? box->get() : nullptr;
}
// The CopyTrans form of a target, or null.
inline const CopyTrans* copy_trans_target(const TransitionTarget& target) {
  const auto* box = std::get_if<Box<CopyTrans>>(&target);
  return box ? box->get() : nullptr;
}

// The five bits of a transition's file flag word that follow from the shape
// of the record rather than from `flags`.
inline constexpr int32_t kReplyBit = 1;
inline constexpr int32_t kTriggerBit = 2;
inline constexpr int32_t kActionBit = 4;
inline constexpr int32_t kExitBit = 8;
inline constexpr int32_t kJournalBit = 16;
inline constexpr int32_t kDerivedBits = 31;

// The kind of a transition's journal entry, kept in its flags: a solved
// quest (SOLVED_JOURNAL) or an unsolved one (UNSOLVED_JOURNAL).
inline constexpr int32_t kUnsolvedJournalBit = 0x40;
inline constexpr int32_t kSolvedJournalBit = 0x100;
// The flags with the journal kind set to solved or unsolved (the other kind
// cleared).
inline constexpr int32_t with_journal_kind(int32_t flags, bool solved) {
  flags &= ~(kSolvedJournalBit | kUnsolvedJournalBit);
  return flags | (solved ? kSolvedJournalBit : kUnsolvedJournalBit);
}

struct Transition {
  // Flag bits other than the derived ones. A value written in D is kept as
  // written (it may hold derived bits); saving ORs the derived bits in.
  int32_t flags = 0;
  std::optional<Lse> reply;
  // Boxed: few transitions have a journal entry.
  Box<Lse> journal;
  // Packed: a game holds hundreds of thousands of transitions.
  PackedText trigger;
  PackedText action;
  TransitionTarget target;
  bool operator==(const Transition&) const = default;
};

// The derived bits that a transition's shape gives.
int32_t derived_flag_bits(const Transition& transition);

struct DialogueState {
  Lse say;
  std::vector<Transition> transitions;
  PackedString trigger;  // empty: no state trigger
  // Place in the order in which the game tests state triggers; absent = no
  // explicit place.
  std::optional<int32_t> weight;
  std::string label;  // a loaded state's label is its number in decimal
  bool operator==(const DialogueState&) const = default;
};

struct Dialogue {
  std::string name;  // without extension; upper case when loaded
  std::vector<DialogueState> states;  // a state's number is its position
  int32_t flags = 0;  // the header flag word (offset 48)
  bool operator==(const Dialogue&) const = default;
};

// Where transitions come from, for the "// from:" comments of D output:
// (target dialogue, target state) -> (source dialogue, source state,
// transition index). Filled by the loader while from comments are on. The
// source's name refers into the index (or, when added, into the caller's
// text): an entry read back stays valid until the index is cleared.
struct FromEntry {
  std::string_view dialogue;
  int32_t state = 0;
  int32_t transition = 0;
  bool operator==(const FromEntry&) const = default;
};

class FromIndex {
 public:
  void add(std::string_view target_dialogue, int32_t target_state, FromEntry source);
  // The number of entries of a key.
  size_t count(std::string_view target_dialogue, int32_t target_state) const;
  // Calls f for each entry of the key, most recently added first.
  template <typename F>
  void for_each_recent(std::string_view target_dialogue, int32_t target_state, F&& f) const {
    for (int32_t at = newest(target_dialogue, target_state); at >= 0;) {
      const Record& record = records_[static_cast<size_t>(at)];
      f(FromEntry{names_[record.source_name], record.state, record.transition});
      at = record.older;
    }
  }
  void clear();
  size_t key_count() const { return key_count_; }

 private:
  // One entry, in order of addition: the entries of one key form a chain
  // from the newest to the oldest, so that a key costs no allocation of its
  // own (a game's transitions lead into tens of thousands of keys).
  struct Record {
    uint32_t source_name;  // into names_
    int32_t state;
    int32_t transition;
    int32_t older;  // the entry of the same key added before, or -1
  };
  // The newest entries of the keys of one target dialogue, by state number
  // (-1: none): a vector for the numbers a dialogue has (loading and
  // emitting walk them in order), a map for the numbers beyond. The vector
  // grows only in proportion to the entries, so that a damaged file naming
  // huge state numbers costs no more than its entries.
  struct Targets {
    std::vector<int32_t> dense;
    std::unordered_map<int32_t, int32_t> sparse;
    size_t entries = 0;
  };
  static constexpr uint32_t kNoName = 0xffffffffu;
  static uint64_t hash_of(std::string_view name);
  // The number of a name; kNoName when it was never seen.
  uint32_t find_number(std::string_view name) const;
  // The number of a name, given one when it is new.
  uint32_t number_of(std::string_view name, std::string& last_name, uint32_t& last_number);
  // The targets of a dialogue; null when nothing leads into it.
  const Targets* targets_of(std::string_view dialogue) const;
  int32_t newest(std::string_view target_dialogue, int32_t target_state) const;

  // Every name seen (targets and sources), numbered in order of appearance
  // (a deque: entries read back refer to the names), and a flat table of
  // their numbers by hash (a power of two in size, at most half full).
  std::deque<std::string> names_;
  std::vector<uint32_t> slots_;
  std::vector<Targets> targets_;  // by name number
  std::vector<Record> records_;
  size_t key_count_ = 0;
  // Most transitions lead into their own dialogue or the one before, and a
  // loaded dialogue adds all its entries at once: the last names looked up
  // save hashing them again.
  std::string last_target_;
  uint32_t last_target_number_ = 0;
  std::string last_source_;
  uint32_t last_source_number_ = 0;
  mutable std::string last_found_;
  mutable uint32_t last_found_number_ = kNoName;
};

// The counts of a written DLG file, as the "saved" message shows them.
struct DlgCounts {
  int32_t states = 0;
  int32_t transitions = 0;
  int32_t state_triggers = 0;
  int32_t transition_triggers = 0;
  int32_t actions = 0;
};

// { upper-case name, no states, flags 0 }.
Dialogue empty_dialogue(std::string_view name);

// What reading a DLG resource does with a state that cannot be read (after
// its "problem loading state" report): give the empty dialogue, or pass the
// failure on, for callers that would otherwise write out a dialogue that
// has lost its states (a D file, a compiled dialogue, a comparison).
enum class DamagedStates { kEmptyDialogue, kFail };

// Reads a DLG resource. A resource that cannot be read gives the empty
// dialogue (with the "too small" warning or a state's error report); a
// state that cannot be read fails instead with DamagedStates::kFail.
// Timed as "unmarshal DLG"; writes "[NAME.DLG] loaded". With `sources`,
// every transition into a state is recorded there (for the "// from:"
// comments of D output).
Dialogue load_dialogue(std::string_view name, std::string_view bytes,
                       FromIndex* sources = nullptr,
                       DamagedStates damaged = DamagedStates::kEmptyDialogue);
// load_dialogue (its messages, the sources it records) without keeping the
// dialogue: for a caller that reads it again later with reload_dialogue.
void scan_dialogue(std::string_view name, std::string_view bytes, FromIndex* sources = nullptr,
                   DamagedStates damaged = DamagedStates::kEmptyDialogue);
// The dialogue of load_dialogue from the same bytes, into `into` (whose
// states' storage is reused: a run reads dialogue after dialogue into one),
// without any message and without recording sources (load_dialogue or
// scan_dialogue gave them).
void reload_dialogue(std::string_view name, std::string_view bytes, Dialogue& into);

// The bytes of the DLG file of a dialogue in the written layout. Sets every
// state's label to its number. Fails (before producing anything) when a
// text is not a StringRef, a target is unresolved, or the counts disagree.
// Timed as "marshal DLG".
std::string marshal_dialogue(Dialogue& dialogue, DlgCounts* counts = nullptr);

// Writes the DLG file to `out` and closes it; nothing is written when
// marshalling fails. Writes "[NAME.DLG] saved\t..." afterwards.
void save_dialogue(Dialogue& dialogue, File& out);

// A state with empty trigger and no weight.
DialogueState new_state(Lse say, std::string label, std::vector<Transition> transitions);
// A state with empty trigger and no weight whose single transition (flags 0,
// nothing else) goes to Symbolic (dialogue, next_label).
DialogueState new_state_with_continuation(Lse say, std::string label, std::string dialogue,
                                          std::string next_label);
// A new transition with the same six field values.
Transition copy_transition(const Transition& transition);

// The index of a StringRef; a LocalString fails with "tlk_ify: ls", a
// TransRef with "tlk_ify: ts".
int32_t string_ref_of(const Lse& text);

// Appends `text` to `out`, every ")" followed by carriage returns, line
// feeds, tabs or spaces becoming ")" and `line_end` (the written DLG uses
// CR LF, D text a line feed).
void append_normalised_parens(std::string& out, std::string_view text, std::string_view line_end);

}  // namespace ulvas
