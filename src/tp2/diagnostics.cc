/*
 * Formats diagnostics and collects them in a sink. A report is counted if it is an error, printed
 * if the sink prints, and kept in either case.
 */
#include "tp2/diagnostics.h"

#include <cstdio>

#include "base/format.h"
#include "base/output.h"

namespace ulvas::tp2 {

// Lexer and parse errors share a layout and differ in their label; a warning leaves out the
// columns and the near text.
std::string Diagnostic::text() const {
  switch (kind) {
    case DiagnosticKind::kLexerError:
    case DiagnosticKind::kParseError:
      return format("[%s] %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", file,
                    kind == DiagnosticKind::kLexerError ? "LEXER ERROR" : "PARSE ERROR", line,
                    first_column, last_column, near_text, message);
    case DiagnosticKind::kWarning:
      return format("WARNING: [%s] line %d: %s\n", file, line, message);
  }
  return {};
}

void Diagnostics::report(Diagnostic diagnostic) {
  if (diagnostic.is_error()) ++errors_;
  if (print_) {
    std::string text = diagnostic.text();
    if (diagnostic.kind == DiagnosticKind::kLexerError) {
      // Lexical errors go to standard output only, not into the run log.
      flush_all_output();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    } else {
      write_console_and_log(text);
    }
  }
  // Comes last because it moves the diagnostic away, and the printing above still reads it.
  all_.push_back(std::move(diagnostic));
}

}  // namespace ulvas::tp2
