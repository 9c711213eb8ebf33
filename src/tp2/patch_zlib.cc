// The patches that expand or compress a zlib stream inside the buffer (the
// stored files of saved games are kept so): the bytes of the range are
// replaced by their other form.
#include <zlib.h>

#include "base/failure.h"
#include "base/format.h"
#include "game/bifc.h"
#include "tp2/commands.h"
#include "tp2/interpreter.h"
#include "tp2/patch_buffer.h"

namespace ulvas::tp2::ir {

// DECOMPRESS_REPLACE_FILE start length size: the `length` bytes at `start`
// are one zlib stream, replaced by what it expands to, which must be `size`
// bytes. COMPRESS_REPLACE_FILE start length level: the `length` bytes at
// `start` are replaced by their zlib stream at `level` (0 stores, 9 packs
// best).
void Interpreter::zlib_patch(const Statement& s) {
  const int32_t start = evaluate(s.exprs[0]);
  const int32_t length = evaluate(s.exprs[1]);
  const int32_t third = evaluate(s.exprs[2]);
  PatchBuffer& b = buffer(s.place);
  b.require(s.construct, start, length);
  std::string replacement;
  if (static_cast<Cmd>(s.command) == Cmd::kDecompressReplaceFile) {
    if (third < 0) fail_at(s.place, format("%s: a size of %d bytes", s.construct, third));
    try {
      replacement = inflate_chunk(b.bytes(), start, length, third);
    } catch (const Failure& failure) {
      fail_at(s.place, format("%s: the %d bytes at %d are no zlib stream (%s)", s.construct,
                              length, start, failure.message()));
    }
    if (replacement.size() != static_cast<size_t>(third)) {
      fail_at(s.place, format("%s: the stream at %d expands to %zu bytes, not %d", s.construct,
                              start, replacement.size(), third));
    }
  } else {
    if (third < 0 || third > 9) {
      fail_at(s.place, format("%s: the level %d is not from 0 to 9", s.construct, third));
    }
    uLongf size = compressBound(static_cast<uLong>(length));
    replacement.resize(size);
    int status = compress2(reinterpret_cast<Bytef*>(replacement.data()), &size,
                           reinterpret_cast<const Bytef*>(b.bytes().data() + start),
                           static_cast<uLong>(length), third);
    if (status != Z_OK) fail_at(s.place, format("%s: zlib failed (%d)", s.construct, status));
    replacement.resize(size);
  }
  b.mutable_bytes().replace(static_cast<size_t>(start), static_cast<size_t>(length), replacement);
}

}  // namespace ulvas::tp2::ir
