// The zlib side of compressed archives: one chunk expanded in one call, and
// the chunks of a BIFC V1.0 image expanded one by one into a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/arch.h"

namespace ulvas {

// Expands the complete zlib stream of `length` bytes at `offset`. Fails with
// "Gz.uncompress" for a range outside the bytes, "uncompress" for corrupt or
// truncated data, Out of memory when zlib runs out. The output buffer starts
// at twice the input (or at `size_hint`, the announced size, when that is
// larger and plausible) and doubles while too small; the result is exactly
// the bytes produced.
std::string inflate_chunk(std::string_view bytes, int64_t offset, int64_t length,
                          int64_t size_hint = 0);

// Expands the chunks of the BIFC image `data` (the archive at `path`, named
// in messages) from offset 12 up to `size` into `out`, one chunk at a time.
// A chunk that expands to another length than announced prints the chunk
// message and fails with "BIFC decompression error".
void expand_chunks(std::string_view path, std::string_view data, int64_t size, File& out);

}  // namespace ulvas
