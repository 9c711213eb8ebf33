// Game scripts as files: a BAF file compiled into a BCS file of a folder,
// a script of the game (or a BCS file) decompiled into a BAF file. The
// command line and the installer write through these, each write told to
// the recorder they give (a component's transaction, or --backup).
#pragma once

#include <string>
#include <string_view>

#include "base/disk.h"
#include "baf/baf_compile.h"
#include "baf/ids.h"

namespace ulvas {

struct GameContext;
class WriteRecorder;

// The name a script takes in a folder: the file's name without its
// directories and extension, upper-cased, with `extension` ("BCS").
std::string script_output_path(std::string_view out_dir, std::string_view source,
                               std::string_view extension);

// Reads and compiles `baf_path` and writes the script to out_dir/NAME.BCS
// (binary, LF line ends); reports "[%s] compiled from [%s]\n". A BAF with
// errors prints each ("ERROR: [file] line N: ...") and fails with the first,
// writing nothing. `translations` resolves the file's @N references (none:
// they are errors). The file is written through `disk`. Returns the path
// written.
std::string compile_baf_file(ScriptTables& tables, const std::string& baf_path,
                             std::string_view out_dir, Disk& disk, WriteRecorder* recorder,
                             ScriptTranslations* translations = nullptr);

// Fetches the script NAME.EXT (through the search directories, or the path
// itself when NAME is one) and writes its BAF text to out_dir/NAME.BAF (a
// text file); reports "[%s] created from [%s]\n" with the origin. Returns
// the path written.
std::string decompile_script_resource(GameContext& game, ScriptTables& tables,
                                      std::string_view name, std::string_view extension,
                                      std::string_view out_dir, WriteRecorder* recorder);

// Every BCS resource of the game's index (each name once, the override copy
// first) decompiled into out_dir. A script that cannot be decompiled is
// reported and skipped; fails at the end, naming how many, when one was.
void decompile_all_scripts(GameContext& game, ScriptTables& tables, std::string_view out_dir,
                           WriteRecorder* recorder);

}  // namespace ulvas
