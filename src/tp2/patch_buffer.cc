/*
 * Bounds-checked access to a string of bytes, with numbers stored low byte first. The accessors
 * test the range with holds() before they touch bytes_ and hand a bad one to outside(), which
 * throws, so a refused call leaves the buffer as it was. try_read() does the decoding, and read()
 * turns its empty result into that failure.
 */
#include "tp2/patch_buffer.h"

#include <cstring>

#include "base/failure.h"
#include "base/format.h"

namespace ulvas::tp2 {

void PatchBuffer::outside(std::string_view what, int64_t offset, int64_t count) const {
  // A negative count is refused whatever the offset, so the message names the count instead of
  // comparing with the size.
  if (count < 0) fail(format("%s: negative count %d at offset 0x%x", what, count, offset));
  fail(format("%s: offset 0x%x (%d) + %d is outside the buffer of %d bytes", what, offset, offset,
              count, static_cast<int64_t>(bytes_.size())));
}

std::optional<int32_t> PatchBuffer::try_read(int32_t offset, Width width, bool is_signed) const {
  const int n = static_cast<int>(width);
  if (!holds(offset, n)) return std::nullopt;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
  switch (width) {
    case Width::kByte:
      return is_signed ? static_cast<int32_t>(static_cast<int8_t>(p[0])) : p[0];
    case Width::kShort: {
      // Bytes ff fe give 0xfeff, which is 65279 unsigned; the int16_t cast turns it into -257.
      uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
      return is_signed ? static_cast<int32_t>(static_cast<int16_t>(v)) : v;
    }
    case Width::kLong:
      // The bytes are widened to uint32_t first, since p[3] << 24 in int would overflow from 0x80
      // up.
      return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                  (static_cast<uint32_t>(p[2]) << 16) |
                                  (static_cast<uint32_t>(p[3]) << 24));
  }
  return std::nullopt;
}

int32_t PatchBuffer::read(std::string_view what, int32_t offset, Width width,
                          bool is_signed) const {
  std::optional<int32_t> value = try_read(offset, width, is_signed);
  if (!value) outside(what, offset, static_cast<int>(width));
  return *value;
}

void PatchBuffer::write(std::string_view what, int32_t offset, Width width, int32_t value) {
  const int n = static_cast<int>(width);
  if (!holds(offset, n)) outside(what, offset, n);
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < n; ++i) bytes_[static_cast<size_t>(offset) + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string PatchBuffer::read_ascii(std::string_view what, int32_t offset, int32_t length) const {
  if (!holds(offset, length)) outside(what, offset, length);
  std::string_view text(bytes_.data() + offset, static_cast<size_t>(length));
  size_t nul = text.find('\0');
  return std::string(nul == text.npos ? text : text.substr(0, nul));
}

void PatchBuffer::write_ascii(std::string_view what, int32_t offset, std::string_view text,
                              std::optional<int32_t> length) {
  // A negative length stays negative here, so holds() refuses it before the casts to size_t.
  int64_t n = length ? *length : static_cast<int64_t>(text.size());
  if (!holds(offset, n)) outside(what, offset, n);
  char* p = bytes_.data() + offset;
  size_t copied = std::min<size_t>(text.size(), static_cast<size_t>(n));
  std::memcpy(p, text.data(), copied);
  std::memset(p + copied, 0, static_cast<size_t>(n) - copied);
}

void PatchBuffer::insert(std::string_view what, int32_t offset, int32_t count) {
  // Asking for zero bytes admits an offset equal to the size, which appends. The count is not
  // measured against the size, because the buffer grows by it.
  if (count < 0 || !holds(offset, 0)) outside(what, offset, count);
  bytes_.insert(static_cast<size_t>(offset), static_cast<size_t>(count), '\0');
}

void PatchBuffer::remove(std::string_view what, int32_t offset, int32_t count) {
  if (!holds(offset, count)) outside(what, offset, count);
  bytes_.erase(static_cast<size_t>(offset), static_cast<size_t>(count));
}

}  // namespace ulvas::tp2
