/*
 * Adds kits and music to the game by turning each definition into ordinary table and copy actions.
 * The numbers come from the tables as they stand: the next row number from the last numbered row,
 * and the column count from the sixth line. Both add_kit and add_music read those numbers before
 * running the actions that change the tables, then store the new row number in a variable named
 * after the kit or song, so that later script code can refer to it.
 */
#include "install/tptable.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"
#include "base/var.h"
#include "dcompile/translation.h"
#include "game/load.h"
#include "install/table_text.h"
#include "install/tp_actions.h"
#include "script/dlexer.h"

namespace ulvas {
namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string table_text(TpContext& context, std::string_view table) {
  auto [name, extension] = split_extension(table);
  return fetch_resource(context.game, true, name, extension).bytes;
}

// The string number of one of the kit's texts, resolved like a SAY text.
int32_t resolve_kit_string(TpContext& context, const Lse& text, const char* which) {
  try {
    return resolve_to_number(context.translations(), context.game, text);
  } catch (const Failure&) {
    // Says which of the kit's three texts failed; the original failure is replaced by a short one.
    to_console_and_log("ERROR: cannot resolve KIT %s string\n", which);
    fail("resolve");
  }
}

// Copies the words, so the result does not depend on `text` staying alive.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : split_table_words(text)) words.emplace_back(word);
  return words;
}

Tp2Action append_action(std::string file, std::string text) {
  return Tp2Action::Append{std::move(file), std::move(text), {}};
}

Tp2Action copy_action(std::string source, std::string destination) {
  Tp2Action::Copy copy;
  copy.pairs.emplace_back(std::move(source), std::move(destination));
  return copy;
}

}  // namespace

// Searches backwards for the last row that starts with a digit and returns its number plus one. In
// "2DA V1.0\n*\nA\n0 X\n1 Y\n" the search stops at the "1" after a line end and gives 2. An empty
// text, or one without such a row, fails.
int32_t next_row_number_of(std::string_view text) {
  // The last line end that a digit follows starts the last numbered row; the
  // first line (the "2DA" header) never counts.
  for (size_t i = text.size(); i-- > 1;) {
    if (!is_digit(text[i]) || !is_line_end(text[i - 1])) continue;
    size_t end = i;
    // The number runs up to the first space, tab or line end, so "12\tX" gives "12".
    while (end < text.size() && !is_line_end(text[end]) && text[end] != ' ' && text[end] != '\t') {
      ++end;
    }
    std::optional<int32_t> number = integer_text_value(text.substr(i, end - i));
    // A last row whose first word is no integer ends the search in failure; earlier rows are not
    // tried, since their numbers could already be taken.
    if (!number) break;
    return *number + 1;
  }
  fail("no numbered rows");
}

// Counts the words of the sixth line without its first, the row's own name or number: "0 A B C"
// has four words and gives 3. Fewer than six lines, or an empty sixth line, is a failure.
int32_t column_count_of(std::string_view text) {
  std::vector<std::string_view> lines = split_table_lines(text);
  if (lines.size() < 6) fail("no sixth line");
  size_t words = split_table_words(lines[5]).size();
  if (words == 0) fail("no words on the sixth line");
  return static_cast<int32_t>(words) - 1;
}

int32_t next_row_number(TpContext& context, std::string_view table) {
  // Fetched outside the reporting call, so a table that cannot be loaded is not reported as one
  // without row numbers.
  std::string text = table_text(context, table);
  return reporting_failure([&] { return next_row_number_of(text); },
                           [&](const std::string&) {
                             to_console_and_log("ERROR: cannot find line numbers in %s\n", table);
                           });
}

int32_t column_count(TpContext& context, std::string_view table) {
  std::string text = table_text(context, table);
  return reporting_failure([&] { return column_count_of(text); },
                           [&](const std::string&) {
                             to_console_and_log("ERROR: cannot find col numbers in %s\n", table);
                           });
}

