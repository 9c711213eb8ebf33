// The zlib side of compressed archives: one chunk expanded in one call, the
// chunks of a BIFC V1.0 image expanded one by one into a file, and a whole
// compressed archive (BIFC V1.0 or BIF V1.0) made plain.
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

// Whether an archive that begins with `header` is in one of the compressed
// forms: BIFC V1.0 (chunks), or BIF V1.0 (one zlib stream after the
// archive's name and both sizes).
bool is_compressed_archive(std::string_view header);
// Expands the whole compressed archive `data` (the archive at `path`, named
// in messages) into the plain archive it holds, written to `out`. Fails
// before anything is written when the expanded bytes do not begin as a
// plain BIFF V1 archive, or the image is in neither compressed form.
void expand_archive_image(std::string_view path, std::string_view data, File& out);

}  // namespace ulvas
