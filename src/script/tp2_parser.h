// The TP2-file and installation-log entry points of the script parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/dlexer.h"
#include "script/parse_common.h"
#include "script/tp2_tree.h"

namespace ulvas {

// Whether a token begins an action of a TP2 file.
bool starts_tp2_action(Token token);

// Parses a whole TP2 file; a lexical, syntax or conversion error prints its
// report and throws ParseError.
Tp2File parse_tp2_input(InputBuffer& input, ParseHooks hooks = {});
// Parses a whole installation log: lines of STRING STRING_REF STRING_REF.
std::vector<LogEntry> parse_log_input(InputBuffer& input);

// The same after opening the text as an input named `file_name`.
Tp2File parse_tp2_text(std::string_view file_name, std::string text,
                       ParseHooks hooks = {});
std::vector<LogEntry> parse_log_text(std::string_view file_name, std::string text);

// The values of an APPEND_COL text or of ADD_KIT's 14th text: split at
// every run of spaces and tabs (runs at either end give no value), a value
// that is exactly "$" standing for the empty text.
std::vector<std::string> split_column_values(std::string_view text);

}  // namespace ulvas
