/*
 * Turns diagnostics into text, and prints a whole list of them before failing on its first error.
 */
#include "baf/diagnostic.h"

#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"

namespace ulvas {

std::string diagnostic_text(const Diagnostic& d) {
  return format("[%s] line %d: %s", d.file, d.line, d.message);
}

std::string diagnostic_line(const Diagnostic& d) {
  return (d.is_error() ? "ERROR: " : "WARNING: ") + diagnostic_text(d) + "\n";
}

bool has_errors(const Diagnostics& diagnostics) { return first_error(diagnostics) != nullptr; }

const Diagnostic* first_error(const Diagnostics& diagnostics) {
  for (const Diagnostic& d : diagnostics) {
    if (d.is_error()) return &d;
  }
  return nullptr;
}

void report_diagnostics(const Diagnostics& diagnostics) {
  for (const Diagnostic& d : diagnostics) to_console_and_log("%s", diagnostic_line(d));
  // Printing comes first, so warnings and later errors are seen too; the failure carries the text
  // without the "ERROR: " prefix.
  if (const Diagnostic* error = first_error(diagnostics)) fail(diagnostic_text(*error));
}

}  // namespace ulvas
