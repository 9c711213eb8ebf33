// The table actions: APPEND (a line at the end of a table), APPEND_COL (a
// value at the end of every line) and SetCol (a value in one column of every
// line, built by ADD_KIT). Each reads the table as the game has it and
// writes the result into the override directory, lines ending in CR LF.
#pragma once

#include <string_view>
#include <vector>

#include "install/tp_context.h"
#include "script/tp2_tree.h"

namespace ulvas {

// Whether the table's current text satisfies the conditions of an APPEND or
// APPEND_COL; the first that does not hold is noted in the run log, and so
// is each IF and UNLESS that holds. `append_text` is the appended line, or
// null for APPEND_COL (whose messages say "cols" instead).
bool append_conditions_hold(std::string_view current, const std::vector<CopyCondition>& conditions,
                            std::string_view file, const std::string* append_text);

void execute_append(TpContext& context, const Tp2Action::Append& append);
// Fails with "cannot append column-wise to FILE" when the table's lines and
// the values differ in number.
void execute_append_col(TpContext& context, const Tp2Action::AppendCol& append);
// Fails with "cannot set column-wise to FILE" on the same mismatch.
void execute_set_col(TpContext& context, const Tp2Action::SetCol& set);

}  // namespace ulvas
