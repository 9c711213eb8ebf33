/*
 * Carries out the three table actions on text held in memory. Each one fetches the table's current
 * text, may stop early with only a message, has a helper from table_text.h build the complete new
 * text, and passes that to write_installed_file under the override path. The two column actions
 * also need exactly one value for each line and fail before writing anything when the numbers
 * differ.
 */
#include "install/tp_tables.h"

#include <string>

#include "base/failure.h"
#include "base/output.h"
#include "install/table_text.h"
#include "install/tp_files.h"

namespace ulvas {
namespace {

// Reports a table that has nothing to work on; not a failure.
bool report_if_empty(std::string_view current, std::string_view file) {
  if (!current.empty()) return false;
  to_log_or_console("[%s]: empty or does not exist\n", file);
  return true;
}

}  // namespace

// The conditions are joined by "and": the loop stops at the first one that does not hold, so later
// ones are neither tested nor logged. An empty list holds.
bool append_conditions_hold(std::string_view current, const std::vector<CopyCondition>& conditions,
                            std::string_view file, const std::string* append_text) {
  for (const CopyCondition& condition : conditions) {
    // A size condition is decided on the byte count alone and logs nothing, whichever way it goes.
    if (condition.is<CopyCondition::IfSizeIs>()) {
      if (static_cast<int64_t>(current.size()) != condition.as<CopyCondition::IfSizeIs>().size) {
        return false;
      }
      continue;
    }
    // Past the size test, whatever is not an If is read as an Unless, so a new kind of condition
    // needs its own branch above this line.
    bool want_contained = condition.is<CopyCondition::If>();
    const std::string& text = want_contained ? condition.as<CopyCondition::If>().text
                                             : condition.as<CopyCondition::Unless>().text;
    // A plain, case-sensitive search of the whole table, not of single columns: "ab" is also found
    // inside "cab". For an UNLESS whose text is found, contained is true and want_contained false,
    // so the verdict is "Not appending".
    bool contained = current.find(text) != std::string_view::npos;
    bool holds = contained == want_contained;
    const char* verdict = holds ? "May append" : "Not appending";
    // The refusal of UNLESS has its own wording ("DOES contains").
    const char* reason = !contained ? "does NOT contain"
                         : want_contained ? "DOES contain"
                                          : "DOES contains";
    if (append_text) {
      to_log_only("%s [%.10s...] to [%s] because it %s [%s]\n", verdict, *append_text, file, reason,
                  text);
    } else {
      to_log_only("%s cols to [%s] because it %s [%s]\n", verdict, file, reason, text);
    }
    if (!holds) return false;
  }
  return true;
}

void execute_append(TpContext& context, const Tp2Action::Append& append) {
  to_console_and_log("Appending game text ...\n");
  std::string current = fetch_game_file(context.game, append.file);
  // Unlike the column actions, this one does not turn away empty text: the conditions and the
  // append go ahead with it.
  if (!append_conditions_hold(current, append.conditions, append.file, &append.text)) return;
  write_installed_file(context.disk(), context.recorder(), override_path(append.file),
                       appended_table_text(current, append.text));
  to_log_or_console("Appended text to [%s]\n", append.file);
}

void execute_append_col(TpContext& context, const Tp2Action::AppendCol& append) {
  to_console_and_log("Appending game text column-wise ...\n");
  std::string current = fetch_game_file(context.game, append.file);
  // Tested before the conditions, so an UNLESS cannot pass merely because the table is empty.
  if (report_if_empty(current, append.file)) return;
  if (!append_conditions_hold(current, append.conditions, append.file, nullptr)) return;
  // The lines are string_views, so `current` must stay alive and unchanged until the new text is
  // built.
  std::vector<std::string_view> lines = split_table_lines(current);
  if (lines.size() != append.values.size()) {
    to_console_and_log(
        "Cannot append column-wise because there are %d lines in %s but I was only given %d "
        "things to append\n",
        lines.size(), append.file, append.values.size());
    fail("cannot append column-wise to " + append.file);
  }
  write_installed_file(context.disk(), context.recorder(), override_path(append.file),
                       appended_column_text(lines, append.values));
  to_log_or_console("Appended text to [%s] column-wise\n", append.file);
}

// Has the same steps as execute_append_col, except that a SetCol is not tested against conditions.
void execute_set_col(TpContext& context, const Tp2Action::SetCol& set) {
  to_console_and_log("Setting game text column-wise ...\n");
  std::string current = fetch_game_file(context.game, set.file);
  if (report_if_empty(current, set.file)) return;
  std::vector<std::string_view> lines = split_table_lines(current);
  if (lines.size() != set.values.size()) {
    to_console_and_log(
        "Cannot set column-wise because there are %d lines in %s but I was only given %d things "
        "to append\n",
        lines.size(), set.file, set.values.size());
    fail("cannot set column-wise to " + set.file);
  }
  write_installed_file(context.disk(), context.recorder(), override_path(set.file),
                       set_column_text(lines, set.values, set.column));
  to_log_or_console("Set text in [%s] column-wise\n", set.file);
}

}  // namespace ulvas
