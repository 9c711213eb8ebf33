// Sample dialogues for tests and the sample game: two speakers that refer to
// each other, with journal entries, actions and triggers that have
// whitespace after ")", non-zero dialogue flags, a state-trigger table out of
// state order and texts with female variants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/dlg.h"
#include "game/tlk.h"

namespace ulvas::testing {

struct DialogueFixture {
  Dialogue dialogue;   // as built, with weights where its DLG has them
  std::string bytes;   // the DLG file of the dialogue, written by Save
};

struct DialogueFixtures {
  // The string-table entries the dialogues refer to, to be appended to
  // DIALOG.TLK and DIALOGF.TLK at reference `first_string` onwards (both
  // tables need the same number of entries before it).
  std::vector<StringEntry> male_strings;
  std::vector<StringEntry> female_strings;
  std::vector<DialogueFixture> dialogues;  // ULVGUARD, ULVMERCH, ULVHERMT
};

// The sample dialogues, with string references starting at `first_string`.
DialogueFixtures sample_dialogues(int32_t first_string);

}  // namespace ulvas::testing
