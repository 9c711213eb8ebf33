// EXTEND_TOP and EXTEND_BOTTOM: a compiled script of the game extended with
// the blocks of a compiled script of the mod, patched on the way, written
// into the override directory with LF line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "install/tp_context.h"
#include "script/tp2_tree.h"

namespace ulvas {

// The text of an extended script: "SC\n", the two bodies each followed by
// "\n" (the new one first when `at_top`; an empty old body is left out),
// then "SC\n".
std::string extended_script_text(std::string_view old_body, std::string_view new_body, bool at_top);

// Whether a file name ends in ".BAF" (in any case): BAF source rather than a
// compiled script.
bool is_baf_file(std::string_view path);

// Extends `script` with the compiled script `source` after applying the
// patches to it; a BAF source is compiled first (after its patches). Fails
// when either text is not a compiled script, when the source cannot be
// read, a patch fails or the BAF has errors (each printed).
void extend_script(TpContext& context, const std::string& script, const std::string& source,
                   const std::vector<Tp2Patch>& patches, bool at_top);

}  // namespace ulvas
