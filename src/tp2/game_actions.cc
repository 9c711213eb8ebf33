#include "tp2/game_actions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "tp2/interpreter.h"
#include "tp2/value.h"

namespace ulvas::tp2 {

// The host operations that only the installer's host offers.
int32_t InstallHost::string_count() { fail("the string table: not here"); }
std::string InstallHost::female_string_sound(int32_t reference) { return string_sound(reference); }
std::string InstallHost::older_variable(const std::string&) { return {}; }
std::optional<std::string> InstallHost::uninstall_component(const std::string& tp2, int32_t) {
  fail("UNINSTALL [" + tp2 + "]: not here");
}

bool lower_game_action(const Command& c, ir::Statement& out, const GameDataLowering& lowering,
                       const std::function<ir::Block(const Block&, bool)>& block) {
  const List<Arg>& a = c.args;
  auto text = [&](const Arg& arg) { return arg.value ? lowering.text(*arg.value) : ir::Text{}; };
  auto as_game_action = [&] {
    out.kind = ir::Statement::Kind::kGameAction;
    out.command = static_cast<uint16_t>(c.id);
    return true;
  };
  switch (c.id) {
    case Cmd::kUninstall:
    case Cmd::kAddSchool:
    case Cmd::kAddSectype:
      out.texts = {text(a[0]), text(a[1])};
      return as_game_action();
    case Cmd::kCopyKit:
      out.texts = {text(a[0]), text(a[1])};
      for (const List<Arg>& pair : a[2].groups) {
        out.texts.push_back(text(pair[0]));
        out.texts.push_back(text(pair[1]));
      }
      return as_game_action();
    case Cmd::kAppendCol:
      // Without a count the column goes to every line, as today's
      // installer appends it.
      if (a.size() < 3 || !a[2].present()) return false;
      out.texts = {text(a[0]), text(a[1])};
      out.exprs.push_back(lowering.expr(*a[2].value));
      for (const OptionArg& o : c.options) {
        out.conditions.emplace_back(o.id == Cmd::kIf, text(o.args[0]));
      }
      return as_game_action();
    case Cmd::kAlterTlk:
      out.bodies.push_back(block(a[0].block, true));
      return as_game_action();
    case Cmd::kAlterTlkRange:
      out.exprs.push_back(lowering.expr(*a[0].value));
      out.exprs.push_back(lowering.expr(*a[1].value));
      out.bodies.push_back(block(a[2].block, true));
      return as_game_action();
    case Cmd::kAlterTlkList:
      for (const ExprPtr& v : a[0].values) out.texts.push_back(lowering.text(*v));
      out.bodies.push_back(block(a[1].block, true));
      return as_game_action();
    default:
      return false;
  }
}

namespace ir {
namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The lines of a table, cut at every run of line ends (empty lines go).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_line_end(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The words of a line, cut at every run of spaces and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool same_name(std::string_view a, std::string_view b) { return latin1_upper(a) == latin1_upper(b); }

// A table's first row of data: after the signature, the default value and
// the column names.
constexpr size_t kFirstRow = 3;

}  // namespace

// The run of one of these actions, a friend of the interpreter: its texts,
// values, variables, patch buffer and host.
class GameActionRun {
 public:
  GameActionRun(Interpreter& in, const Statement& s) : in_(in), s_(s), host_(in.host_) {}

  void run() {
    switch (static_cast<Cmd>(s_.command)) {
      case Cmd::kUninstall: return uninstall();
      case Cmd::kCopyKit: return copy_kit();
      case Cmd::kAddSchool: return add_numbered_row("MSCHOOL.2DA", "school");
      case Cmd::kAddSectype: return add_numbered_row("MSECTYPE.2DA", "secondary type");
      case Cmd::kAppendCol: return append_col();
      case Cmd::kAlterTlk: return alter_tlk(0, host_.string_count() - 1);
      case Cmd::kAlterTlkRange: {
        const int32_t first = in_.evaluate(s_.exprs[0]);
        const int32_t last = in_.evaluate(s_.exprs[1]);
        if (last < first) error(format("%d is below %d", last, first));
        return alter_tlk(first, last);
      }
      case Cmd::kAlterTlkList: return alter_tlk_list();
      default: not_supported(s_.place, s_.construct);
    }
  }

