// The D actions that change existing transitions and triggers in place:
// ADD_TRANS_ACTION, ALTER_TRANS, REPLACE_TRANS_ACTION, REPLACE_TRANS_TRIGGER,
// the selective forms of the trigger actions (DO, UNLESS) and the _REGEXP
// forms of REPLACE_ACTION_TEXT and REPLACE_TRIGGER_TEXT. The D compiler
// applies them in its "process actions" pass, on processed dialogues.
#pragma once

#include <string>
#include <vector>

#include "game/load.h"
#include "script/d_tree.h"

namespace ulvas {

void apply_add_trans_action(const DAction::AddTransAction& action);
void apply_alter_trans(const DAction::AlterTrans& action);
void apply_replace_trans_action(const DAction::ReplaceTransAction& action);
void apply_replace_trans_trigger(const DAction::ReplaceTransTrigger& action);

// ADD_TRANS_TRIGGER limited by DO and UNLESS; the state-trigger actions
// with UNLESS (the trigger actions without these options keep their own
// code).
void apply_selective_trans_trigger(const DAction::AddTransTrigger& action);
void apply_state_trigger_unless(const std::string& name, const std::vector<std::string>& labels,
                                const std::string& trigger, const std::string& unless,
                                bool add);

// Every game dialogue whose name matches the pattern as a whole, ignoring
// case: those of the resource index, the loose DLG files of the search
// directories and the dialogues begun in this run, each once, in that
// order.
std::vector<std::string> dialogues_matching(GameContext& context, const std::string& pattern);

// REPLACE_ACTION_TEXT or REPLACE_TRIGGER_TEXT on one processed dialogue.
void replace_action_text(const std::string& name, const std::string& regexp,
                         const std::string& replacement);
void replace_trigger_text(const std::string& name, const std::string& regexp,
                          const std::string& replacement);

}  // namespace ulvas
