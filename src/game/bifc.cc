#include "game/bifc.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"

namespace ulvas {
namespace {

// No zlib stream expands by more than about 1032 to 1, so an announced size
// beyond that bound is damage and must not decide an allocation.
constexpr int64_t kMaxExpansionRatio = 1032;
constexpr int64_t kMinimumBuffer = 64;

// BIFC V1.0: signature (8 bytes) and the expanded size, then the chunks,
// each an expanded size, a compressed size and the compressed bytes.
constexpr int64_t kFirstChunk = 12;
constexpr int64_t kChunkExpandedSize = 0;
constexpr int64_t kChunkCompressedSize = 4;
constexpr int64_t kChunkHeaderSize = 8;
constexpr std::string_view kChunkedSignature = "BIFCV1.0";
constexpr std::string_view kSingleStreamSignature = "BIF V1.0";
constexpr int64_t kSingleStreamNameLength = 8;
constexpr std::string_view kPlainSignature = "BIFFV1  ";

// One zlib stream state and one output buffer, reused across chunks.
class Inflater {
 public:
  Inflater() {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    int status = inflateInit(&stream_);
    if (status == Z_MEM_ERROR) throw Failure::out_of_memory();
    if (status != Z_OK) fail("uncompress");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Expands the stream at bytes[offset, offset + length); the result is
  // data()[0, returned size).
  size_t inflate(std::string_view bytes, int64_t offset, int64_t length, int64_t size_hint) {
    if (offset < 0 || length < 0 || offset > static_cast<int64_t>(bytes.size()) ||
        static_cast<int64_t>(bytes.size()) - offset < length) {
      fail("Gz.uncompress");
    }
    int64_t want = std::max<int64_t>(2 * length, kMinimumBuffer);
    if (size_hint > want && size_hint <= kMaxExpansionRatio * length + kMinimumBuffer) {
      want = size_hint;
    }
    reserve(static_cast<size_t>(want));
    if (inflateReset(&stream_) != Z_OK) fail("uncompress");
    // zlib counts in 32-bit units; a chunk's lengths are 32-bit values too.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));
    stream_.avail_in = static_cast<uInt>(length);
    size_t produced = 0;
    for (;;) {
      if (produced == capacity_) grow(produced);
      const size_t room = std::min<size_t>(capacity_ - produced, std::numeric_limits<uInt>::max());
      stream_.next_out = reinterpret_cast<Bytef*>(buffer_.get() + produced);
      stream_.avail_out = static_cast<uInt>(room);
      const int status = ::inflate(&stream_, Z_NO_FLUSH);
      produced += room - stream_.avail_out;
      if (status == Z_STREAM_END) return produced;
      if (status == Z_MEM_ERROR) throw Failure::out_of_memory();
      if (status == Z_OK) continue;
      // Z_BUF_ERROR with room left means the input ended early.
      if (status == Z_BUF_ERROR && stream_.avail_out == 0) continue;
      fail("uncompress");
    }
  }

  const char* data() const { return buffer_.get(); }

 private:
  void reserve(size_t size) {
    if (size <= capacity_) return;
    buffer_.reset(new char[size]);
    capacity_ = size;
  }

  // A full buffer doubles, keeping what it holds.
  void grow(size_t keep) {
    const size_t size = capacity_ * 2;
    std::unique_ptr<char[]> bigger(new char[size]);
    std::copy(buffer_.get(), buffer_.get() + keep, bigger.get());
    buffer_ = std::move(bigger);
    capacity_ = size;
  }

  z_stream stream_{};
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace

std::string inflate_chunk(std::string_view bytes, int64_t offset, int64_t length,
                          int64_t size_hint) {
  try {
    Inflater inflater;
    const size_t n = inflater.inflate(bytes, offset, length, size_hint);
    return std::string(inflater.data(), n);
  } catch (const std::bad_alloc&) {
    throw Failure::out_of_memory();
  }
}

void expand_chunks(std::string_view path, std::string_view data, int64_t size, File& out) {
  try {
    Inflater inflater;
    int64_t pos = kFirstChunk;
    while (pos < size) {
      const int32_t expected = read_i32_at(data, pos + kChunkExpandedSize);
      const int32_t compressed = read_i32_at(data, pos + kChunkCompressedSize);
      pos += kChunkHeaderSize;
      const size_t n = inflater.inflate(data, pos, compressed, expected);
      if (static_cast<int64_t>(n) != expected) {
        to_console_and_log(
            "ERROR: [%s] chunk at offset %d was supposed to have %d bytes of compressed data that "
            "expanded to %d, but in reality they expanded to %d",
            path, pos, compressed, expected, n);
        fail("BIFC decompression error");
      }
      pos += compressed;
      out.write(std::string_view(inflater.data(), n));
    }
  } catch (const std::bad_alloc&) {
    throw Failure::out_of_memory();
  }
}

bool is_compressed_archive(std::string_view header) {
  return header.starts_with(kChunkedSignature) || header.starts_with(kSingleStreamSignature);
}

void expand_archive_image(std::string_view path, std::string_view data, File& out) {
  auto check_plain = [&](std::string_view expanded) {
    if (!expanded.starts_with(kPlainSignature)) {
      fail(format("[%s] does not expand to a BIFF V1 archive", path));
    }
  };
  if (data.starts_with(kChunkedSignature)) {
    // The first chunk holds the plain archive's header.
    if (static_cast<int64_t>(data.size()) < kFirstChunk + kChunkHeaderSize) {
      fail(format("[%s] has no chunk", path));
    }
    check_plain(inflate_chunk(data, kFirstChunk + kChunkHeaderSize,
                              read_i32_at(data, kFirstChunk + kChunkCompressedSize),
                              read_i32_at(data, kFirstChunk + kChunkExpandedSize)));
    expand_chunks(path, data, static_cast<int64_t>(data.size()), out);
    return;
  }
  if (!data.starts_with(kSingleStreamSignature)) {
    fail(format("[%s] is not a compressed BIFF archive", path));
  }
  // BIF V1.0: signature, the length of the name (its NUL included), the
  // name, the expanded and the compressed size, the zlib stream.
  const int64_t name_length = read_u32_at(data, kSingleStreamNameLength);
  const int64_t sizes = kSingleStreamNameLength + 4 + name_length;
  const int32_t expanded_size = read_i32_at(data, sizes);
  const int32_t compressed_size = read_i32_at(data, sizes + 4);
  std::string expanded = inflate_chunk(data, sizes + 8, compressed_size, expanded_size);
  if (static_cast<int64_t>(expanded.size()) != expanded_size) {
    fail(format("[%s] was supposed to expand to %d bytes, but expanded to %d", path,
                expanded_size, expanded.size()));
  }
  check_plain(expanded);
  out.write(expanded);
}

}  // namespace ulvas
