// Substitution of variables in the texts of the newer TP2 language: each
// %name% whose variable is set is replaced by its value; an unset name stays
// as written, percent signs and all. The text is read once, left to right,
// and what a value brings in is not read again.
#pragma once

#include <string>
#include <string_view>

namespace ulvas::tp2 {

class Environment;

// The text with its set %name% references replaced. Reading goes left to
// right: at a percent sign, the text up to the next percent sign is a name;
// when it is set, the reference is replaced and reading goes on after it;
// when it is not, the first percent sign stays and reading goes on at the
// second (so "50% of %x%" still replaces %x%).
std::string substitute(std::string_view text, const Environment& environment);

// Whether the text holds a percent sign at all (nothing to substitute
// otherwise).
inline bool may_substitute(std::string_view text) { return text.find('%') != text.npos; }

}  // namespace ulvas::tp2
