// The run's conversion of DLG arguments into D files (and coupled TRA
// files): every input is loaded first, then the D files are written in the
// same order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogue/d_emit.h"
#include "dialogue/maps.h"
#include "game/load.h"

namespace ulvas {

struct DlgToDOptions {
  bool header_comments = true;  // off with --noheader
  bool coupled_tra = false;     // --trans
};

// A D output name given with --dout is used as it is (rather than inside
// the output directory) when is_explicit_path (base/util.h) holds for it.

// The TRA path that goes with a D path: its extension replaced by ".TRA"
// (".TRA" appended when the file name has no extension).
std::string tra_path_for(std::string_view d_path);

// Converts each (NAME, EXT) input, in the order given. Output names are
// taken from the front of `d_out_names`, which loses the names it used;
// without one the D file is out_dir/NAME.D. A failure is reported with the
// phase's messages and passed on; D files already written stay. With map
// options (--dot) a map is written beside each D file (dialogue/maps.h).
void dialogues_to_d(GameContext& context, DecompileRun& run,
                    const std::vector<std::pair<std::string, std::string>>& dlg_inputs,
                    std::string_view out_dir, std::vector<std::string>& d_out_names,
                    const DlgToDOptions& options, std::string_view program_path,
                    const std::optional<MapOptions>& maps = std::nullopt);

}  // namespace ulvas
