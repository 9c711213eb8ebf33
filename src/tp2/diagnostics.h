// Diagnostics of the TP2 front end as values: the lexer and the parser
// report into a sink and never print themselves. The sink of a run prints
// each report as it comes (in the forms the other script parsers print);
// every sink keeps them, so that tests read what was reported.
#pragma once

#include <string>
#include <vector>

namespace ulvas::tp2 {

enum class DiagnosticKind : unsigned char {
  kLexerError,  // printed "[F] LEXER ERROR at line L column A-B\nNear Text: T\n\tM\n"
  kParseError,  // printed "[F] PARSE ERROR at line L column A-B\nNear Text: T\n\tM\n"
  kWarning,     // printed "WARNING: [F] line L: M\n"
};

struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::kParseError;
  std::string file;
  int line = 0;
  int first_column = 0;  // of the token the report is about
  int last_column = 0;
  std::string near_text;
  std::string message;
  bool is_error() const { return kind != DiagnosticKind::kWarning; }
  // The report as printed.
  std::string text() const;
  bool operator==(const Diagnostic&) const = default;
};

class Diagnostics {
 public:
  // A printing sink writes lexer errors on standard output only and the
  // other reports to the console and the run log, as the other script
  // parsers do.
  explicit Diagnostics(bool print) : print_(print) {}

  void report(Diagnostic diagnostic);

  const std::vector<Diagnostic>& all() const { return all_; }
  int error_count() const { return errors_; }
  bool has_errors() const { return errors_ > 0; }

 private:
  bool print_;
  int errors_ = 0;
  std::vector<Diagnostic> all_;
};

}  // namespace ulvas::tp2
