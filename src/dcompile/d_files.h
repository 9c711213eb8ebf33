// The D and TRA steps of a run, shared by the run sequence and the
// installer: loading a TRA file into the current translation table, parsing
// a D file into the pending actions, processing the pending actions and
// saving every touched dialogue, and committing the new strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dcompile/dc.h"
#include "dialogue/maps.h"
#include "game/load.h"

namespace ulvas {

// Adds the translations of a TRA file to the current table. A missing or
// empty file is skipped silently. Failures are reported ("ERROR: problem
// loading/parsing TRA file [...]") and passed on.
void load_tra_file(Translations& translations, std::string_view path);

// Parses a D file and appends its actions to the pending actions (with the
// compiler's immediate translation, when set). A parse failure resets the
// D compiler. Failures are reported ("ERROR: problem loading/parsing D file
// [...]") and passed on.
void load_d_file(DCompiler& compiler, std::string_view path);

// Applies the pending actions and saves every processed dialogue as
// dir/NAME.DLG, then resets the D compiler. Nothing happens without pending
// actions. Failures reset the compiler, are reported ("ERROR: problem
// processing D files: ...", "ERROR: problem saving [...]: ...") and passed
// on. With map options (--dot on the command line) a map is written beside
// each DLG file (dialogue/maps.h).
void process_d_files(DCompiler& compiler, GameContext& context, std::string_view dir,
                     const std::optional<MapOptions>& map_options = std::nullopt);
// The same, with the dialogues written through `disk` (the installer's) and
// their and the maps' writes told to `recorder` instead of the context's
// (the installer's component record). The form above writes through the
// real disk.
void process_d_files(DCompiler& compiler, GameContext& context, std::string_view dir,
                     Disk& disk, WriteRecorder* recorder,
                     const std::optional<MapOptions>& map_options = std::nullopt);

// Hands the new strings not yet committed, oldest first, to append_strings.
// Nothing happens when there are none.
void commit_new_strings(StringsToAdd& strings, GameContext& context);

// The writability check of the string-table output (--tlkout): only for a
// non-empty existing file. Reports "[...] claims to be writeable." and
// "[...] claims to be a regular file."; on failure prints the long "cannot
// be written to" message and passes the failure on (the caller then
// switches the pause at exit on).
void check_string_table_output(const std::optional<std::string>& tlk_out);

}  // namespace ulvas