void add_kit(TpContext& context, const KitDefinition& kit) {
  to_console_and_log("Adding %s Kit ...\n", kit.name);

  // Every number is computed before any table changes.
  std::string ability = latin1_upper(split_extension(base_name_of(kit.ability_file)).first);
  int32_t lower = resolve_kit_string(context, kit.lower, "lower");
  int32_t mixed = resolve_kit_string(context, kit.mixed, "mixed");
  int32_t help = resolve_kit_string(context, kit.help, "help");
  int32_t row = next_row_number(context, "KITLIST.2DA");
  // Must be taken before the new column is appended below, which would raise the count by one.
  int32_t proficiency_column = column_count(context, "WEAPPROF.2DA");
  std::string kitlist_line = format("%d  %s %d %d %d %s %d %s", row, kit.name, lower, mixed, help,
                                    ability, proficiency_column, kit.kitlist_tail);
  std::vector<std::pair<std::string, std::string>> include_lines;
  for (const std::string& table : words_of(kit.include_tables)) {
    std::string file = table + ".2DA";
    // Pairs the include table's own next number with the kit's row: if its last row is 7 and the
    // kit gets row 32, the line is "8  32".
    int32_t next = next_row_number(context, file);
    include_lines.emplace_back(file, format("%d  %d", next, row));
  }

  // Two empty values come first, so the first word of kit.weapprof is the third value. In the list
  // for 25STWEAP.2DA the kit's name has that third place, ahead of its values.
  std::vector<std::string> weapprof_values{"", ""};
  for (std::string& word : words_of(kit.weapprof)) weapprof_values.push_back(std::move(word));
  std::vector<std::string> stweap_values{"", "", kit.name};
  stweap_values.insert(stweap_values.end(), kit.stweap_values.begin(), kit.stweap_values.end());

  // The whole list is built before anything runs, so all the actions share the scope for missing
  // tables below.
  std::vector<Tp2Action> actions;
  actions.push_back(append_action("CLASWEAP.2DA", kit.clasweap));
  actions.push_back(Tp2Action::AppendCol{"WEAPPROF.2DA", std::move(weapprof_values), {}});
  actions.push_back(append_action("ABCLASRQ.2DA", kit.abclasrq));
  actions.push_back(append_action("ABDCDSRQ.2DA", kit.abdcdsrq));
  actions.push_back(append_action("ABDCSCRQ.2DA", kit.abdcscrq));
  actions.push_back(append_action("ALIGNMNT.2DA", kit.alignmnt));
  actions.push_back(copy_action(kit.ability_file,
                                "override/" + latin1_upper(base_name_of(kit.ability_file))));
  actions.push_back(append_action("KITLIST.2DA", kitlist_line));
  actions.push_back(append_action("LUABBR.2DA", format("%s     %s", kit.name, kit.abbreviation)));
  // Sets the column one past the count taken earlier: if the sixth line of WEAPPROF.2DA had 10
  // words, the count is 9 and the column is 10.
  actions.push_back(Tp2Action::SetCol{"25STWEAP.2DA", std::move(stweap_values),
                                      proficiency_column + 1});
  actions.push_back(append_action("ABCLSMOD.2DA", kit.abclsmod));
  actions.push_back(append_action("DUALCLAS.2DA", kit.dualclas));
  for (auto& [file, line] : include_lines) actions.push_back(append_action(file, line));

  {
    // Games without these two tables get a new LUABBR.2DA and skip the
    // column of 25STWEAP.2DA.
    std::vector<std::string> names{"LUABBR.2DA", "25STWEAP.2DA"};
    // A running script may allow further names to be missing; these are passed along with the two
    // above.
    if (context.tp2) {
      names.insert(names.end(), context.tp2->allow_missing.begin(), context.tp2->allow_missing.end());
    }
    // Holds only until the end of this block, so later actions are not affected by these names.
    ScopedMayBeMissingNames missing(context.game, std::move(names));
    for (const Tp2Action& action : actions) execute_action(context, action);
  }

  // Set after the last action: if one of them throws, the variable is not given a row for a kit
  // that is only partly added.
  context.installer.variables.set(kit.name, std::to_string(row));
  to_console_and_log("Added %s Kit\n", kit.name);
}

void add_music(TpContext& context, const Tp2Action::AddMusic& music) {
  to_console_and_log("Adding %s Music ...\n", music.name);
  // Read before the append, which itself adds a numbered row. If the last song is 12, the new line
  // starts with 13 and the variable is set to "13".
  int32_t song = next_row_number(context, "SONGLIST.2DA");
  std::string base = base_name_of(music.file);
  execute_action(context, append_action("SONGLIST.2DA", format("%d %s %s", song, music.name, base)));
  // The copy goes under music/ with the same base name that the SONGLIST.2DA line uses, so the two
  // must stay alike.
  execute_action(context, copy_action(music.file, "music/" + base));
  context.installer.variables.set(music.name, std::to_string(song));
  to_console_and_log("Added %s Music\n", music.name);
}

}  // namespace ulvas
