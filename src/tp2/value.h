// The values of the newer TP2 language. A variable holds a text; a text that
// is an integer (decimal, 0x, 0o or 0b form, an optional leading "-") is that
// integer when an expression uses it. Integers are 32-bit signed and wrap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvas::tp2 {

// The integer a text stands for, or none when it is not an integer text.
// Surrounding spaces are not part of the number.
std::optional<int32_t> integer_of_text(std::string_view text);

// The decimal form the SET family stores.
std::string text_of_integer(int32_t value);

// Wrapping arithmetic: the language's integers are 32-bit two's complement.
inline int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
inline int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapping_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapping_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrapping_neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Division and remainder: none when the divisor is 0; INT32_MIN / -1 wraps.
std::optional<int32_t> wrapping_div(int32_t a, int32_t b);
std::optional<int32_t> wrapping_rem(int32_t a, int32_t b);
// a to the power b (b < 0 gives 0, except for 1 and -1), wrapping.
int32_t wrapping_pow(int32_t a, int32_t b);
// Shifts take the count modulo 32.
inline int32_t shift_left(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31));
}
inline int32_t shift_right_logical(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) >> (static_cast<uint32_t>(b) & 31));
}
inline int32_t shift_right_arithmetic(int32_t a, int32_t b) {
  return a >> (static_cast<uint32_t>(b) & 31);
}

}  // namespace ulvas::tp2
