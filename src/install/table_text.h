// Table files (the game's 2DA tables and similar) handled as text lines and
// words, and the texts the table actions write. Lines written by the
// installer end in CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

// The lines of a text, cut at every run of carriage returns and line feeds,
// so that empty lines disappear.
std::vector<std::string_view> split_table_lines(std::string_view text);
// The words of a line, cut at every run of spaces and tabs; runs at the
// start and the end give no word.
std::vector<std::string_view> split_table_words(std::string_view line);

// The current text with every run of line ends made one CR LF (and one at
// its end), then the appended text and CR LF.
std::string appended_table_text(std::string_view current, std::string_view text);
// Each line followed by one space, the value of its position and CR LF.
// The counts must be equal.
std::string appended_column_text(const std::vector<std::string_view>& lines,
                                 const std::vector<std::string>& values);
// Each line rewritten as words padded to at least 20 characters, the word at
// `column` replaced by the line's value (or the value added after the last
// word when the line is shorter). The counts must be equal.
std::string set_column_text(const std::vector<std::string_view>& lines,
                            const std::vector<std::string>& values, int column);

}  // namespace ulvas
