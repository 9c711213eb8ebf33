// Type-safe printf-style formatting for every message of the system.
// Conversions: %s (byte strings, NUL bytes kept), %d, %x, %X, %c, %b (true or
// false), %f, %%; flags "-" and "0", a width and a precision ("%-30s",
// "%.10s", "%6.3f", "%02d").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ulvas {

class FormatArg {
 public:
  enum class Type { kText, kInteger, kChar, kBool, kDouble };

  FormatArg(std::string_view text) : type_(Type::kText), text_(text) {}
  FormatArg(const std::string& text) : type_(Type::kText), text_(text) {}
  FormatArg(const char* text) : type_(Type::kText), text_(text) {}
  FormatArg(char c) : type_(Type::kChar), integer_(static_cast<unsigned char>(c)) {}
  FormatArg(bool b) : type_(Type::kBool), integer_(b ? 1 : 0) {}
  FormatArg(double d) : type_(Type::kDouble), double_(d) {}
  template <typename T,
            typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                        !std::is_same_v<T, char>>>
  FormatArg(T value) : type_(Type::kInteger), integer_(static_cast<int64_t>(value)) {}

  Type type() const { return type_; }
  std::string_view text() const { return text_; }
  int64_t integer() const { return integer_; }
  double real() const { return double_; }

 private:
  Type type_;
  std::string_view text_;
  int64_t integer_ = 0;
  double double_ = 0.0;
};

// Formats with the given arguments. A conversion without an argument or of
// the wrong type is a programming error and fails with Invalid_argument.
std::string format_args(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return format_args(fmt, list);
}

}  // namespace ulvas
