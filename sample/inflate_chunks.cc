// inflate_chunks FILE...: expands the chunks of each BIFC V1.0 archive with
// zlib alone and writes the expanded bytes to standard output. The
// benchmark script uses it as the floor for every step that expands a
// compressed archive: each chunk is expanded in one call into a buffer of
// exactly the size its record announces, with nothing else around it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"

namespace {

std::string read_all(const std::string& path) {
  ulvas::File file = ulvas::File::open(path, "rb");
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

int32_t i32_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);  // the archives are little-endian, like the host
  return static_cast<int32_t>(v);
}

// Returns the number of expanded bytes, or -1 for a damaged archive.
int64_t inflate_archive(const std::string& path) {
  const std::string data = read_all(path);
  if (data.size() < 12 || data.compare(0, 8, "BIFCV1.0") != 0) return -1;
  std::vector<unsigned char> out;
  int64_t total = 0;
  size_t pos = 12;
  while (pos < data.size()) {
    if (data.size() - pos < 8) return -1;
    const int32_t expanded = i32_at(data, pos);
    const int32_t compressed = i32_at(data, pos + 4);
    pos += 8;
    if (expanded < 0 || compressed < 0 || data.size() - pos < static_cast<size_t>(compressed))
      return -1;
    out.resize(static_cast<size_t>(expanded));
    uLongf size = static_cast<uLongf>(expanded);
    const int status =
        uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data() + pos),
                   static_cast<uLong>(compressed));
    if (status != Z_OK || size != static_cast<uLongf>(expanded)) return -1;
    if (std::fwrite(out.data(), 1, size, stdout) != size) return -1;
    total += expanded;
    pos += static_cast<size_t>(compressed);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BIFC-FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    try {
      if (inflate_archive(argv[i]) < 0) {
        std::fprintf(stderr, "%s: [%s] is not a sound BIFC V1.0 archive\n", argv[0], argv[i]);
        return 1;
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", argv[0], ulvas::failure_text_of(error).c_str());
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
