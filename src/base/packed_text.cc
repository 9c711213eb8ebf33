/*
 * Builds and prints PackedText's block: a uint32_t length in native byte order, then the
 * characters, unterminated.
 */
#include "base/packed_text.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace ulvas {

void PackedText::set(std::string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("text too long to pack");
  }
  const auto size = static_cast<uint32_t>(text.size());
  auto block = std::make_unique_for_overwrite<char[]>(sizeof size + text.size());
  std::memcpy(block.get(), &size, sizeof size);
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!text.empty()) std::memcpy(block.get() + sizeof size, text.data(), text.size());
  // Replaced only after the copy, so text may point into the old block.
  block_ = std::move(block);
}

std::ostream& operator<<(std::ostream& out, const PackedText& text) {
  if (!text) return out << "nullopt";
  return out << '"' << *text << '"';
}

std::ostream& operator<<(std::ostream& out, const PackedString& text) {
  return out << '"' << text.view() << '"';
}

}  // namespace ulvas
