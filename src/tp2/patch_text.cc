// The text patches of the newer TP2 language (patch_text.h): regexp
// replacement and counting, texts of files added to the buffer, the 2DA
// table patches, strings, INNER_PATCH_FILE, the conversions of DLG and BCS
// buffers to D and BAF text and back, REPLACE_BCS_BLOCK, and the action
// REPLACE_TRIGGER_TEXT.
#include "tp2/patch_text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "tp2/commands.h"
#include "tp2/host.h"
#include "tp2/interpolate.h"
#include "tp2/interpreter.h"
#include "tp2/value.h"

namespace ulvas::tp2 {

// Turns a parsed command into the statement that Interpreter::text_patch runs. Blocks go to bodies
// and the other arguments to exprs, each list in the order written, so a pattern, a block and a
// text become exprs[0], bodies[0] and exprs[1]. An index used in text_patch therefore counts the
// arguments with the blocks left out. The caller must have set out.place, which is copied into the
// expressions made here.
void lower_text_patch(const Command& c, ir::Statement& out, const TextPatchLowering& lowering) {
  out.kind = ir::Statement::Kind::kTextPatch;
  out.command = static_cast<uint16_t>(c.id);
  for (const Arg& a : c.args) {
    ir::Expr e;
    e.place = out.place;
    switch (a.kind) {
      case ArgKind::kExpr:
      case ArgKind::kNumber:
        e = lowering.expr(*a.value);
        break;
      case ArgKind::kName:
        e = lowering.name(*a.value);
        break;
      case ArgKind::kText:
        e.op = ir::Op::kString;
        e.text = lowering.text(*a.value);
        break;
      case ArgKind::kBlock:
        out.bodies.push_back(lowering.patches(a.block));
        continue;
      default:
        // A placeholder keeps the later arguments at their index; present() in text_patch takes it
        // for an argument not given.
        e.op = ir::Op::kNotSupported;
        break;
    }
    out.exprs.push_back(std::move(e));
  }
  // Options apply in the order written, so the last of an opposing pair wins: EXACT_MATCH followed
  // by EVALUATE_REGEXP ends as a regexp. Bits already set in out.options stay unless an option
  // clears them.
  for (const OptionArg& o : c.options) {
    if (o.id == Cmd::kCaseInsensitive) out.options |= kCaseInsensitiveOption;
    if (o.id == Cmd::kCaseSensitive) out.options &= ~kCaseInsensitiveOption;
    if (o.id == Cmd::kExactMatch) out.options |= kExactMatchOption;
    if (o.id == Cmd::kEvaluateRegexp) out.options &= ~kExactMatchOption;
    if (o.id == Cmd::kEvaluateBufferOption) out.options |= kEvaluateBufferOption;
  }
}

// Puts a backslash before each character of the set below, so that a.b becomes a\.b and matches a
// real dot. Serves both QUOTE and the exact match that ignores case.
std::string quoted_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (std::string_view(".*+?[]^$\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Wraps a text in the first delimiter it does not contain, tried in the order tilde, double quote,
// five tildes. A text with a tilde but no double quote is thus put in double quotes. None when all
// three occur in the text, as D then has no way left here to write it.
std::optional<std::string> d_string(std::string_view text) {
  if (text.find('~') == std::string_view::npos) return "~" + std::string(text) + "~";
  if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
  if (text.find("~~~~~") == std::string_view::npos) return "~~~~~" + std::string(text) + "~~~~~";
  return std::nullopt;
}

// Cuts out what lies between the first line and the last S of a compiled script, without the
// character before that S. In "SC\nab\nSC\n" the first line ends at 2 and the last S is at 6, so
// the body starts at 3 and is "ab". An empty text is a valid, empty body, which is different from
// none. The result points into `text`, so the caller must copy it to keep it longer.
std::optional<std::string_view> script_body_of(std::string_view text) {
  if (text.empty()) return text;
  size_t first_line_end = text.find('\n');
  size_t last_s = text.rfind('S');
  // The last S must come at least two places after the line feed, or the length computed below
  // would wrap around. At exactly two the body is empty.
  if (first_line_end == std::string_view::npos || last_s == std::string_view::npos ||
      last_s < first_line_end + 2) {
    return std::nullopt;
  }
  return text.substr(first_line_end + 1, last_s - 1 - (first_line_end + 1));
}

namespace {

// The lines of a table held in a buffer, each with the spans of its words
// (cut at spaces and tabs). A line ends at a line feed; a carriage return
// before it belongs to the line end.
struct TableLine {
  size_t start = 0;
  size_t end = 0;   // before the line end
  size_t next = 0;  // after the line end
  // Half-open byte ranges into the text that was split. Like the offsets above, they no longer fit
  // once that text changes length before them.
  std::vector<std::pair<size_t, size_t>> words;
};

// For "ab c\r\n" this gives one line with start 0, end 4, next 6 and the words (0, 2) and (3, 4).
// A blank line is kept, with no words. A line feed at the very end does not open another line, and
// a last line without one has its next at the size of the text.
std::vector<TableLine> table_lines(std::string_view text) {
  std::vector<TableLine> lines;
  size_t at = 0;
  while (at < text.size()) {
    TableLine line;
    line.start = at;
    size_t feed = text.find('\n', at);
    line.next = feed == std::string_view::npos ? text.size() : feed + 1;
    line.end = feed == std::string_view::npos ? text.size() : feed;
    while (line.end > line.start && text[line.end - 1] == '\r') --line.end;
    for (size_t i = line.start; i < line.end;) {
      while (i < line.end && (text[i] == ' ' || text[i] == '\t')) ++i;
      size_t word = i;
      while (i < line.end && text[i] != ' ' && text[i] != '\t') ++i;
      // Trailing blanks bring i to the line end with nothing read, which must not become an empty
      // word.
      if (i > word) line.words.emplace_back(word, i);
    }
    lines.push_back(std::move(line));
    at = line.next;
  }
  return lines;
}

// Row `row` among the lines of at least `required` entries (and at least
// one), found without splitting the lines before it into words; none when
// the table has fewer rows. For one entry of a long table.
std::optional<TableLine> find_table_row(std::string_view text, int32_t row, int32_t required) {
  // The floor of one matches table_rows, so a blank line takes no row number even when `required`
  // is zero or negative.
  const int64_t least = std::max<int64_t>(required, 1);
  int64_t seen = 0;
  size_t at = 0;
  while (at < text.size() && row >= 0) {
    size_t feed = text.find('\n', at);
    size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    int64_t words = 0;
    bool in_word = false;
    for (size_t i = at; i < next && words < least; ++i) {
      // The scan runs over the line end too, so CR and LF have to count as blanks; otherwise a
      // line holding just CR LF would seem to have a word.
      const bool blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
      if (!blank && !in_word) ++words;
      in_word = !blank;
    }
    // The counter moves on only for lines long enough, because && stops before it on the others.
    // With `required` 3 and lines of 2, 1, 2, 3 and 3 entries, row 1 is the last line.
    if (words >= least && seen++ == row) {
      // The line is split as a text of its own, so its offsets start at zero and are then moved by
      // `at`: for a line at 20, the word (0, 3) becomes (20, 23). Callers use them directly on the
      // whole buffer.
      std::vector<TableLine> line = table_lines(text.substr(at, next - at));
      TableLine found = std::move(line.front());
      found.start += at;
      found.end += at;
      found.next += at;
      for (auto& [from, to] : found.words) {
        from += at;
        to += at;
      }
      return found;
    }
    at = next;
  }
  return std::nullopt;
}

// The lines that count as rows when at least `required` entries are asked
// for (a line without entries never counts).
std::vector<const TableLine*> table_rows(const std::vector<TableLine>& lines, int32_t required) {
  // The pointers lead into `lines`, which must outlive the result and must not be changed while it
  // is in use.
  std::vector<const TableLine*> rows;
  for (const TableLine& line : lines) {
    if (!line.words.empty() && static_cast<int64_t>(line.words.size()) >= required) {
      rows.push_back(&line);
    }
  }
  return rows;
}

// The line end a table uses: CR LF when its first line ends so.
std::string_view line_end_of(std::string_view text) {
  size_t feed = text.find('\n');
  return feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

// The table laid out again: each column as wide as its widest entry, the
// entries parted by at least one space. The line of column names (the
// third line, when it has one entry fewer than the widest line) is aligned
// over the columns after the row names.
std::string pretty_table(std::string_view text) {
  // Three passes over the lines with words: find the line of column names, measure the columns,
  // then write. For the lines "2DA V1.0", "0", "A BB" and "r1 10 2" the widest has 3 entries, so
  // the third line is shifted by one column. All three columns are 2 wide, and that line becomes
  // three spaces, A, two spaces, BB, which puts A above 10 and BB above 2.
  std::vector<TableLine> lines = table_lines(text);
  size_t widest = 0;
  for (const TableLine& line : lines) widest = std::max(widest, line.words.size());
  std::vector<size_t> shift(lines.size(), 0);
  size_t counted = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].words.empty()) continue;
    if (counted++ == 2 && lines[i].words.size() + 1 == widest) shift[i] = 1;
  }
  std::vector<size_t> width(widest + 1, 0);
  counted = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].words.empty() || counted++ < 2) continue;  // signature and default stand apart
    for (size_t w = 0; w < lines[i].words.size(); ++w) {
      auto [from, to] = lines[i].words[w];
      width[w + shift[i]] = std::max(width[w + shift[i]], to - from);
    }
  }
  const std::string_view end = line_end_of(text);
  std::string out;
  out.reserve(text.size() * 2);
  counted = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TableLine& line = lines[i];
    // Blank lines are dropped from the result, and the last line gets a line end even if it had
    // none.
    if (line.words.empty()) continue;
    const bool aligned = counted++ >= 2;
    std::string row;
    size_t column = 0;
    if (aligned && shift[i]) {
      row.append(width[0] + 1, ' ');
      column = 1;
    }
    for (size_t w = 0; w < line.words.size(); ++w, ++column) {
      std::string_view word = text.substr(line.words[w].first, line.words[w].second - line.words[w].first);
      row += word;
      if (w + 1 < line.words.size()) {
        // The width is never less than the word, so the padding is at least one space. The last
        // entry of a line gets none, which leaves no trailing blanks.
        size_t pad = aligned ? width[column] - word.size() + 1 : 1;
        row.append(pad, ' ');
      }
    }
    out += row;
    out += end;
  }
  return out;
}

}  // namespace

