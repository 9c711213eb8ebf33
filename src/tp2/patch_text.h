// The patches of the newer TP2 language that work on a buffer as text: the
// regexp replacements, the 2DA table patches, strings, nested buffers and
// the conversions of dialogues and scripts to their text forms and back;
// with them the actions REPLACE_TRIGGER_TEXT and REPLACE_ACTION_TEXT, which
// edit a dialogue as a D text would; and the zlib patches
// DECOMPRESS_REPLACE_FILE and COMPRESS_REPLACE_FILE (patch_zlib.cc).
//
// Their lowering keeps the arguments in the order of the command's shape,
// one `exprs` entry per slot: an expression as itself, a string as a kString
// expression, a variable name as its name expression, an absent optional
// slot as a kNotSupported expression; a patch list goes to `bodies`. The
// options go to `options` as the bits below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tp2/ir.h"
#include "tp2/tree.h"

namespace ulvas::tp2 {

inline constexpr uint8_t kCaseInsensitiveOption = 1;  // CASE_INSENSITIVE
inline constexpr uint8_t kExactMatchOption = 2;       // EXACT_MATCH
inline constexpr uint8_t kEvaluateBufferOption = 4;   // EVALUATE_BUFFER

// The lowering's own conversions, handed in by the lowering.
struct TextPatchLowering {
  std::function<ir::Expr(const Expr&)> expr;
  std::function<ir::Text(const Expr&)> text;
  std::function<ir::Expr(const Expr&)> name;
  std::function<ir::Block(const Block&)> patches;
};

// Lowers one patch of this family into `out` (kind kTextPatch).
void lower_text_patch(const Command& c, ir::Statement& out, const TextPatchLowering& lowering);

// The text as a pattern that matches exactly it: every byte that the
// pattern syntax treats specially is preceded by a backslash.
std::string quoted_pattern(std::string_view text);

// The text written as a D string: between tildes, double quotes or five
// tildes, the first that it does not hold; none when it holds all three.
std::optional<std::string> d_string(std::string_view text);

// The script body of a compiled-script text: what lies between its first
// line and its final "SC" line (empty for an empty text); none when it has
// no such lines.
std::optional<std::string_view> script_body_of(std::string_view text);

}  // namespace ulvas::tp2