 private:
  std::string text(size_t i) { return in_.text(s_.texts[i]); }
  [[noreturn]] void error(const std::string& message) {
    fail_at(s_.place, s_.construct + ": " + message);
  }
  std::optional<std::string> table(const std::string& name) { return host_.fetch_resource(name); }

  void uninstall() {
    std::string tp2 = text(0);
    std::string number_text = text(1);
    std::optional<int32_t> number = integer_of_text(number_text);
    if (!number) error(format("[%s] is not a component number", number_text));
    if (std::optional<std::string> refused = host_.uninstall_component(tp2, *number)) error(*refused);
  }

  // The number a new row of a numbered table takes: one past the number
  // of the last line that starts with a digit (the signature line never
  // counts), as ADD_KIT numbers the rows of KITLIST.2DA.
  int32_t next_row_number(const std::string& name, std::string_view bytes) {
    std::vector<std::string_view> lines = lines_of(bytes);
    for (size_t i = lines.size(); i-- > 1;) {
      if (lines[i][0] < '0' || lines[i][0] > '9') continue;
      if (std::optional<int32_t> n = integer_of_text(std::string(words_of(lines[i])[0]))) {
        if (*n == INT32_MAX) error(format("no line number follows %d in %s", *n, name));
        return *n + 1;
      }
      break;
    }
    error(format("cannot find line numbers in %s", name));
  }

  // COPY_KIT: a new kit made of an existing one's rows. Its row of each
  // kit table is appended again under the new kit's name (a table without
  // a row of the old kit gets none), its columns of WEAPPROF.2DA and
  // 25STWEAP.2DA are copied into a new column, and its line of KITLIST.2DA
  // is copied with the new row number, name and proficiency column, its
  // texts and ability file shared. A (table row) pair gives the new kit's
  // row of that table as written instead (for KITLIST.2DA: the words after
  // the row number, which the number is put in front of), or adds a row to
  // a table of the mod's choosing. The kit's name is then set to its row
  // number, as ADD_KIT sets it. Every number is taken before any table
  // changes; every table is written through the transaction.
  void copy_kit() {
    const std::string old_kit = text(0);
    const std::string kit = text(1);
    std::vector<std::pair<std::string, std::string>> given;
    for (size_t i = 2; i + 1 < s_.texts.size(); i += 2) given.emplace_back(latin1_upper(text(i)), text(i + 1));
    auto given_row = [&](const std::string& file) -> const std::string* {
      for (const auto& [table_name, row] : given) {
        if (table_name == file) return &row;
      }
      return nullptr;
    };
    if (!in_.silent_) to_console_and_log("Adding %s Kit (a copy of %s) ...\n", kit, old_kit);

    std::optional<std::string> kitlist = table("KITLIST.2DA");
    if (!kitlist) error("the game has no KITLIST.2DA");
    std::vector<std::string_view> old_line;
    for (std::string_view line : lines_of(*kitlist)) {
      std::vector<std::string_view> words = words_of(line);
      if (words.size() >= 7 && same_name(words[1], old_kit)) old_line = std::move(words);
    }
    if (old_line.empty()) error(format("the kit [%s] is not in KITLIST.2DA", old_kit));
    std::optional<int32_t> old_column = integer_of_text(std::string(old_line[6]));
    if (!old_column || *old_column < 0) {
      error(format("the kit [%s] has no proficiency column in KITLIST.2DA", old_kit));
    }
    const int32_t row = next_row_number("KITLIST.2DA", *kitlist);
    std::optional<std::string> weapprof = table("WEAPPROF.2DA");
    if (!weapprof) error("the game has no WEAPPROF.2DA");
    std::vector<std::string_view> weapprof_lines = lines_of(*weapprof);
    if (weapprof_lines.size() < 6) error("cannot find col numbers in WEAPPROF.2DA");
    const int32_t column = static_cast<int32_t>(words_of(weapprof_lines[5]).size()) - 1;

    // The old kit's value of each row of a column table (word `*old_column`
    // + 1 of each row), with the new kit's name over the column; none when
    // a row lacks it.
    auto copied_column = [&](const std::vector<std::string_view>& lines)
        -> std::optional<std::vector<std::string>> {
      if (lines.size() < kFirstRow) return std::nullopt;
      std::vector<std::string> values{"", "", kit};
      for (size_t i = kFirstRow; i < lines.size(); ++i) {
        std::vector<std::string_view> words = words_of(lines[i]);
        if (words.size() <= static_cast<size_t>(*old_column) + 1) return std::nullopt;
        values.emplace_back(words[static_cast<size_t>(*old_column) + 1]);
      }
      return values;
    };
    std::optional<std::vector<std::string>> proficiencies = copied_column(weapprof_lines);
    if (!proficiencies) error(format("the kit [%s] has no column in WEAPPROF.2DA", old_kit));

    std::vector<Tp2Action> actions;
    std::vector<std::string> done;
    auto append = [&](const std::string& file, std::string line) {
      actions.push_back(Tp2Action::Append{file, std::move(line), {}});
      done.push_back(file);
    };
    // The old kit's row of a kit table, under the new name.
    auto copy_row = [&](const std::string& file) {
      if (const std::string* row_text = given_row(file)) return append(file, *row_text);
      std::optional<std::string> bytes = table(file);
      if (!bytes) return;
      for (std::string_view line : lines_of(*bytes)) {
        std::vector<std::string_view> words = words_of(line);
        if (words.empty() || !same_name(words[0], old_kit)) continue;
        size_t rest = static_cast<size_t>(words[0].data() + words[0].size() - line.data());
        return append(file, kit + std::string(line.substr(rest)));
      }
    };
    for (const char* file : {"CLASWEAP.2DA", "ABCLASRQ.2DA", "ABDCDSRQ.2DA", "ABDCSCRQ.2DA",
                             "ALIGNMNT.2DA"}) {
      copy_row(file);
    }
    actions.push_back(Tp2Action::AppendCol{"WEAPPROF.2DA", std::move(*proficiencies), {}});
    std::string kitlist_line = format("%d  ", row);
    if (const std::string* row_text = given_row("KITLIST.2DA")) {
      kitlist_line += *row_text;
    } else {
      kitlist_line += kit;
      for (size_t i = 2; i < old_line.size(); ++i) {
        kitlist_line += " ";
        kitlist_line += i == 6 ? text_of_integer(column) : std::string(old_line[i]);
      }
    }
    append("KITLIST.2DA", kitlist_line);
    copy_row("LUABBR.2DA");
    if (std::optional<std::string> stweap = table("25STWEAP.2DA")) {
      if (std::optional<std::vector<std::string>> values = copied_column(lines_of(*stweap))) {
        actions.push_back(Tp2Action::SetCol{"25STWEAP.2DA", std::move(*values), column + 1});
      }
    }
    copy_row("ABCLSMOD.2DA");
    copy_row("DUALCLAS.2DA");
    for (const auto& [file, row_text] : given) {
      if (std::find(done.begin(), done.end(), file) == done.end()) append(file, row_text);
    }

    for (const Tp2Action& action : actions) host_.run_older_action(action);
    in_.env_.set_integer(kit, row);
    if (!in_.silent_) to_console_and_log("Added %s Kit\n", kit);
  }

