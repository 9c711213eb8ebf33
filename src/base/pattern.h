// The pattern engine: the system's regular-expression syntax (and literal
// texts) matched over raw byte strings, and replacement templates.
//
// Syntax (outside literal mode):
//   .            any byte except a line feed
//   X* X+ X?     postfix repetition of the previous item; with no item before
//                it (at the start, after ^, $, \b, \( or \|) the operator
//                stands for itself; stacked operators combine (a+? is a*)
//   [set] [^set] one byte of the set or of its complement; "]" first (also
//                right after "^") stands for itself; "-" between two bytes is
//                a range, first or last it stands for itself; a backslash
//                inside is a plain backslash
//   ^ $          start / end of a line (after / before a line feed, and at the
//                start / end of the text)
//   \| \( \)     alternation, capturing group
//   \1 .. \9     the text matched by that group (groups opened so far)
//   \b           word boundary; word bytes are ASCII letters and digits, "_"
//                and the Latin-1 letters 192..214, 216..246, 248..255
//   \c           any other byte c stands for itself
// A trailing backslash, an unmatched \( or \), an unterminated "[" and a
// reference to a group not yet opened are malformed and fail.
//
// Case-insensitive mode folds under the Latin-1 case mapping of base/case.h,
// for plain bytes, sets, ranges and back-references alike.
//
// Replacement templates: \0 .. \9 insert the whole match or that group (an
// unset or absent group inserts nothing), \\ inserts one backslash, every
// other byte (including a backslash before anything else) stands for itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvas {

enum class PatternMode { kCaseSensitive, kCaseInsensitive, kLiteral };

struct PatternMatch {
  static constexpr size_t npos = std::string_view::npos;
  size_t start = 0;
  size_t end = 0;
  // groups[0] is the whole match; groups[i] the span of group i, or
  // (npos, npos) when the group took no part in the match.
  std::vector<std::pair<size_t, size_t>> groups;

  bool group_set(size_t i) const { return i < groups.size() && groups[i].first != npos; }
  // The text of group i in the matched text; empty when unset.
  std::string_view group(std::string_view text, size_t i) const;
};

// A compiled pattern. Copies are cheap and share the compiled code; the
// program is single-threaded, so sharing the match buffer is safe.
class Pattern {
 public:
  // Fails (Failure) with a message naming the pattern when it is malformed.
  explicit Pattern(std::string_view pattern, PatternMode mode = PatternMode::kCaseSensitive);

  // A match starting anywhere at or after `from` (text before `from` still
  // counts for ^ and \b). False when `from` is past the end.
  bool search(std::string_view text, size_t from = 0, PatternMatch* match = nullptr) const;
  // A match that starts at offset 0 (it need not reach the end).
  bool match_at_start(std::string_view text, PatternMatch* match = nullptr) const;
  // A match covering the whole text.
  bool matches_whole(std::string_view text) const;

  // Every non-overlapping match, left to right, replaced by the expanded
  // template. After an empty match one byte is copied unchanged and the
  // search goes on after it. `replacements`, when given, receives the number
  // of matches replaced.
  std::string replace_all(std::string_view text, std::string_view replacement_template,
                          size_t* replacements = nullptr) const;

  const std::string& source() const;
  PatternMode mode() const;
  // Number of capturing groups.
  size_t group_count() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The replacement template expanded for one match of `text`.
std::string expand_template(std::string_view replacement_template, std::string_view text,
                            const PatternMatch& match);

}  // namespace ulvas
