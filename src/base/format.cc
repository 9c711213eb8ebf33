/*
 * Formats text in the manner of printf, but with arguments that carry their type. format_args
 * walks the format once, copies plain characters, parses each conversion into a Conversion and
 * takes the next argument for it. The argument's type is checked against the conversion letter,
 * and a mismatch, a missing argument or an unknown letter throws Invalid_argument. The value is
 * turned into text first, and pad_into then brings it to the width.
 */
#include "base/format.h"

#include <cstdio>

#include "base/failure.h"

namespace ulvas {
namespace {

struct Conversion {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  int width = 0;
  // -1 means that no precision was given, which differs from 0: "%.0s" prints nothing, "%s" the
  // whole text.
  int precision = -1;
  char conversion = 0;
};

// Appends body to out, filled to conv.width. A body longer than the width is never cut, and left
// alignment takes precedence over zero filling, which applies only to numeric bodies.
void pad_into(std::string& out, std::string_view body, const Conversion& conv, bool numeric) {
  size_t width = conv.width > 0 ? static_cast<size_t>(conv.width) : 0;
  if (body.size() >= width) {
    out += body;
    return;
  }
  size_t fill = width - body.size();
  if (conv.left) {
    out += body;
    out.append(fill, ' ');
  } else if (conv.zero && numeric) {
    // Zeros go after a sign.
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    // With width 6 and the zero flag, "-42" gives the sign, then three zeros, then "42".
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string integer_text(int64_t value, const Conversion& conv) {
  std::string digits;
  bool negative = false;
  uint64_t magnitude;
  if (conv.conversion == 'd' || conv.conversion == 'i' || conv.conversion == 'u') {
    negative = value < 0;
    // Negating in unsigned arithmetic is defined for the smallest int64_t too, where -value would
    // overflow.
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The loop runs at least once so that 0 gives "0".
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
      magnitude /= 10;
    } while (magnitude != 0);
  } else {
    // Hexadecimal shows the bits; a negative 32-bit value shows its 32 bits.
    magnitude = static_cast<uint64_t>(value);
    // -1 shows as ffffffff; a value below INT32_MIN keeps all 16 digits.
    if (value < 0 && value >= INT32_MIN) magnitude &= 0xffffffffu;
    const char* hex = conv.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
      digits.insert(digits.begin(), hex[magnitude & 15]);
      magnitude >>= 4;
    } while (magnitude != 0);
  }
  // Precision counts digits without the sign, which is added afterwards: "%.3d" of -7 gives -007.
  if (conv.precision >= 0 && digits.size() < static_cast<size_t>(conv.precision)) {
    digits.insert(0, static_cast<size_t>(conv.precision) - digits.size(), '0');
  }
  if (negative) {
    digits.insert(digits.begin(), '-');
  } else if (conv.plus && conv.conversion == 'd') {
    digits.insert(digits.begin(), '+');
  } else if (conv.space && conv.conversion == 'd') {
    digits.insert(digits.begin(), ' ');
  }
  return digits;
}

[[noreturn]] void bad_format(std::string_view format) {
  throw Failure::invalid_argument("bad format arguments for \"" + std::string(format) + "\"");
}

}  // namespace

std::string format_args(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A doubled percent sign uses up no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Conversion conv;
    size_t j = i + 1;
    // Leading zeros are taken as flags here, so "%05d" sets zero and then reads width 5.
    for (; j < format.size(); ++j) {
      char f = format[j];
      if (f == '-') conv.left = true;
      else if (f == '0') conv.zero = true;
      else if (f == '+') conv.plus = true;
      else if (f == ' ') conv.space = true;
      else break;
    }
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      conv.width = conv.width * 10 + (format[j] - '0');
      ++j;
    }
    if (j < format.size() && format[j] == '.') {
      conv.precision = 0;
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        conv.precision = conv.precision * 10 + (format[j] - '0');
        ++j;
      }
    }
    // Length modifiers carry no meaning here.
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'z')) ++j;
    if (j >= format.size()) bad_format(format);
    conv.conversion = format[j];
    // The loop's own ++i then steps past the conversion letter.
    i = j;
    if (next >= args.size()) bad_format(format);
    const FormatArg& arg = args[next++];
    switch (conv.conversion) {
      case 's': {
        std::string_view text;
        // Holds the one character that the view in text may point to, so it must live until
        // pad_into has copied it.
        std::string scratch;
        if (arg.type() == FormatArg::Type::kText) {
          text = arg.text();
        } else if (arg.type() == FormatArg::Type::kChar) {
          scratch.assign(1, static_cast<char>(arg.integer()));
          text = scratch;
        } else {
          bad_format(format);
        }
        if (conv.precision >= 0 && text.size() > static_cast<size_t>(conv.precision)) {
          text = text.substr(0, static_cast<size_t>(conv.precision));
        }
        pad_into(out, text, conv, false);
        break;
      }
      case 'd': case 'i': case 'u': case 'x': case 'X': {
        if (arg.type() != FormatArg::Type::kInteger && arg.type() != FormatArg::Type::kChar &&
            arg.type() != FormatArg::Type::kBool) {
          bad_format(format);
        }
        // A precision turns zero filling off, as in C: "%05.2d" of 7 gives three spaces and 07.
        pad_into(out, integer_text(arg.integer(), conv), conv, conv.precision < 0);
        break;
      }
      case 'c': {
        if (arg.type() != FormatArg::Type::kChar && arg.type() != FormatArg::Type::kInteger) {
          bad_format(format);
        }
        char ch = static_cast<char>(arg.integer());
        pad_into(out, std::string_view(&ch, 1), conv, false);
        break;
      }
      case 'b': {
        if (arg.type() != FormatArg::Type::kBool) bad_format(format);
        pad_into(out, arg.integer() ? "true" : "false", conv, false);
        break;
      }
      case 'f': case 'g': case 'e': {
        double value;
        if (arg.type() == FormatArg::Type::kDouble) value = arg.real();
        else if (arg.type() == FormatArg::Type::kInteger) value = static_cast<double>(arg.integer());
        else bad_format(format);
        // Builds "%.*f" or its g or e form; width and zero filling are left out because pad_into
        // applies them.
        char pattern[8] = {'%', '.', '*', conv.conversion, 0};
        char buffer[64];
        int n = std::snprintf(buffer, sizeof buffer, pattern,
                              conv.precision >= 0 ? conv.precision : 6, value);
        if (n < 0) bad_format(format);
        if (conv.plus && value >= 0) out += '+';
        // snprintf returns the length the full text would have, so the view is held to the 63
        // characters that fit in the buffer.
        pad_into(out, std::string_view(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1), conv, true);
        break;
      }
      default:
        bad_format(format);
    }
  }
  return out;
}

}  // namespace ulvas
