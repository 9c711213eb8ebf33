// Which of the two TP2 languages a TP2 file is read in. A file that the
// older TP2 grammar (the one src/script/tp2_parser reads) accepts keeps
// exactly that reading and goes through that parser and today's installer;
// every other TP2 file is read in the language of today's mods
// (tp2/parser.h). The two differ where they read the same text
// differently: the grouping of AND and OR, THEN, the end of a component.
#pragma once

#include <string>
#include <string_view>

namespace ulvas::tp2 {

// Whether `text`, a TP2 file named `file_name`, is a whole file of the
// older grammar. Nothing is printed: an error only means "no".
bool reads_as_older_tp2(std::string_view file_name, std::string text);

}  // namespace ulvas::tp2
