/*
 * Cuts table text into lines and words and builds the new text for the table actions. The pieces
 * are views into the caller's text, which must outlive them, while the building functions return
 * strings of their own. Both column functions take lines already cut and pair them with values by
 * position, refusing unequal counts before anything is built.
 */
#include "install/table_text.h"

#include "base/failure.h"

namespace ulvas {
namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The pieces of `text` between runs of separator bytes.
template <typename IsSeparator>
std::vector<std::string_view> split_at_runs(std::string_view text, IsSeparator is_separator) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    // After a trailing run of separators start equals i at the end of the text, and this check
    // keeps an empty piece out.
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  return pieces;
}

constexpr size_t kColumnWidth = 20;

// A word left-aligned in its column. A word that fills the column still gets
// one space, so that two words never run together into one.
void append_padded(std::string& out, std::string_view word) {
  out += word;
  size_t spaces = word.size() < kColumnWidth ? kColumnWidth - word.size() : 1;
  out.append(spaces, ' ');
}

void check_counts(const std::vector<std::string_view>& lines, const std::vector<std::string>& values) {
  if (lines.size() != values.size()) fail("table lines and values differ in number");
}

}  // namespace

std::vector<std::string_view> split_table_lines(std::string_view text) {
  return split_at_runs(text, is_line_end);
}

std::vector<std::string_view> split_table_words(std::string_view line) {
  return split_at_runs(line, is_blank);
}

std::string appended_table_text(std::string_view current, std::string_view text) {
  std::string out;
  out.reserve(current.size() + text.size() + 8);
  // True while the last character added was a line end, so a run such as "\r\r\n\n" writes CR LF
  // once, at its first character.
  bool in_run = false;
  auto add = [&](char c) {
    if (is_line_end(c)) {
      if (!in_run) out += "\r\n";
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  };
  for (char c : current) add(c);
  // These go through add so that a text already ending in a line end gets no second one. An empty
  // current text does get one, giving an empty first line. The appended text bypasses add and
  // keeps its line ends as they are.
  add('\r');
  add('\n');
  out += text;
  out += "\r\n";
  return out;
}

std::string appended_column_text(const std::vector<std::string_view>& lines,
                                 const std::vector<std::string>& values) {
  check_counts(lines, values);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    out += ' ';
    out += values[i];
    out += "\r\n";
  }
  return out;
}

std::string set_column_text(const std::vector<std::string_view>& lines,
                            const std::vector<std::string>& values, int column) {
  check_counts(lines, values);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string_view> words = split_table_words(lines[i]);
    // A line with too few words gets the value right after its last word, without filler: for
    // column 5 and two words it becomes the third word. A negative column also appends.
    if (column >= 0 && static_cast<size_t>(column) < words.size()) {
      words[static_cast<size_t>(column)] = values[i];
      for (std::string_view word : words) append_padded(out, word);
    } else {
      for (std::string_view word : words) append_padded(out, word);
      append_padded(out, values[i]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace ulvas
