/*
 * Turns texts into 32-bit integers and back, and does the arithmetic whose edge cases need more
 * than one wrapping cast: division, remainder and power.
 */
#include "tp2/value.h"

#include <charconv>

#include "script/dlexer.h"

namespace ulvas::tp2 {

std::optional<int32_t> integer_of_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The common case, a short decimal, without the general rule.
  if (!text.empty() && text.size() <= 9) {
    size_t i = text[0] == '-' ? 1 : 0;
    if (i < text.size()) {
      int32_t value = 0;
      size_t j = i;
      for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
        // Nine digits at most give 999999999, so this cannot overflow an int32_t.
        value = value * 10 + (text[j] - '0');
      }
      if (j == text.size()) return i ? -value : value;
    }
  }
  std::optional<uint32_t> value = integer_text_value_32(text);
  if (!value) return std::nullopt;
  // The general rule yields an unsigned value: 4294967295 becomes -1 here.
  return static_cast<int32_t>(*value);
}

std::string text_of_integer(int32_t value) {
  char buffer[16];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return std::string(buffer, end);
}

std::optional<int32_t> wrapping_div(int32_t a, int32_t b) {
  if (b == 0) return std::nullopt;
  // INT32_MIN / -1 does not fit in 32 bits, which is undefined in C++.
  if (b == -1) return wrapping_neg(a);
  return a / b;
}

std::optional<int32_t> wrapping_rem(int32_t a, int32_t b) {
  if (b == 0) return std::nullopt;
  if (b == -1) return 0;
  return a % b;
}

int32_t wrapping_pow(int32_t a, int32_t b) {
  if (b < 0) {
    if (a == 1) return 1;
    if (a == -1) return (b & 1) ? -1 : 1;
    return 0;
  }
  uint32_t result = 1;
  uint32_t base = static_cast<uint32_t>(a);
  // Square and multiply: for b = 10 (binary 1010) the result takes a^2 and a^8. Unsigned products
  // wrap.
  for (uint32_t e = static_cast<uint32_t>(b); e; e >>= 1) {
    if (e & 1) result *= base;
    base *= base;
  }
  return static_cast<int32_t>(result);
}

}  // namespace ulvas::tp2
