// From the parser's tree (tree.h) to the form the interpreter runs (ir.h),
// and the Tp2File the installer drives a newer file through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "script/tp2_tree.h"
#include "tp2/diagnostics.h"
#include "tp2/ir.h"
#include "tp2/script.h"
#include "tp2/tree.h"

namespace ulvas::tp2 {

// The statements of a block of actions or patches. Inline files met on the
// way are added to `inline_files`.
ir::Block lower_block(const Block& block, bool patches, ir::InlineFiles& inline_files);

// The program of a parsed TP2 file.
std::shared_ptr<ir::Script> lower_script(const Script& tree);

// The Tp2File the installer runs `program` through: header, languages,
// allowances, each component's name, number and uninstall commands.
Tp2File tp2_file_of(const Script& tree, std::shared_ptr<ir::Script> program);

// Parses a file of the newer language and makes its Tp2File, the parse
// reports going to `diagnostics`; none when the parse fails.
std::optional<Tp2File> load_newer_tp2(const std::string& path, std::string_view text,
                                      Diagnostics& diagnostics);

}  // namespace ulvas::tp2
