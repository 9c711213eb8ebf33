// The comparison tools: the commands that turn one input into another, in
// the languages the installer understands. Two files give WRITE_BYTE
// patches (--cmp-from/--cmp-to), two dialogues a D REPLACE block
// (--dcmp-from/--dcmp-to), two string tables STRING_SET actions with their
// TRA lines (--tlkcmp-from/--tlkcmp-to), and two translation files, or two
// directories of them, the entries missing from the second
// (--tcmp-from/--tcmp-to). Everything but the stated console messages goes
// to `out`, the run's text output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/d_emit.h"
#include "game/load.h"

namespace ulvas {

// Files of different lengths: only the message "[from] is N bytes while [to]
// is M bytes" (console and log). Otherwise the comment line and one
// "WRITE_BYTE offset value // 0x.. == 'c'" line per differing byte, with
// the second file's byte. Fails when a file cannot be read.
void compare_files(std::string_view from, std::string_view to, std::FILE* out);

// Each path, split at its last dot into name and extension, is fetched with
// the search directories and loaded as a dialogue named after the name
// without its directory part; the REPLACE block of the second dialogue's
// states that differ from the first's is written. Fails with "different
// number of states" when the state counts differ, and when a dialogue
// cannot be fetched.
void compare_dialogues(GameContext& context, DecompileRun& run, std::string_view from,
                       std::string_view to, std::FILE* out);

// A STRING_SET action "@(i + 1000000)" for every entry i of the first table
// whose text differs from the second table's entry i, then the TRA lines
// holding the second table's texts and sounds. Different entry counts print
// a warning on the console and the comparison goes on; entries that only
// one table has are not compared. Fails when a file cannot be read or is
// not a string table.
void compare_string_tables(std::string_view from, std::string_view to, std::FILE* out);

// Two TRA files: the numbers of the first file's entries that the second
// lacks, sorted (texts are not compared). When `from` is not a regular file,
// both paths are taken as directories and every regular file of the first
// is compared with the file of the same name in the second, in listing
// order. Each file of either directory without its counterpart is named in
// a warning ("WARNING: [path] has no counterpart [path]"); each pair that
// cannot be compared (after the parser's report of a syntax error) is named
// in an error ("ERROR: problem comparing [a] with [b]: ..."), and the walk
// goes on. The result is false when some pair was not compared. A missing
// `from`, a directory that cannot be listed and, for two files, any failure
// of reading or parsing are passed on.
bool compare_translations(std::string_view from, std::string_view to, std::FILE* out);

// The inputs of the four comparisons; each runs only when both of its paths
// are given.
struct ComparisonInputs {
  std::optional<std::string> cmp_from, cmp_to;
  std::optional<std::string> dcmp_from, dcmp_to;
  std::optional<std::string> tlkcmp_from, tlkcmp_to;
  std::optional<std::string> tcmp_from, tcmp_to;
};

// The comparisons of a run in their order: files, dialogues, string tables,
// translations. The first failure ends them and is passed on. Returns 1
// when a walk of translation directories ended on a failure (reported), 0
// otherwise.
int run_comparisons(GameContext& context, DecompileRun& run, const ComparisonInputs& inputs,
                    std::FILE* out);

}  // namespace ulvas
