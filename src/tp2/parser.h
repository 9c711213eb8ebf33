// The parser of the TP2 language of today's mods: a whole TP2, TPA, TPH or
// TPP file to its syntax tree (tree.h), reporting into a Diagnostics sink.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tp2/diagnostics.h"
#include "tp2/tree.h"

namespace ulvas::tp2 {

// Parses `text` as a file of that kind named `file_name`. The first error
// is reported and ends the parse with no tree; warnings (one END too many
// at the very end, a block left open at the end) are reported and the tree
// is returned.
std::optional<Script> parse_script(std::string_view file_name, std::string_view text,
                                   ScriptKind kind, Diagnostics& diagnostics);

// Whether `text` parses as parse_script reads it, with the same reports.
// No tree is kept (each statement's nodes are dropped once it is read), so
// the memory needed stays small whatever the file's size: what --check
// uses.
bool parses_as_script(std::string_view file_name, std::string_view text, ScriptKind kind,
                      Diagnostics& diagnostics);

// The kind a file name's extension gives: .TPA and .TPH actions, .TPP
// patches, anything else a TP2 file.
ScriptKind script_kind_of(std::string_view file_name);

}  // namespace ulvas::tp2
