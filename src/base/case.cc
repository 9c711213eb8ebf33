/*
 * Maps Latin-1 bytes between cases through two 256-entry tables, which the first lookup fills and
 * later calls share.
 */
#include "base/case.h"

#include <array>
#include <cstdint>

namespace ulvas {
namespace {

bool is_lower_letter(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 224 && b <= 254 && b != 247);
}

bool is_upper_letter(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 192 && b <= 222 && b != 215);
}

struct CaseTables {
  std::array<char, 256> upper;
  std::array<char, 256> lower;
  CaseTables() {
    for (int i = 0; i < 256; ++i) {
      uint8_t b = static_cast<uint8_t>(i);
      // Case partners lie 32 apart: 'a' (97) gives 65, and 233 gives 201.
      upper[i] = static_cast<char>(is_lower_letter(b) ? b - 32 : b);
      lower[i] = static_cast<char>(is_upper_letter(b) ? b + 32 : b);
    }
  }
};

const CaseTables& tables() {
  static const CaseTables t;
  return t;
}

}  // namespace

// The cast keeps the index in 0..255; where char is signed, byte 233 would otherwise index at -23.
char latin1_upper(char c) { return tables().upper[static_cast<uint8_t>(c)]; }

char latin1_lower(char c) { return tables().lower[static_cast<uint8_t>(c)]; }

std::string latin1_upper(std::string_view text) {
  const auto& upper = tables().upper;
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = upper[static_cast<uint8_t>(text[i])];
  return out;
}

}  // namespace ulvas
