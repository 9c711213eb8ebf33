// Little-endian field readers and writers of every binary format. Reading
// past the end of the bytes fails; nothing is ever read out of bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvas {

// Fails with "read past the end" style Failure for a field outside bytes.
[[noreturn]] void fail_field_out_of_bounds(std::string_view bytes, int64_t offset, int64_t size);

inline void check_field(std::string_view bytes, int64_t offset, int64_t size) {
  if (offset < 0 || size < 0 || offset > static_cast<int64_t>(bytes.size()) ||
      static_cast<int64_t>(bytes.size()) - offset < size) {
    fail_field_out_of_bounds(bytes, offset, size);
  }
}

// The decoders under the readers, without a bounds check: for a caller that
// has checked a whole table once with check_field and then reads its
// records.
inline uint16_t decode_u16(const char* at) {
  const auto* p = reinterpret_cast<const unsigned char*>(at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t decode_u32(const char* at) {
  const auto* p = reinterpret_cast<const unsigned char*>(at);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t decode_i32(const char* at) { return static_cast<int32_t>(decode_u32(at)); }

// A text field cut before its first NUL byte.
inline std::string_view until_nul(std::string_view field) {
  size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

inline uint8_t read_byte_at(std::string_view bytes, int64_t offset) {
  check_field(bytes, offset, 1);
  return static_cast<uint8_t>(bytes[static_cast<size_t>(offset)]);
}

inline uint16_t read_u16_at(std::string_view bytes, int64_t offset) {
  check_field(bytes, offset, 2);
  return decode_u16(bytes.data() + offset);
}

inline uint32_t read_u32_at(std::string_view bytes, int64_t offset) {
  check_field(bytes, offset, 4);
  return decode_u32(bytes.data() + offset);
}

inline int32_t read_i32_at(std::string_view bytes, int64_t offset) {
  return static_cast<int32_t>(read_u32_at(bytes, offset));
}

inline std::string encode_i32(int64_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

inline std::string encode_u16(int64_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  std::string out(2, '\0');
  out[0] = static_cast<char>(v & 0xff);
  out[1] = static_cast<char>((v >> 8) & 0xff);
  return out;
}

inline void append_i32(std::string& out, int64_t value) { out += encode_i32(value); }
inline void append_u16(std::string& out, int64_t value) { out += encode_u16(value); }

// Exactly n bytes: cut, or padded with NUL bytes.
inline std::string fit_to_length(std::string_view text, size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, '\0');
  return out;
}

// The n bytes at offset, cut before the first NUL byte.
inline std::string read_text_field(std::string_view bytes, int64_t offset, int64_t n) {
  check_field(bytes, offset, n);
  return std::string(until_nul(bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(n))));
}

}  // namespace ulvas
