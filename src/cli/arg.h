// The command line: a generic option parser with its three command-line
// errors and the paged help display, and the program's option table.
//
// The parser walks the argument vector once, from element 1. An argument that
// begins with "-" is looked up by exact key in the table; any other argument
// (the empty one included) goes to the non-option operation. Operations run as
// their options are met. A wrong command line prints its message and the help
// display on the error stream and ends start-up with ProgramExit.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings.h"

namespace ulvas {

enum class OptionKind {
  kAction,   // no argument: calls an operation
  kFlagOn,   // no argument: sets a flag
  kFlagOff,  // no argument: clears a flag
  kText,     // the next argument, as text
  kInteger,  // the next argument, converted by the integer text rule
  kDecimal,  // the next argument, converted to a floating-point number
  kRest,     // every remaining argument, one call each
  // The next argument when it is the entry's word (in any letter case),
  // otherwise nothing: the operation gets the word or the empty text.
  kOptionalWord,
};

// One entry of an option table. Only the operation of the entry's kind is
// set; use the factory functions.
struct OptionSpec {
  std::string key;  // matched exactly and case-sensitively
  OptionKind kind = OptionKind::kAction;
  std::function<void()> act;                          // kAction
  std::function<void(bool)> set_flag;                 // kFlagOn (true), kFlagOff (false)
  std::function<void(const std::string&)> take_text;  // kText, kRest
  std::function<void(int32_t)> take_integer;          // kInteger
  std::function<void(double)> take_decimal;           // kDecimal
  // Printed after the key; may hold tabs, line feeds and a trailing heading.
  std::string help;
  std::string word;  // kOptionalWord
  // Shown in the "Further Options:" section after the -help and --help
  // lines rather than in table order: the options added to the classic
  // table, which keep its display unchanged.
  bool further = false;

  // This entry, moved to the "Further Options:" section of the display.
  OptionSpec in_further_section() &&;

  static OptionSpec action(std::string key, std::function<void()> act, std::string help);
  static OptionSpec flag_on(std::string key, std::function<void(bool)> set, std::string help);
  static OptionSpec flag_on(std::string key, bool& flag, std::string help);
  static OptionSpec flag_off(std::string key, std::function<void(bool)> set, std::string help);
  static OptionSpec flag_off(std::string key, bool& flag, std::string help);
  static OptionSpec text(std::string key, std::function<void(const std::string&)> take,
                         std::string help);
  static OptionSpec integer(std::string key, std::function<void(int32_t)> take, std::string help);
  static OptionSpec decimal(std::string key, std::function<void(double)> take, std::string help);
  static OptionSpec rest(std::string key, std::function<void(const std::string&)> take,
                         std::string help);
  static OptionSpec optional_word(std::string key, std::string word,
                                  std::function<void(const std::string&)> take, std::string help);
};

using OptionTable = std::vector<OptionSpec>;

// Ends the process during start-up with an exit code, skipping the end
// sequence of the run (help requests 0, usage 1, command-line errors 2).
struct ProgramExit {
  int code;
};

// Raised by an option's operation to reject its argument as a command-line
// error: "<program>: <message>.\n", the help display, exit code 2. Any other
// failure of an operation is not a command-line error and ends the run
// through its end sequence.
class CommandLineError : public std::exception {
 public:
  explicit CommandLineError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Where the help display goes and what its pager reads.
struct HelpConsole {
  // The error stream.
  std::function<void(std::string_view)> write_error;
  // One line of standard input, after every open output has been flushed;
  // fails with End_of_file at the end of the input.
  std::function<std::string()> read_line;
  // The pager is off only for exactly "xterm".
  std::string terminal_type;

  // Standard error, standard input and the TERM of the program's start.
  static HelpConsole standard();
};

// TERM as it was at the first call (empty when unset). The program calls it
// at start so that the pager sees the terminal type of the program's start.
const std::string& terminal_type();

// The usage message: the banner, the usage line and the first group heading.
std::string usage_message();

// The help display on the error stream: the usage message and a line feed,
// one "  KEY HELP\n" line per entry (the pager asks for Enter before the 11th
// and then every 11th entry unless the terminal is xterm), then the -help and
// --help lines unless the table has those keys, then, when any entry is
// marked `further`, the heading "\nFurther Options:\n\n" and those entries
// (still paged). An end of input while paging fails with End_of_file and
// ends the display there.
void show_usage(const OptionTable& table, std::string_view usage, const HelpConsole& console);

// Parses args (element 0 is the program path) with the table. Throws
// ProgramExit after a command-line error or a help request; failures of the
// operations pass through unchanged.
void parse_command_line(const std::vector<std::string>& args, const OptionTable& table,
                        const std::function<void(const std::string&)>& non_option,
                        std::string_view usage, const HelpConsole& console);

// Converts an option argument by the integer text rule of the scripts
// (integer_text_value of script/dlexer.h): optional "-", decimal or a 0x/0X,
// 0o/0O, 0b/0B prefix, at least one digit, "_" after the first digit
// ignored; computed in 32 bits without overflow check and reduced to its low
// 31 bits, read as signed. False for any other text.
bool option_integer(std::string_view text, int32_t* value);

// Opens the files of --textout and --textapp in command-line order; the
// last becomes the text output. Fails with Sys_error.
void open_text_outputs(RunSettings& settings);

// The program's option table, in display order. `auto_setup` runs for
// --autotp; --version ends start-up (the version line has been printed)
// with exit code 0; every other option sets `settings` or the setting of
// the subsystem that holds it.
OptionTable make_option_table(RunSettings& settings, std::function<void()> auto_setup);

}  // namespace ulvas
