// The bytes a list of patches works on: the file being copied, or the text
// of an inner or outer patch. Every read and write is checked against the
// buffer's size; one outside it fails with a message naming the patch, the
// offset and the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvas::tp2 {

enum class Width { kByte = 1, kShort = 2, kLong = 4 };

class PatchBuffer {
 public:
  PatchBuffer() = default;
  explicit PatchBuffer(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  std::string& mutable_bytes() { return bytes_; }
  std::string take() { return std::move(bytes_); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }

  // Whether `count` bytes at `offset` lie inside the buffer.
  bool holds(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset + count <= static_cast<int64_t>(bytes_.size());
  }

  // Fails unless `count` bytes at `offset` lie inside (`what` names the
  // patch in the message).
  void require(std::string_view what, int64_t offset, int64_t count) const {
    if (!holds(offset, count)) outside(what, offset, count);
  }

  // A little-endian value; `is_signed` reads bytes and shorts sign-extended
  // (longs are always signed 32-bit). Fails when outside (`what` names the
  // patch in the message), or gives none with `or_none`.
  int32_t read(std::string_view what, int32_t offset, Width width, bool is_signed) const;
  std::optional<int32_t> try_read(int32_t offset, Width width, bool is_signed) const;
  // Writes the low bytes of `value`.
  void write(std::string_view what, int32_t offset, Width width, int32_t value);

  // `length` bytes as text, cut at the first NUL byte.
  std::string read_ascii(std::string_view what, int32_t offset, int32_t length) const;
  // The text padded with NUL bytes to `length` (its own length when none);
  // a longer text is cut to `length`.
  void write_ascii(std::string_view what, int32_t offset, std::string_view text,
                   std::optional<int32_t> length);

  // Inserts `count` zero bytes before `offset` (which may be the size).
  void insert(std::string_view what, int32_t offset, int32_t count);
  // Removes `count` bytes at `offset`.
  void remove(std::string_view what, int32_t offset, int32_t count);

 private:
  [[noreturn]] void outside(std::string_view what, int64_t offset, int64_t count) const;
  std::string bytes_;
};

}  // namespace ulvas::tp2
