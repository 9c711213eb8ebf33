/*
 * Copies a text once while replacing its set %name% references, moving from one percent sign to
 * the next.
 */
#include "tp2/interpolate.h"

#include "tp2/environment.h"

namespace ulvas::tp2 {

std::string substitute(std::string_view text, const Environment& environment) {
  std::string result;
  size_t start = text.find('%');
  if (start == text.npos) return std::string(text);
  result.reserve(text.size() + 16);
  result.append(text.substr(0, start));
  size_t at = start;  // a percent sign
  while (at != text.npos) {
    size_t close = text.find('%', at + 1);
    if (close == text.npos) {
      result.append(text.substr(at));
      break;
    }
    std::string_view name = text.substr(at + 1, close - at - 1);
    const std::string* value = name.empty() ? nullptr : environment.text_of(name);
    if (value) {
      result += *value;
      size_t next = text.find('%', close + 1);
      result.append(text.substr(close + 1, (next == text.npos ? text.size() : next) - close - 1));
      at = next;
    } else {
      // The second percent sign is not copied, as it may open the next name. In "50% of %x%" the
      // name " of " is unset, so "% of " is copied and the sign before x comes next.
      result.append(text.substr(at, close - at));
      at = close;
    }
  }
  return result;
}

}  // namespace ulvas::tp2
