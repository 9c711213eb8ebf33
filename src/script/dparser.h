// The D-file and TRA-file entry points of the script parser, and the parser
// state that lives across rules and files: the current dialogue, the
// actions collected from APPENDI and CHAIN2 items, and the chain-label
// counter (shared with the D compiler). The literal collector and the
// immediate-translation hook are in parse_common.h.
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
std::vector<DAction> parse_d_input(InputBuffer& input);
// Parses a whole TRA file: the (number, text) pairs in file order, repeated
// numbers included.
std::vector<TraEntry> parse_tra_input(InputBuffer& input);

// The same after opening the text as an input named `file_name`.
std::vector<DAction> parse_d_text(std::string_view file_name, std::string text);
std::vector<TraEntry> parse_tra_text(std::string_view file_name, std::string text);

// A new chain label "!chain_%d": the process-wide counter (0 at the start
// of the run, never reset) is increased first, so the first label is
// "!chain_1".
std::string new_chain_label();
// The number of chain labels taken so far.
int chain_label_count();

// The dialogue that GOTO, CHAIN2 speaker switches and several-text SAY
// states refer to (upper case); set and cleared by the D headers.
const std::optional<std::string>& current_dialogue();

}  // namespace ulvas