namespace ir {

// Runs one statement made by lower_text_patch. The lambdas hold the steps that several commands
// share: building the pattern, replacing matches, and finding a row or an entry of a table. The
// cases then read their operands by index, which has to agree with the order of the command's
// arguments.
void Interpreter::text_patch(const Statement& s) {
  const Cmd id = static_cast<Cmd>(s.command);
  auto arg_text = [&](size_t i) { return value_text(s.exprs[i]); };
  auto present = [&](size_t i) { return i < s.exprs.size() && s.exprs[i].op != Op::kNotSupported; };
  // A malformed regexp is an error of the patch, at its place.
  auto pattern_of = [&](const std::string& written) {
    const bool folded = s.options & kCaseInsensitiveOption;
    try {
      // An exact match that ignores case is run as a regexp made from the escaped text; kLiteral
      // serves the one that heeds case.
      if (s.options & kExactMatchOption) {
        return folded ? Pattern(quoted_pattern(written), PatternMode::kCaseInsensitive)
                      : Pattern(written, PatternMode::kLiteral);
      }
      return Pattern(written, folded ? PatternMode::kCaseInsensitive : PatternMode::kCaseSensitive);
    } catch (const Failure& failure) {
      fail_at(s.place, format("%s: %s", s.construct, failure.message()));
    }
  };
  // MATCH0 .. MATCH9: the match and its groups (an unset group is empty).
  auto set_matches = [&](std::string_view text, const PatternMatch& m) {
    static const char* const names[] = {"MATCH0", "MATCH1", "MATCH2", "MATCH3", "MATCH4",
                                        "MATCH5", "MATCH6", "MATCH7", "MATCH8", "MATCH9"};
    // All ten are set for each match, so no group of an earlier match remains visible.
    for (size_t g = 0; g < 10; ++g) env_.set_text(names[g], std::string(m.group(text, g)));
  };
  // Each match of the buffer replaced by what `replacement` makes of it.
  auto replace_matches = [&](const Pattern& pattern, const auto& replacement) {
    PatchBuffer& b = buffer(s.place);
    // Matching runs on a copy, because `replacement` may run patches that change the buffer, while
    // the positions in `m` must keep fitting the text searched.
    const std::string text = b.bytes();
    std::string out;
    size_t copied = 0;
    size_t from = 0;
    PatternMatch m;
    while (from <= text.size() && pattern.search(text, from, &m)) {
      out.append(text, copied, m.start - copied);
      out += replacement(text, m);
      copied = m.end;
      // An empty match would be found again at the same place, so the next character is copied and
      // stepped over. Replacing the empty matches of a pattern in "ab" by "-" gives "-a-b-"; the
      // last one is found at the end, which is why the loop admits from == text.size().
      if (m.end == m.start) {
        if (m.end < text.size()) out += text[m.end];
        copied = m.end + 1;
      }
      from = copied;
    }
    // After an empty match at the end `copied` is one past the size, where append would throw.
    if (copied < text.size()) out.append(text, copied, std::string::npos);
    // The buffer takes the finished text only here, so anything the replacements wrote into it
    // meanwhile is overwritten.
    buffer(s.place).mutable_bytes() = std::move(out);
  };
  auto table_row = [&](const std::vector<const TableLine*>& rows, int32_t row, int32_t required) {
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
      fail_at(s.place, format("%s: no row %d among the %d rows of at least %d entries", s.construct,
                              row, static_cast<int64_t>(rows.size()), required));
    }
    return rows[row];
  };
  // One row, with the error table_row gives when there is none.
  auto one_row = [&](std::string_view text, int32_t row, int32_t required) {
    std::optional<TableLine> found = find_table_row(text, row, required);
    // The full split into words is made just on this failing path, where the message needs the
    // number of rows.
    if (!found) table_row(table_rows(table_lines(text), required), row, required);
    return std::move(*found);
  };
  auto table_entry = [&](const TableLine& line, int32_t row, int32_t column) {
    if (column < 0 || static_cast<size_t>(column) >= line.words.size()) {
      fail_at(s.place, format("%s: row %d has no column %d (it has %d entries)", s.construct, row,
                              column, static_cast<int64_t>(line.words.size())));
    }
    return line.words[column];
  };
  // The buffer with the entries at (row, column) replaced, all at once.
  auto set_entries = [&](const std::map<std::pair<int32_t, int32_t>, std::string>& changes,
                         int32_t required) {
    PatchBuffer& b = buffer(s.place);
    std::vector<TableLine> lines = table_lines(b.bytes());
    std::vector<const TableLine*> rows = table_rows(lines, required);
    std::vector<std::pair<std::pair<size_t, size_t>, const std::string*>> spans;
    for (const auto& [cell, value] : changes) {
      // Every cell is looked up before the first change, so a wrong row or column fails with the
      // buffer untouched.
      spans.emplace_back(table_entry(*table_row(rows, cell.first, required), cell.first, cell.second),
                         &value);
    }
    // Replacing from the end backwards keeps the remaining spans valid. With entries at 4 and at
    // 10, the one at 10 goes first, and its new length cannot move the one at 4.
    std::sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [span, value] : spans) {
      b.mutable_bytes().replace(span.first, span.second - span.first, *value);
    }
  };

  switch (id) {
    case Cmd::kReplaceTextually: {
      Pattern pattern = pattern_of(arg_text(0));
      const Text& replacement = s.exprs[1].text;
      std::optional<int32_t> length;
      if (present(2)) length = evaluate(s.exprs[2]);
      if (length && *length < 0) fail_at(s.place, format("%s: the length %d is negative", s.construct, *length));
      // Decided once for all matches. A replacement with nothing to substitute skips setting
      // MATCH0 to MATCH9, so those variables keep their former values; expand_template still gets
      // the match itself.
      const bool plain = replacement.kind == Text::Kind::kText && !replacement.expr &&
                         !may_substitute(replacement.text);
      replace_matches(pattern, [&](const std::string& text, const PatternMatch& m) {
        if (!plain) set_matches(text, m);
        std::string made = expand_template(plain ? replacement.text : this->text(replacement), text, m);
        // The length cuts or pads each replacement: "abc" becomes "ab" with 2, and gains two NUL
        // bytes with 5.
        if (length) made.resize(static_cast<size_t>(*length), '\0');
        return made;
      });
      return;
    }
    case Cmd::kReplace: {
      Pattern pattern = pattern_of(arg_text(0));
      Lse string = lse(s.exprs[1].text);
      if (present(2)) {
        string = Lse(Literal(LocalString{arg_text(1), "", arg_text(2), ""}));
      }
      // Without a match the string is not resolved at all. With one it is resolved once, before
      // the replacing, so all matches get the same number.
      if (!pattern.search(buffer(s.place).bytes())) return;
      const std::string number = text_of_integer(host_.resolve_string(string));
      replace_matches(pattern, [&](const std::string&, const PatternMatch&) { return number; });
      return;
    }
    case Cmd::kReplaceEvaluate: {
      // The replacements are made in the text as it was before the first
      // match: what the patches write into the buffer itself is replaced.
      Pattern pattern = pattern_of(arg_text(0));
      // The order matters: the body can read MATCH0 to MATCH9, and the replacement is evaluated
      // after the body and so sees the variables it set.
      replace_matches(pattern, [&](const std::string& text, const PatternMatch& m) {
        set_matches(text, m);
        run(s.bodies[0]);
        return value_text(s.exprs[1]);
      });
      return;
    }
    case Cmd::kCountRegexpInstances: {
      Pattern pattern = pattern_of(arg_text(0));
      const std::string& text = buffer(s.place).bytes();
      int32_t count = 0;
      size_t from = 0;
      PatternMatch m;
      // Steps past an empty match as replace_matches does, so the count equals the replacements
      // the same pattern would make: three for empty matches in "ab".
      while (from <= text.size() && pattern.search(text, from, &m)) {
        ++count;
        from = m.end > m.start ? m.end : m.end + 1;
      }
      set_target_integer(s.exprs[1], count);
      return;
    }
    case Cmd::kSpaces:
      set_target_text(s.exprs[0], std::string(arg_text(1).size(), ' '));
      return;
    case Cmd::kQuote:
      set_target_text(s.exprs[0], quoted_pattern(arg_text(1)));
      return;
    case Cmd::kAppendFile:
    case Cmd::kAppendFileEvaluate: {
      std::string contents = read_source(arg_text(0));
      if (id == Cmd::kAppendFileEvaluate) contents = substitute(contents, env_);
      buffer(s.place).mutable_bytes() += contents;
      return;
    }
    case Cmd::kInsertFile: {
      int32_t offset = evaluate(s.exprs[0]);
      PatchBuffer& b = buffer(s.place);
      // Zero bytes are asked for, so an offset equal to the size appends. The check must come
      // before the cast, which would make a negative offset huge.
      b.require(s.construct, offset, 0);
      std::string contents = read_source(arg_text(1));
      b.mutable_bytes().insert(static_cast<size_t>(offset), contents);
      return;
    }
    case Cmd::kRead2daEntry: {
      int32_t row = evaluate(s.exprs[0]);
      int32_t column = evaluate(s.exprs[1]);
      int32_t required = evaluate(s.exprs[2]);
      const std::string& text = buffer(s.place).bytes();
      auto [from, to] = table_entry(one_row(text, row, required), row, column);
      set_target_text(s.exprs[3], text.substr(from, to - from));
      return;
    }
    case Cmd::kRead2daEntriesNow: {
      const std::string array = name_of(s.exprs[0]);
      int32_t required = evaluate(s.exprs[1]);
      const std::string& text = buffer(s.place).bytes();
      std::vector<TableLine> lines = table_lines(text);
      std::vector<const TableLine*> rows = table_rows(lines, required);
      // Rows are numbered from 0 among those with enough entries, and column 0 is the first word
      // of the line. Two rows of three entries set six variables, and then the array's own name is
      // set to 2.
      for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r]->words.size(); ++c) {
          auto [from, to] = rows[r]->words[c];
          env_.set_text(array_entry_name(array, {text_of_integer(static_cast<int32_t>(r)),
                                                 text_of_integer(static_cast<int32_t>(c))}),
                        text.substr(from, to - from));
        }
      }
      env_.set_integer(array, static_cast<int32_t>(rows.size()));
      return;
    }
    case Cmd::kRead2daEntryFormer: {
      const std::string array = name_of(s.exprs[0]);
      int32_t row = evaluate(s.exprs[1]);
      int32_t column = evaluate(s.exprs[2]);
      // Reads the variable that READ_2DA_ENTRIES_NOW set and not the buffer, so that patch must
      // have run before with the same array name. The row number follows the `required` given
      // there, and later changes to the table do not show.
      const std::string entry = array_entry_name(array, {text_of_integer(row), text_of_integer(column)});
      const std::string* value = env_.text_of(entry);
      if (!value) {
        fail_at(s.place, format("%s: [%s] holds no entry at row %d, column %d", s.construct, array, row,
                                column));
      }
      set_target_text(s.exprs[3], *value);
      return;
    }
    case Cmd::kCount2daRows: {
      int32_t required = evaluate(s.exprs[0]);
      std::vector<TableLine> lines = table_lines(buffer(s.place).bytes());
      set_target_integer(s.exprs[1], static_cast<int32_t>(table_rows(lines, required).size()));
      return;
    }
    case Cmd::kCount2daCols: {
      size_t widest = 0;
      // All lines are measured, the first ones included, and a row's name counts as an entry. An
      // empty buffer gives 0.
      for (const TableLine& line : table_lines(buffer(s.place).bytes())) {
        widest = std::max(widest, line.words.size());
      }
      set_target_integer(s.exprs[0], static_cast<int32_t>(widest));
      return;
    }
    case Cmd::kSet2daEntry: {
      int32_t row = evaluate(s.exprs[0]);
      int32_t column = evaluate(s.exprs[1]);
      int32_t required = evaluate(s.exprs[2]);
      std::string value = arg_text(3);
      std::string& bytes = buffer(s.place).mutable_bytes();
      auto [from, to] = table_entry(one_row(bytes, row, required), row, column);
      // Just the word's bytes change and the blanks around it stay, so a value of another length
      // moves the rest of its line.
      bytes.replace(from, to - from, value);
      return;
    }
    case Cmd::kSet2daEntryLater: {
      const std::string array = name_of(s.exprs[0]);
      int32_t row = evaluate(s.exprs[1]);
      int32_t column = evaluate(s.exprs[2]);
      // The value is worked out now, but the row and column are not checked until
      // SET_2DA_ENTRIES_NOW looks them up.
      later_2da_entries_[array].push_back({row, column, arg_text(3)});
      return;
    }
    case Cmd::kSet2daEntriesNow: {
      const std::string array = name_of(s.exprs[0]);
      int32_t required = evaluate(s.exprs[1]);
      auto queued = later_2da_entries_.find(array);
      if (queued == later_2da_entries_.end()) return;
      std::vector<Later2daEntry> entries = std::move(queued->second);
      // The queue is emptied before the changes are made, so a second run for the same array finds
      // nothing and a failure does not leave them waiting.
      later_2da_entries_.erase(queued);
      std::map<std::pair<int32_t, int32_t>, std::string> changes;  // a later change of a cell wins
      for (Later2daEntry& e : entries) changes[{e.row, e.column}] = std::move(e.value);
      set_entries(changes, required);
      return;
    }
    case Cmd::kPrettyPrint2da: {
      PatchBuffer& b = buffer(s.place);
      b.mutable_bytes() = pretty_table(b.bytes());
      return;
    }
    case Cmd::kInsert2daRow:
    case Cmd::kRemove2daRow: {
      int32_t row = evaluate(s.exprs[0]);
      int32_t required = evaluate(s.exprs[1]);
      std::string& bytes = buffer(s.place).mutable_bytes();
      if (id == Cmd::kRemove2daRow) {
        TableLine line = one_row(bytes, row, required);
        // The line end goes with the row; erasing up to `end` would leave a blank line.
        bytes.erase(line.start, line.next - line.start);
        return;
      }
      const std::string end(line_end_of(bytes));
      std::string added = arg_text(2) + end;
      // The new row goes before the one that has this number now. Its own number of entries is not
      // compared with `required`.
      if (std::optional<TableLine> line = find_table_row(bytes, row, required)) {
        bytes.insert(line->start, added);
        return;
      }
      // One past the last row: a new last line.
      if (row < 0 || static_cast<size_t>(row) != table_rows(table_lines(bytes), required).size()) {
        one_row(bytes, row, required);
      }
      // A last line without a line end has to be closed first, or the new row would run on from
      // it.
      if (!bytes.empty() && bytes.back() != '\n') bytes += end;
      bytes += added;
      return;
    }
    case Cmd::kGetStrref:
      set_target_text(s.exprs[1], host_.string_text(evaluate(s.exprs[0])));
      return;
    case Cmd::kInnerPatchFile: {
      const std::string resource = arg_text(0);
      std::optional<std::string> bytes = host_.fetch_resource(resource);
      if (!bytes) fail_at(s.place, format("%s: the game has no resource [%s]", s.construct, resource));
      // The body patches the resource's bytes; the current buffer comes
      // back when it ends, also by a failure.
      PatchBuffer inner(std::move(*bytes));
      run_on(inner, s.bodies[0]);
      return;
    }
    case Cmd::kDecompileAndPatch:
    case Cmd::kDecompileDlgToD:
    case Cmd::kCompileDToDlg:
    case Cmd::kDecompileBcsToBaf:
    case Cmd::kCompileBafToBcs: {
      PatchBuffer& b = buffer(s.place);
      const std::string* source = env_.text_of("SOURCE_RES");
      const std::string name = source ? *source : std::string("buffer");
      // A conversion that fails is an error of the patch, at its place.
      auto convert = [&](std::string (InstallHost::*conversion)(const std::string&, std::string_view)) {
        PatchBuffer& target = buffer(s.place);
        try {
          // The conversion finishes before the assignment, so one that throws leaves the target's
          // bytes as they were.
          target.mutable_bytes() = (host_.*conversion)(name, target.bytes());
        } catch (const Failure& failure) {
          fail_at(s.place, format("%s: %s", s.construct, failure.message()));
        }
      };
      // rfind from position 0 can match just at the start, which makes it a prefix test.
      auto is_dialogue = [](std::string_view bytes) { return bytes.rfind("DLG V1.0", 0) == 0; };
      auto is_script = [](std::string_view bytes) {
        return bytes.rfind("SC\n", 0) == 0 || bytes.rfind("SC\r\n", 0) == 0;
      };
      if (id == Cmd::kDecompileDlgToD) {
        convert(&InstallHost::decompile_dialogue);
      } else if (id == Cmd::kCompileDToDlg) {
        convert(&InstallHost::compile_dialogue);
      } else if (id == Cmd::kDecompileBcsToBaf) {
        convert(&InstallHost::decompile_script);
      } else if (id == Cmd::kCompileBafToBcs) {
        convert(&InstallHost::compile_script);
      } else if (is_dialogue(b.bytes())) {
        // The kind is settled from the bytes before the body runs, so the body has to leave D text
        // that compiles again; the same holds for BAF below.
        convert(&InstallHost::decompile_dialogue);
        run(s.bodies[0]);
        convert(&InstallHost::compile_dialogue);
      } else if (is_script(b.bytes())) {
        convert(&InstallHost::decompile_script);
        run(s.bodies[0]);
        convert(&InstallHost::compile_script);
      } else {
        fail_at(s.place, format("%s: [%s] is neither a dialogue (DLG) nor a compiled script (BCS)",
                                s.construct, name));
      }
      return;
    }
    case Cmd::kReplaceBcsBlock: {
      // Each block is a compiled script or BAF source (compiled first),
      // substituted first with EVALUATE_BUFFER.
      auto block = [&](size_t i) {
        const std::string file = arg_text(i);
        std::string contents = read_source(file);
        if (s.options & kEvaluateBufferOption) contents = substitute(contents, env_);
        if (file.size() >= 4 && latin1_upper(file.substr(file.size() - 4)) == ".BAF") {
          contents = host_.compile_script(file, contents);
        }
        std::optional<std::string_view> body = script_body_of(contents);
        if (!body) fail_at(s.place, format("%s: [%s] is not a compiled script", s.construct, file));
        return std::string(*body);
      };
      const std::string old_body = block(0);
      const std::string new_body = block(1);
      std::string& bytes = buffer(s.place).mutable_bytes();
      // An empty old body would be found at every place without moving `at` forward, and the loop
      // below would not end. A block that is not found is a warning, and the patch list goes on.
      if (old_body.empty() || bytes.find(old_body) == std::string::npos) {
        to_console_and_log("WARNING: cannot find block matching [%s]\n", arg_text(0));
        return;
      }
      std::string out;
      size_t at = 0;
      // The search goes on behind the old block in the unchanged bytes, so a new body that
      // contains the old one is not replaced again.
      for (size_t found; (found = bytes.find(old_body, at)) != std::string::npos; at = found + old_body.size()) {
        out.append(bytes, at, found - at);
        out += new_body;
      }
      out.append(bytes, at, std::string::npos);
      bytes = std::move(out);
      return;
    }
    case Cmd::kReplaceTriggerText:
    case Cmd::kReplaceActionText: {
      // The D action of the same name, run on the game's dialogue; the
      // dialogue it gives goes into the override directory.
      std::string dialogue = latin1_upper(arg_text(0));
      // foo.dlg and FOO both become FOO here, as the extension is added again for the file name.
      if (dialogue.size() > 4 && dialogue.compare(dialogue.size() - 4, 4, ".DLG") == 0) {
        dialogue.resize(dialogue.size() - 4);
      }
      std::string d = s.construct;
      for (size_t i = 0; i < 3; ++i) {
        // The texts choose their delimiters separately, giving a line such as REPLACE_TRIGGER_TEXT
        // ~FOO~ ~old~ "a~b".
        std::optional<std::string> written = d_string(i == 0 ? dialogue : arg_text(i));
        if (!written) fail_at(s.place, format("%s: a text holds ~, \" and ~~~~~", s.construct));
        d += " " + *written;
      }
      std::string bytes;
      try {
        bytes = host_.compile_dialogue(dialogue, d + "\n");
      } catch (const Failure& failure) {
        fail_at(s.place, format("%s: %s", s.construct, failure.message()));
      }
      // Written after compiling has succeeded, so a failure leaves no new file. The current buffer
      // takes no part in this.
      host_.write_file("override/" + dialogue + ".DLG", bytes);
      return;
    }
    case Cmd::kDecompressReplaceFile:
    case Cmd::kCompressReplaceFile:
      return zlib_patch(s);
    default:
      // lower_text_patch copies the command id unchecked, so an id without a case shows up here,
      // when the statement runs.
      not_supported(s.place, s.construct);
  }
}

}  // namespace ir
}  // namespace ulvas::tp2
