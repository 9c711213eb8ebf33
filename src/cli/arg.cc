/*
 * Turns the command line into run settings through a table of option entries. Each entry pairs a
 * key with a kind and a callback; make_option_table binds the callbacks to one RunSettings, and
 * parse_command_line walks the arguments, finds the entry for each option and calls its callback
 * at once, left to right. The same table drives the usage text, so its order is also the order of
 * the help. Errors and help requests leave by throwing ProgramExit after that text. Text output
 * files are queued while parsing and opened by a separate call to open_text_outputs.
 */
#include "cli/arg.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/util.h"
#include "game/load.h"
#include "script/dlexer.h"

namespace ulvas {

// The factories fill in the callback that belongs to the kind and leave the others unset, so the
// parser has to choose the callback by kind.
OptionSpec OptionSpec::action(std::string key, std::function<void()> act, std::string help) {
  OptionSpec option;
  option.key = std::move(key);
  option.kind = OptionKind::kAction;
  option.act = std::move(act);
  option.help = std::move(help);
  return option;
}

// The callback receives the new state as its argument, which lets flag_off share the same member
// and differ by kind alone.
OptionSpec OptionSpec::flag_on(std::string key, std::function<void(bool)> set, std::string help) {
  OptionSpec option;
  option.key = std::move(key);
  option.kind = OptionKind::kFlagOn;
  option.set_flag = std::move(set);
  option.help = std::move(help);
  return option;
}

OptionSpec OptionSpec::flag_on(std::string key, bool& flag, std::string help) {
  // Captures the caller's variable by reference, not its value, so the variable must outlive the
  // entry.
  return flag_on(std::move(key), [&flag](bool on) { flag = on; }, std::move(help));
}

OptionSpec OptionSpec::flag_off(std::string key, std::function<void(bool)> set, std::string help) {
  // Built as an on-flag and then given the other kind: the parser passes false for kFlagOff, so a
  // setting that starts true is switched off by the same kind of setter.
  OptionSpec option = flag_on(std::move(key), std::move(set), std::move(help));
  option.kind = OptionKind::kFlagOff;
  return option;
}

OptionSpec OptionSpec::flag_off(std::string key, bool& flag, std::string help) {
  return flag_off(std::move(key), [&flag](bool on) { flag = on; }, std::move(help));
}

OptionSpec OptionSpec::text(std::string key, std::function<void(const std::string&)> take,
                            std::string help) {
  OptionSpec option;
  option.key = std::move(key);
  option.kind = OptionKind::kText;
  option.take_text = std::move(take);
  option.help = std::move(help);
  return option;
}

// The callback gets a number already converted; text that is no integer is reported by the parser
// and does not reach it.
OptionSpec OptionSpec::integer(std::string key, std::function<void(int32_t)> take,
                               std::string help) {
  OptionSpec option;
  option.key = std::move(key);
  option.kind = OptionKind::kInteger;
  option.take_integer = std::move(take);
  option.help = std::move(help);
  return option;
}

OptionSpec OptionSpec::decimal(std::string key, std::function<void(double)> take,
                               std::string help) {
  OptionSpec option;
  option.key = std::move(key);
  option.kind = OptionKind::kDecimal;
  option.take_decimal = std::move(take);
  option.help = std::move(help);
  return option;
}

OptionSpec OptionSpec::rest(std::string key, std::function<void(const std::string&)> take,
                            std::string help) {
  // Shares take_text with the text kind, but the parser calls it once per remaining argument. With
  // no arguments left it is not called at all.
  OptionSpec option = text(std::move(key), std::move(take), std::move(help));
  option.kind = OptionKind::kRest;
  return option;
}

OptionSpec OptionSpec::optional_word(std::string key, std::string word,
                                     std::function<void(const std::string&)> take,
                                     std::string help) {
  // The callback runs in both cases: with the next argument when it equals `word` ignoring case,
  // otherwise with an empty string. That is how --dot tells "svg" from no word.
  OptionSpec option = text(std::move(key), std::move(take), std::move(help));
  option.kind = OptionKind::kOptionalWord;
  option.word = std::move(word);
  return option;
}

// Callable on a temporary only, so it can be chained onto a factory call inside the table; the
// entry is moved out, callbacks included. The mark affects where the help shows the option, not
// how it is parsed.
OptionSpec OptionSpec::in_further_section() && {
  further = true;
  return std::move(*this);
}

const std::string& terminal_type() {
  // Read once, on the first call; later changes to the environment are not seen, and the returned
  // reference stays valid.
  static const std::string term = [] {
    const char* value = std::getenv("TERM");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    return std::string(value ? value : "");
  }();
  return term;
}

HelpConsole HelpConsole::standard() {
  HelpConsole console;
  console.write_error = [](std::string_view text) {
    // After the buffered messages before it.
    flush_all_output();
    // Written by length, since a string_view need not end in a zero byte.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  console.read_line = [] {
    // Makes the prompt and any earlier messages visible before the program waits for input.
    flush_all_output();
    return read_console_line();
  };
  // The qualified name is needed: inside this member function the plain name would find the data
  // member instead of the free function.
  console.terminal_type = ulvas::terminal_type();
  return console;
}

// Ends with the heading of the first option group, because show_usage prints the table's entries
// directly below it.
std::string usage_message() {
  return format(
      "\t\tUlvas (verison %s: \"%s\")\n\nusage: Ulvas [options] D,DLG,TRA,TP,TP2-files\n\n"
      "General Input Options:\n",
      version_number, version_nickname);
}

// Prints the ordinary entries first, then the built-in help lines, then the entries marked as
// further. Everything goes through the console object, so a caller can supply its own output and
// input.
void show_usage(const OptionTable& table, std::string_view usage, const HelpConsole& console) {
  console.write_error(usage);
  console.write_error("\n");
  // Pausing is turned off for a TERM of exactly "xterm"; any other value, the empty one included,
  // gets the prompts.
  bool pager = console.terminal_type != "xterm";
  int printed = 0;
  auto show_entry = [&](const OptionSpec& option) {
    ++printed;
    // The prompt comes before the entry that exceeds the page, and that entry is not counted on
    // the new page. Entries 1 to 10 appear, the prompt precedes entry 11, and the next one
    // precedes entry 22. The count runs on into the further section.
    if (printed > 10 && pager) {
      console.write_error("\n\t\tPress Enter For More Options\n");
      console.read_line();
      printed = 0;
    }
    console.write_error(format("  %s %s\n", option.key, option.help));
  };
  // The built-in help lines are left out for keys the table defines itself, matching the parser,
  // which looks in the table before it falls back to its own help.
  bool has_short_help = false;
  bool has_long_help = false;
  bool has_further = false;
  for (const OptionSpec& option : table) {
    has_short_help = has_short_help || option.key == "-help";
    has_long_help = has_long_help || option.key == "--help";
    has_further = has_further || option.further;
    if (!option.further) show_entry(option);
  }
  if (!has_short_help) console.write_error("  -help\t\tdisplay this list of options\n");
  if (!has_long_help) console.write_error("  --help\tdisplay this list of options\n");
  if (!has_further) return;
  console.write_error("\nFurther Options:\n\n");
  for (const OptionSpec& option : table) {
    if (option.further) show_entry(option);
  }
}

// Leaves *value untouched on failure, so the result must be checked before the number is used.
bool option_integer(std::string_view text, int32_t* value) {
  std::optional<int32_t> converted = integer_text_value(text);
  if (!converted) return false;
  *value = *converted;
  return true;
}

namespace {

// A conversion failure of an option argument: "wrong argument".
struct WrongArgument {
  // Completes the phrase "expects ..." in the error message, so it carries its article: "an
  // integer".
  std::string expected;
};

bool decimal_value(const std::string& text, double* value) {
  // Needed because strtod consumes nothing from an empty string, so the end check below would pass
  // and yield 0.
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "1.5" is accepted, while "1.5x" stops at the x and is
  // refused.
  if (end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

// Ends start-up after a command-line error or a help request.
[[noreturn]] void command_line_exit(const std::string& message, int code, const OptionTable& table,
                                    std::string_view usage, const HelpConsole& console) {
  // A help request passes an empty message and gets the usage text alone. The message precedes the
  // usage, which may pause for Enter before the exit is thrown.
  if (!message.empty()) console.write_error(message);
  show_usage(table, usage, console);
  throw ProgramExit{code};
}

}  // namespace

void parse_command_line(const std::vector<std::string>& args, const OptionTable& table,
                        const std::function<void(const std::string&)>& non_option,
                        std::string_view usage, const HelpConsole& console) {
  // The name appears in error messages only. The fallback avoids reading args[0] from an empty
  // list, for which the loop below does not run.
  const std::string program = args.empty() ? "(?)" : args[0];
  size_t index = 0;
  // Incrementing first skips the program name. Options that take arguments advance the same index,
  // so the loop resumes after what they consumed.
  while (++index < args.size()) {
    const std::string& arg = args[index];
    // The empty test protects arg[0] and sends an empty argument to non_option. A lone "-" counts
    // as an option. The call happens at once, so options to the left have taken effect by then and
    // those to the right have not.
    if (arg.empty() || arg[0] != '-') {
      non_option(arg);
      continue;
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& candidate : table) {
      // Keys match exactly, case included, and the first match wins. The entries with an empty
      // key, which serve as headings in the help, cannot match because arg starts with '-' here.
      if (candidate.key == arg) {
        option = &candidate;
        break;
      }
    }
    if (option == nullptr) {
      // Reached only when the table has no such key. Help ends with code 0, command-line errors
      // with 2.
      if (arg == "-help" || arg == "--help") command_line_exit("", 0, table, usage, console);
      command_line_exit(format("%s: unknown option `%s'.\n", program, arg), 2, table, usage,
                        console);
    }
    // Lets a callback reject its input by throwing CommandLineError, which becomes a usage error
    // below. The non_option call stands outside this block, so its exceptions pass through
    // unchanged.
    try {
      switch (option->kind) {
        case OptionKind::kAction: option->act(); break;
        case OptionKind::kFlagOn: option->set_flag(true); break;
        case OptionKind::kFlagOff: option->set_flag(false); break;
        case OptionKind::kText:
        case OptionKind::kInteger:
        case OptionKind::kDecimal: {
          // Checked before the index moves, so an option at the very end is reported instead of
          // reading past the list.
          if (index + 1 >= args.size()) {
            command_line_exit(format("%s: option `%s' needs an argument.\n", program, arg), 2,
                              table, usage, console);
          }
          // Taken as it stands, even with a leading '-': "--traify# -5" passes -5 and does not
          // look for an option named -5.
          const std::string& value = args[++index];
          try {
            if (option->kind == OptionKind::kText) {
              option->take_text(value);
            } else if (option->kind == OptionKind::kInteger) {
              int32_t number = 0;
              // Thrown to the handler just below, which still has the value and the option name
              // for the message.
              if (!option_integer(value, &number)) throw WrongArgument{"an integer"};
              option->take_integer(number);
            } else {
              double number = 0.0;
              if (!decimal_value(value, &number)) throw WrongArgument{"a float"};
              option->take_decimal(number);
            }
          } catch (const WrongArgument& wrong) {
            command_line_exit(format("%s: wrong argument `%s'; option `%s' expects %s.\n",
                                     program, value, arg, wrong.expected),
                              2, table, usage, console);
          }
          break;
        }
        case OptionKind::kRest:
          while (index + 1 < args.size()) option->take_text(args[++index]);
          break;
        case OptionKind::kOptionalWord:
          // The bounds test must come first. The next argument is consumed only on a match: in
          // "--dot a.d", a.d stays in place and is handled by the next turn of the loop.
          if (index + 1 < args.size() && latin1_upper(args[index + 1]) == latin1_upper(option->word)) {
            option->take_text(args[++index]);
          } else {
            option->take_text("");
          }
          break;
      }
    } catch (const CommandLineError& error) {
      // The format adds the program name and the final period, so the error's message should carry
      // neither.
      command_line_exit(format("%s: %s.\n", program, error.message()), 2, table, usage, console);
    }
  }
}

// Opens the queued files in command-line order. Each becomes the current text output in turn, so
// the last one receives the text, while the earlier ones are also created or truncated according
// to their mode.
void open_text_outputs(RunSettings& settings) {
  for (const RunSettings::TextOutputRequest& request : settings.text_output_requests) {
    FileInfo info;
    // Must be asked before the open, which may create the file; afterwards a new file could not be
    // told from an old one. Existing files keep their permissions.
    bool existed = file_info(request.path, &info);
    File file = File::open(request.path, request.mode);
    if (!existed) {
      // umask can be read only by setting it, so the old mask is put back at once. It applies to
      // the whole process.
      mode_t mask = umask(0);
      umask(mask);
      try {
        // Applies the mask by hand, since changing a mode ignores it: with a mask of 022, 0777
        // becomes 0755 and 0666 becomes 0644.
        change_mode(request.path, request.new_mode & ~static_cast<unsigned>(mask));
      } catch (const Failure&) {
        // The bits are a courtesy where the file system keeps them.
      }
    }
    // Taken before the move below empties `file`. The list then owns the open file, so it must
    // live as long as text_output is used.
    settings.text_output = file.get();
    settings.text_output_files.push_back(std::move(file));
  }
  // Keeps a second call from opening the same files again, which would truncate those in mode "w".
  settings.text_output_requests.clear();
}

namespace {

// The numbers of --components and --remove-components: "N,N,...".
std::vector<int32_t> component_numbers(const std::string& list) {
  std::vector<int32_t> numbers;
  size_t start = 0;
  // The comparison includes the end, so the piece after a final comma is handled too: "4," yields
  // "4" and then an empty piece, and an empty list yields one empty piece. The last piece puts
  // start at size + 1, which ends the loop.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    numbers.push_back(parse_integer_text(std::string_view(list).substr(start, comma - start)));
    start = comma + 1;
  }
  return numbers;
}

}  // namespace

// The callbacks hold references into `s`, so the settings must stay in place for as long as the
// table is used. To add an option, add an entry here; parser and help both pick it up.
OptionTable make_option_table(RunSettings& s, std::function<void()> auto_setup) {
  using O = OptionSpec;
  // For options where the last use wins. The optional stays empty when the option is not given,
  // which differs from being given an empty string.
  auto set = [](std::optional<std::string>& field) {
    return [&field](const std::string& value) { field = value; };
  };
  // For cumulative options whose list is kept newest first: "--strfind a --strfind b" leaves b
  // before a. Options using push_back keep command-line order instead.
  auto front = [](std::deque<std::string>& list) {
    return [&list](const std::string& value) { list.push_front(value); };
  };
  // Fills the callback of the heading entries, whose empty key keeps the parser from reaching
  // them.
  auto nothing = [] {};
  // A reference, not a copy: the flag entries below bind to its fields and must change the
  // settings themselves.
  EmitSettings& emit = s.emit;
  // Order matters for the help. Some group headings are separate entries, others are the tail of
  // the preceding group's last help text, so an option added after such an entry appears under the
  // next heading.
  return {
      O::text("--game",
              [&s](const std::string& dir) {
                s.game.add_game_dir_candidate(dir);
                // Records that the option was used, whichever directory was given.
                s.game_named = true;
              },
              "X\tset main game directory to X"),
      O::flag_on("--nogame", s.no_game, "\tdo not load any default game files"),
      O::text("--search", [&s](const std::string& dir) { s.game.add_search_dir(dir); },
              "X\tlook in X for input files (cumulative)"),
      O::text("--tlkin", set(s.game.male_table_input), "X\tuse X as DIALOG.TLK"),
      O::text("--ftlkin", set(s.game.female_table_input), "X\tuse X as DIALOGF.TLK"),
      O::text("--tlkmerge", [&s](const std::string& path) { s.tlk_merge.push_back(path); },
              "X\tmerge X into loaded DIALOG.TLK"),
      O::action("--autotp", std::move(auto_setup),
                "\tuse DIALOG[F].TLK, read all TP files and make a log"),
      O::flag_on("--yes", s.install_flags.yes, "\tanswer all TP2 questions with 'Yes'"),
      O::flag_on("--uninstall", s.install_flags.uninstall,
                 "\tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output Options:\n"),
      O::text("--out", [&s](const std::string& dir) { s.out_dir = dir; },
              "X\temit all output files in directory X"),
      O::text("--backup", [&s](const std::string& dir) { s.backup_dir = dir; },
              "X\tbackup files to directory X before overwriting"),
      O::text("--tlkout", set(s.tlk_out), "X\temit X as new DIALOG.TLK"),
      O::text("--ftlkout", set(s.ftlk_out), "X\temit X as new DIALOGF.TLK\n\nD Options:\n"),
      O::text("--transin", [&s](const std::string& path) { s.tra_inputs.push_back(path); },
              "X\tuse translation file X (cumulative)"),
      O::flag_on("--testtrans", s.test_translations, "\ttest all translations files"),
      O::flag_off("--noheader", s.header_comments, "\tdo not emit .D header comments"),
      O::flag_off("--nofrom", emit.from_comments, "\tdo not emit .D \"// from:\" comments"),
      O::flag_off("--nocom", emit.comments, "\tdo not emit ANY .D comments"),
      O::flag_on("--text", emit.text_instead_of_numbers,
                 "\temit string text with refs in comments"),
      O::text("--dout", [&s](const std::string& name) { s.d_out_names.push_back(name); },
              "X\tname of output .D file to emit (cumulative)"),
      O::text("--traify", set(s.traify_source),
              "X\tconvert .D file X to use TRAs (use with --dout)"),
      O::integer("--traify#", [&s](int32_t first) { s.traify_first = first; },
                 "X\tstart --traify .TRA file at @X"),
      O::flag_on("--transref", emit.numbers_in_tra,
                 "\temit string reference numbers in TRA files"),
      O::flag_on("--trans", s.coupled_tra,
                 "\temit coupled .D and .TRA files\n\nTLK String Options:\n"),
      O::integer("--string", [&s](int32_t ref) { s.string_refs.push_front(ref); },
                 "X\tdisplay string reference #X (cumulative)"),
      O::text("--strfind", front(s.string_patterns),
              "X\tdisplay strings that contain X (cumulative, regexp allowed)"),
      O::text("--strapp", front(s.string_appends),
              "X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n"),
      O::text("--textout",
              [&s](const std::string& path) {
                // Only queued here, so parsing by itself truncates nothing. The permission bits
                // matter only if the file does not exist yet.
                s.text_output_requests.push_back({path, "w", 0666});
              },
              "X\tput text output in file X"),
      O::text("--textapp",
              [&s](const std::string& path) {
                // Goes into the same queue as --textout, so whichever of the two options comes
                // last decides where the text goes.
                s.text_output_requests.push_back({path, "a", 0777});
              },
              "X\tappend text output to end of file X"),
      O::flag_on("--list-biffs", s.list_biffs, "\tenumerate all BIFF files in CHITIN.KEY"),
      O::flag_on("--list-files", s.list_files, "\tenumerate all resource files in CHITIN.KEY"),
      O::text("--biff",
              [&s](const std::string& name) { s.biff_names.push_front(latin1_upper(name)); },
              "X\tenumerate contents of BIFF file X (cumulative)"),
      O::text("--biff-type", front(s.biff_types),
              "X\texamine all BIFF resources of extension X ... (cumulative)"),
      O::text("--biff-str", front(s.biff_strings),
              "X\t... and list those containing X (cumulative, regexp allowed)"),
      O::integer("--biff-name", [&s](int32_t offset) { s.game.biff_name_offset = offset; },
                 "X\tassume matching items have a strref name at offset X"),
      O::text("--biff-get", front(s.biff_get_patterns),
              "X\textract resource X from game BIFFs (cumulative, regexp allowed)"),
      O::action("", nothing, "\nITM/SPL Options:\n"),
      O::text("--list-eff", front(s.effect_inputs), "X\tlist effects in resource X"),
      O::action("", nothing, "\nComparison Options:\n"),
      O::text("--cmp-from", set(s.cmp_from), "X\temit WRITE_BYTEs to turn this file ..."),
      O::text("--cmp-to", set(s.cmp_to), "X\t... into this one"),
      O::text("--dcmp-from", set(s.dcmp_from), "X\temit REPLACEs to turn this DLG file ..."),
      O::text("--dcmp-to", set(s.dcmp_to), "X\t... into this one"),
      O::text("--tcmp-from", set(s.tcmp_from),
              "X\tcompare this TRA file (or directory of TRA files)..."),
      O::text("--tcmp-to", set(s.tcmp_to), "X\t... with this one (or this directory)"),
      O::text("--tlkcmp-from", set(s.tlkcmp_from),
              "X\temit STRING_SETs to convert this TLK file ..."),
      O::text("--tlkcmp-to", set(s.tlkcmp_to), "X\t... into this one"),
      O::action("", nothing, "\nLog Options:\n"),
      O::text("--log", [](const std::string& path) { request_run_log(path); },
              "X\tlog output and details to X"),
      O::action("--autolog", [] { request_run_log("USETUP.DEBUG"); },
                "\tlog output and details to USETUP.DEBUG\n\nHelp Options:\n"),
      // Shown after the help lines, under "Further Options:".
      O::action("--version", [] { throw ProgramExit{0}; }, "\tprint the version line and exit")
          .in_further_section(),
      O::integer("--language",
                 [&s](int32_t index) { s.install_flags.language = index; },
                 "X\tanswer the TP2 language question with X (for --yes)")
          .in_further_section(),
      O::optional_word("--dot", "svg",
                       [&s](const std::string& word) { s.maps = MapOptions{!word.empty()}; },
                       "[svg]\temit dialogue map NAME.dot beside each .D and .DLG output "
                       "(svg: render NAME.svg too)")
          .in_further_section(),
      O::rest("--check", [&s](const std::string& path) { s.check_inputs.push_back(path); },
              "X...\tparse the TP2, TPA, TPH, TPP, D, TRA and BAF files X... and run nothing")
          .in_further_section(),
      O::text("--list-components", set(s.list_components),
              "X\tlist the components of TP2 file X (number, label, name, group, subcomponent)")
          .in_further_section(),
      O::text("--list-components-json",
              [&s](const std::string& path) {
                s.list_components = path;
                // The path field is shared with --list-components, which does not clear this flag:
                // when both options are given, the later path is kept and the flag stays set in
                // either order.
                s.list_components_json = true;
              },
              "X\tthe same as JSON")
          .in_further_section(),
      O::flag_on("--set-aside-journal", s.set_aside_journal,
                 "\tset aside interrupted work that cannot be completed (the journal kept as "
                 "Ulvas.journal.set-aside), leaving what it changed as it is")
          .in_further_section(),
      O::text("--components",
              [&s](const std::string& list) { s.install_flags.components = component_numbers(list); },
              "N,N,..\tinstall the TP2 components with these numbers, leave the others")
          .in_further_section(),
      O::text("--remove-components",
              [&s](const std::string& list) {
                // Replaces the list from an earlier use instead of extending it: "4,7" gives 4 and
                // 7, and a later "9" leaves just 9.
                s.install_flags.remove_components = component_numbers(list);
              },
              "N,N,..\tremove the TP2 components with these numbers, leave the others")
          .in_further_section(),
      O::text("--game-is", [&s](const std::string& name) { s.install_flags.game_is = name; },
              "X\tthe game is X for GAME_IS in TP2 files (bg2, tob, bgee, ...)")
          .in_further_section(),
  };
}

}  // namespace ulvas
