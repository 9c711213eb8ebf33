// The preprocessing steps of the D compiler that the newer D forms add:
// dropping the IF_FILE_EXISTS actions and chain groups whose dialogue does
// not exist, and naming the dialogues of the _REGEXP actions. (APPEND_EARLY
// and COPY_TRANS_LATE are passes of the compiler itself.)
#pragma once

#include <string_view>
#include <vector>

#include "dcompile/dc.h"
#include "game/load.h"
#include "script/d_tree.h"

namespace ulvas {

// Whether a dialogue is begun in this run, already processed, or in the
// game (a loose file of the search directories or an entry of the resource
// index). Prints nothing.
bool dialogue_exists(const GameContext& context, const ProcessedDialogues& table,
                     std::string_view name);

// Removes the IF_FILE_EXISTS actions whose dialogue does not exist, and the
// texts of "== IF_FILE_EXISTS" groups whose speaker does not exist (an
// interjection left without texts is removed too). Runs after the BEGIN
// dialogues are registered.
void drop_missing_dialogue_actions(const GameContext& context, const ProcessedDialogues& table,
                                   std::vector<DAction>& actions);

// Fills the dialogue names of the REPLACE_ACTION_TEXT_REGEXP and
// REPLACE_TRIGGER_TEXT_REGEXP actions.
void name_regexp_dialogues(const GameContext& context, const ProcessedDialogues& table,
                           std::vector<DAction>& actions);

}  // namespace ulvas