  // ADD_SCHOOL and ADD_SECTYPE: a row "NAME strref" at the end of the
  // game's table of spell schools (or secondary types), whose rows are
  // numbered by their position from 0; the name is set to the row's
  // number. A name the table already has keeps its number and nothing is
  // written (the action run again). Spells hold the number in one byte.
  void add_numbered_row(const std::string& file, const char* what) {
    const std::string name = text(0);
    std::optional<std::string> bytes = table(file);
    if (!bytes) error("the game has no " + file);
    std::vector<std::string_view> lines = lines_of(*bytes);
    if (lines.size() < kFirstRow) error(format("[%s] has no rows", file));
    std::optional<int32_t> number;
    for (size_t i = kFirstRow; i < lines.size() && !number; ++i) {
      std::vector<std::string_view> words = words_of(lines[i]);
      if (!words.empty() && same_name(words[0], name)) number = static_cast<int32_t>(i - kFirstRow);
    }
    if (!number) {
      number = static_cast<int32_t>(lines.size() - kFirstRow);
      if (*number > 255) error(format("no free %s number: [%s] has 256 rows", what, file));
      int32_t reference = host_.resolve_string(in_.lse(s_.texts[1]));
      host_.run_older_action(Tp2Action::Append{file, format("%s %d", name, reference), {}});
    }
    in_.env_.set_integer(name, *number);
    to_log_only("Added %s [%s] as %d\n", what, name, *number);
  }

