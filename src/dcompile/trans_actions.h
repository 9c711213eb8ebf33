// The D actions that change existing transitions and triggers in place:
// ADD_TRANS_ACTION, ALTER_TRANS, REPLACE_TRANS_ACTION, REPLACE_TRANS_TRIGGER,
// the selective forms of the trigger actions (DO, UNLESS) and the _REGEXP
// forms of REPLACE_ACTION_TEXT and REPLACE_TRIGGER_TEXT. The D compiler
// applies them in its "process actions" pass, on its processed dialogues.
#pragma once

#include <string>
#include <vector>

#include "dcompile/dc.h"
#include "game/load.h"
#include "script/d_tree.h"

namespace ulvas {

void apply_add_trans_action(ProcessedDialogues& table, const DAction::AddTransAction& action);
void apply_alter_trans(ProcessedDialogues& table, const DAction::AlterTrans& action);
void apply_replace_trans_action(ProcessedDialogues& table,
                                const DAction::ReplaceTransAction& action);
void apply_replace_trans_trigger(ProcessedDialogues& table,
                                 const DAction::ReplaceTransTrigger& action);

// ADD_TRANS_TRIGGER limited by DO and UNLESS; the state-trigger actions
// with UNLESS (the trigger actions without these options keep their own
// code).
void apply_selective_trans_trigger(ProcessedDialogues& table,
                                   const DAction::AddTransTrigger& action);
void apply_state_trigger_unless(ProcessedDialogues& table, const std::string& name,
                                const std::vector<std::string>& labels,
                                const std::string& trigger, const std::string& unless, bool add);

// Every game dialogue whose name matches the pattern as a whole, ignoring
// case: those of the resource index, the loose DLG files of the search
// directories and the dialogues of the table (those begun in this run),
// each once, in that order.
std::vector<std::string> dialogues_matching(const GameContext& context,
                                            const ProcessedDialogues& table,
                                            const std::string& pattern);

}  // namespace ulvas
