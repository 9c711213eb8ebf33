// The comment switches of D emission, set from the command line (--nocom,
// --nofrom, --text, --transref) and read by the emitter.
#pragma once

namespace ulvas {

class Variables;

struct EmitSettings {
  // Off suppresses every comment of D output (and the TRA file's first line).
  bool comments = true;
  // Off suppresses "// from:" comments; the loader then records no sources.
  bool from_comments = true;
  // String references written as their text, the number in a comment.
  bool text_instead_of_numbers = false;
  // Each TRA line also names the string number its text came from.
  bool numbers_in_tra = false;
  // %name% variables substituted in emitted triggers and actions; null:
  // none. A run leaves it null: it writes all its D output before any TP2
  // input defines a variable, so the run's table would still be empty.
  const Variables* variables = nullptr;
};

}  // namespace ulvas
