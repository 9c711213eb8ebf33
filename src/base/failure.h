// The one failure type of the system. A failure carries a kind and, for most
// kinds, values; its printable form (text()) is what messages such as
// "\nERROR: %s\n" show.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulvas {

enum class FailureKind {
  kFailure,          // "Failure" (one text): the usual failure of this system
  kSysError,         // "Sys_error" (one text): an operating-system error
  kInvalidArgument,  // "Invalid_argument" (one text)
  kNotFound,         // "Not_found": a lookup that found nothing
  kEndOfFile,        // "End_of_file"
  kParseError,       // "Parsing.Parse_error": a parse ended after its report
  kOutOfMemory,      // printed as "Out of memory"
};

class Failure : public std::exception {
 public:
  using Value = std::variant<std::string, int64_t>;

  Failure(FailureKind kind, std::vector<Value> values = {});

  // Shorthands for the common kinds.
  static Failure failure(std::string message);
  static Failure sys_error(std::string message);
  static Failure invalid_argument(std::string message);
  static Failure not_found();
  static Failure end_of_file();
  static Failure parse_error();
  static Failure out_of_memory();

  FailureKind kind() const { return kind_; }
  const std::vector<Value>& values() const { return values_; }
  // The message of a Failure, Sys_error or Invalid_argument (empty otherwise).
  std::string message() const;
  // The printable form: kind name, then the values in parentheses.
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  FailureKind kind_;
  std::vector<Value> values_;
  std::string text_;
};

// Raises the usual failure with the given message.
[[noreturn]] void fail(std::string message);

// A Sys_error built from errno for an operation on a path, worded like the
// system's message ("path: No such file or directory").
[[noreturn]] void fail_sys(std::string_view path, int error_number);

// A value quoted as failure texts show it: \" \\ \n \t and \ddd escapes.
std::string quote_failure_value(std::string_view text);

// The failure text of any exception that escaped: a Failure's text, the text
// "Out of memory" for std::bad_alloc, otherwise a Failure-like rendering.
std::string failure_text_of(const std::exception& error);

// Runs `body`; when an exception escapes it, calls `report` with the
// exception's failure text and lets the exception pass on unchanged. This is
// the one form of "print what failed, then fail": the message goes out while
// the caller still knows what it was doing.
template <typename Body, typename Report>
decltype(auto) reporting_failure(Body&& body, Report&& report) {
  try {
    return body();
  } catch (const std::exception& error) {
    report(failure_text_of(error));
    throw;
  }
}

}  // namespace ulvas
