// Latin-1 upper-casing, the case mapping under which resource names, dialogue
// names and file extensions are compared. The ASCII letters and the bytes
// 224..246 and 248..254 map 32 down; every other byte stays, so 215, 247, 223
// and 255 (which have no partner in Latin-1) are unchanged.
#pragma once

#include <string>
#include <string_view>

namespace ulvas {

char latin1_upper(char c);
std::string latin1_upper(std::string_view text);

// The lower-case partner of a byte under the same mapping (the inverse of
// latin1_upper on the letters it changes); every other byte stays.
char latin1_lower(char c);

}  // namespace ulvas
