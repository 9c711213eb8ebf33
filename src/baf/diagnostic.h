// What the script tools report: errors and warnings as values, each with
// the file, line and column it is about, so that callers print them, count
// them or test them.
#pragma once

#include <string>
#include <vector>

namespace ulvas {

struct Diagnostic {
  enum class Severity { kError, kWarning };
  Severity severity = Severity::kError;
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;

  bool is_error() const { return severity == Severity::kError; }
  bool operator==(const Diagnostic&) const = default;
};

using Diagnostics = std::vector<Diagnostic>;

// "[FILE] line N: MESSAGE".
std::string diagnostic_text(const Diagnostic& diagnostic);
// "ERROR: " or "WARNING: ", the text and a line end.
std::string diagnostic_line(const Diagnostic& diagnostic);
bool has_errors(const Diagnostics& diagnostics);
// The first error, or null.
const Diagnostic* first_error(const Diagnostics& diagnostics);

// Prints every diagnostic (console and log) and, when one is an error,
// fails with the text of the first error.
void report_diagnostics(const Diagnostics& diagnostics);

}  // namespace ulvas
