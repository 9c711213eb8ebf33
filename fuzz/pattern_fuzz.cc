// The pattern engine on user patterns: the input up to its first NUL byte is
// the pattern, the rest the text it is matched against and replaced in.
#include "base/pattern.h"
#include "fuzz_common.h"

ULVAS_FUZZ_TARGET({
  size_t split = input.find('\0');
  std::string_view pattern = input.substr(0, split);
  std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  for (ulvas::PatternMode mode : {ulvas::PatternMode::kCaseSensitive,
                                  ulvas::PatternMode::kCaseInsensitive,
                                  ulvas::PatternMode::kLiteral}) {
    try {
      ulvas::Pattern compiled(pattern, mode);
      ulvas::PatternMatch match;
      (void)compiled.search(text, 0, &match);
      (void)compiled.match_at_start(text);
      (void)compiled.replace_all(text, "<\\0\\1\\\\>");
    } catch (const ulvas::Failure&) {
    }
  }
})
