// The BAF parser: blocks of triggers and responses, without a game. Syntax
// errors are diagnostics; after one the parser goes on at the next END, so
// that one run reports the errors of every block.
#pragma once

#include <functional>
#include <string_view>

#include "baf/baf_tree.h"
#include "baf/diagnostic.h"

namespace ulvas {

// Parses `text`, the BAF source of `file`. The tree holds every block that
// parsed; `diagnostics` receives the syntax errors.
BafScript parse_baf(std::string_view file, std::string_view text, Diagnostics& diagnostics);
// The same, handing each block that parsed to `take` as soon as it is read
// (one block is held at a time).
void parse_baf_blocks(std::string_view file, std::string_view text, Diagnostics& diagnostics,
                      const std::function<void(BafBlock&)>& take);

}  // namespace ulvas
