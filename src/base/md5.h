// The MD5 digest of bytes, for checks that a file is exactly a known
// version (FILE_MD5 of TP2 files).
#pragma once

#include <string>
#include <string_view>

namespace ulvas {

// The digest as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

}  // namespace ulvas