  // APPEND_COL with a column count: the values go, in order, to the lines
  // with at least that many entries (the required columns of the 2DA
  // patches), so that a count above the signature's two words leaves the
  // signature and the default value as they are. Lines end in CR LF.
  void append_col() {
    const std::string file = text(0);
    const int32_t required = in_.evaluate(s_.exprs[0]);
    const std::string value_text = text(1);
    std::vector<std::string> values;
    for (std::string_view word : words_of(value_text)) values.emplace_back(word);
    if (!in_.silent_) to_console_and_log("Appending game text column-wise ...\n");
    std::optional<std::string> current = table(file);
    if (!current || current->empty()) {
      to_log_or_console("[%s]: empty or does not exist\n", file);
      return;
    }
    for (const auto& [wanted, condition] : s_.conditions) {
      std::string needle = in_.text(condition);
      if ((current->find(needle) != std::string::npos) != wanted) {
        to_log_only("Not appending cols to [%s] because it %s [%s]\n", file,
                    wanted ? "does NOT contain" : "DOES contain", needle);
        return;
      }
    }
    std::vector<std::string_view> lines = lines_of(*current);
    auto counted = [&](std::string_view line) {
      return static_cast<int64_t>(words_of(line).size()) >= required;
    };
    const size_t lines_counted = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), counted));
    if (lines_counted != values.size()) {
      error(format("there are %d lines of at least %d entries in %s but %d things to append",
                   static_cast<int64_t>(lines_counted), required, file,
                   static_cast<int64_t>(values.size())));
    }
    std::string out;
    size_t next = 0;
    for (std::string_view line : lines) {
      out += line;
      if (counted(line)) out += " " + values[next++];
      out += "\r\n";
    }
    host_.write_file("override/" + file, out);
    to_log_or_console("Appended text to [%s] column-wise\n", file);
  }

  // ALTER_TLK, ALTER_TLK_RANGE, ALTER_TLK_LIST: the patches run on the
  // text of each string (the female text too, on its own, when it differs);
  // a string whose text they change is set as STRING_SET sets it (its
  // sounds kept), backed up and put back when the component goes.
  // The strings `first` to `last` (none when the table is empty).
  void alter_tlk(int32_t first, int32_t last) {
    if (last < first) return;
    const int32_t count = host_.string_count();
    if (first < 0 || last >= count) {
      error(format("the strings %d to %d are not all in the table of %d strings", first, last, count));
    }
    for (int32_t n = first; n <= last; ++n) alter_string(n);
  }

  // Without a list, every string.
  void alter_tlk_list() {
    if (s_.texts.empty()) return alter_tlk(0, host_.string_count() - 1);
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < s_.texts.size(); ++i) {
      std::string item = text(i);
      if (std::optional<int32_t> n = integer_of_text(item)) {
        numbers.push_back(*n);
        continue;
      }
      // An array: its values, in the order of its keys.
      const auto& keys = in_.env_.keys_of(item);
      if (keys.empty()) error(format("[%s] is neither a string number nor an array", item));
      for (const std::vector<std::string>& key : keys) {
        const std::string* value = in_.env_.text_of(array_entry_name(item, key));
        std::optional<int32_t> n = value ? integer_of_text(*value) : std::nullopt;
        if (!n) error(format("$%s(%s) is not a string number", item, key.empty() ? "" : key[0]));
        numbers.push_back(*n);
      }
    }
    for (int32_t n : numbers) alter_tlk(n, n);
  }

  std::string patched(std::string text) {
    PatchBuffer buffer(std::move(text));
    in_.run_on(buffer, s_.bodies[0]);
    return buffer.take();
  }

  void alter_string(int32_t n) {
    const std::string male = host_.string_text(n);
    const std::string female = host_.female_string_text(n);
    std::string new_male = patched(male);
    std::string new_female = female == male ? new_male : patched(female);
    if (new_male == male && new_female == female) return;
    host_.run_older_action(Tp2Action::StringSet{
        text_of_integer(n), Lse(Literal(LocalString{new_male, host_.string_sound(n), new_female,
                                                    host_.female_string_sound(n)}))});
  }

  Interpreter& in_;
  const Statement& s_;
  InstallHost& host_;
};

void GameActions::run(Interpreter& in, const Statement& s) { GameActionRun(in, s).run(); }

}  // namespace ir
}  // namespace ulvas::tp2
