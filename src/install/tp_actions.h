// Executes the actions of a TP2 component: the copy actions (tp_copy), the
// table and script actions (tp_tables, tp_script), kits and music
// (tptable), and here COMPILE, STRING_SET, MKDIR, the file checks, the
// commands queued for the end of the run, FAIL, PRINT and ACTION_IF.
// A failing action fails the whole component; the driver rolls it back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "install/tp_context.h"
#include "script/tp2_tree.h"

namespace ulvas {

void execute_action(TpContext& context, const Tp2Action& action);
// The actions in order; the first failure stops them.
void execute_actions(TpContext& context, const std::vector<Tp2Action>& actions);

// A file name of the script with every "%s" replaced by the chosen
// language's directory (unchanged without a language).
std::string with_language_directory(const TpContext& context, std::string_view name);

// The string references a STRING_SET target names: the number itself when
// it is integer text, otherwise every entry of DIALOG.TLK whose text equals
// it, highest first (empty when there is none).
std::vector<int32_t> string_set_targets(const GameContext& game, std::string_view target);

void compile_d_files(TpContext& context, const Tp2Action::Compile& compile);
void string_set(TpContext& context, const Tp2Action::StringSet& set);

// The string-table entries that STRING_SET replaces are not files, so the
// rollback of a failed component cannot restore them from its backup. Each
// replacement keeps the entry it replaced: the driver forgets them when a
// component starts and, when it fails, puts them back (newest first). They
// are kept in the context.
void forget_string_changes(TpContext& context);
void undo_string_changes(TpContext& context);

}  // namespace ulvas
