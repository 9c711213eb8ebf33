// The D-file and TRA-file entry points of the script parser. Each parse
// has its own state (the current dialogue, the actions collected from
// APPENDI and CHAIN2 items); the hooks it shares with its caller (the
// literal collector, immediate translation, the run's chain labels) are in
// parse_common.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/d_tree.h"
#include "script/dlexer.h"
#include "script/parse_common.h"

namespace ulvas {

// Parses a whole D file: its top-level actions followed by the actions
// collected from APPENDI and CHAIN2 items (last found first). A lexical,
// syntax or action error prints its report and throws ParseError.
std::vector<DAction> parse_d_input(InputBuffer& input, ParseHooks hooks = {});
// Parses a whole TRA file: the (number, text) pairs in file order, repeated
// numbers included.
std::vector<TraEntry> parse_tra_input(InputBuffer& input, ParseHooks hooks = {});

// The same after opening the text as an input named `file_name`.
std::vector<DAction> parse_d_text(std::string_view file_name, std::string text,
                                  ParseHooks hooks = {});
std::vector<TraEntry> parse_tra_text(std::string_view file_name, std::string text,
                                     ParseHooks hooks = {});

}  // namespace ulvas
