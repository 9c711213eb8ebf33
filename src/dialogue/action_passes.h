// The passes of the D compiler that the newer D forms add around its own:
// dropping the IF_FILE_EXISTS actions and chain groups whose dialogue does
// not exist, naming the dialogues of the _REGEXP actions, applying
// APPEND_EARLY before every other action, and expanding COPY_TRANS_LATE
// after every other action.
#pragma once

#include <string_view>
#include <vector>

#include "game/load.h"
#include "script/d_tree.h"

namespace ulvas {

// Whether a dialogue is begun in this run, already processed, or in the
// game (a loose file of the search directories or an entry of the resource
// index). Prints nothing.
bool dialogue_exists(GameContext& context, std::string_view name);

// Removes the IF_FILE_EXISTS actions whose dialogue does not exist, and the
// texts of "== IF_FILE_EXISTS" groups whose speaker does not exist (an
// interjection left without texts is removed too). Runs after the BEGIN
// dialogues are registered.
void drop_missing_dialogue_actions(GameContext& context, std::vector<DAction>& actions);

// Fills the dialogue names of the REPLACE_ACTION_TEXT_REGEXP and
// REPLACE_TRIGGER_TEXT_REGEXP actions.
void name_regexp_dialogues(GameContext& context, std::vector<DAction>& actions);

// Expands the COPY_TRANS of the APPEND_EARLY states and appends them.
void apply_append_early(GameContext& context, std::vector<DAction>& actions);

// Replaces every COPY_TRANS_LATE placeholder in the processed dialogues by
// copies of the transitions it names, as they are now.
void expand_late_copy_trans(GameContext& context);

}  // namespace ulvas
