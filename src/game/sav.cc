/*
 * Splits a SAV image into entries and joins them again, leaving the zlib streams packed until one
 * is asked for. parse_sav checks only the layout, so a damaged stream or a wrong expanded size
 * shows up later, in expand_sav_entry. To change a file, a caller replaces its entry with one from
 * compressed_sav_entry and writes all of them with sav_image; the other streams are copied as they
 * are.
 */
#include "game/sav.h"

#include <zlib.h>

#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "game/bifc.h"

namespace ulvas {
namespace {

// SAV V1.0: the signature, then the entries back to back to the end: the
// length of the name (its final NUL included), the name, the expanded and
// the compressed size, the zlib stream.
constexpr std::string_view kSignature = "SAV V1.0";

}  // namespace

std::vector<SavEntry> parse_sav(std::string_view what, std::string_view bytes) {
  if (!bytes.starts_with(kSignature)) fail(format("[%s] is not a SAV V1.0 file", what));
  std::vector<SavEntry> entries;
  const int64_t end = static_cast<int64_t>(bytes.size());
  int64_t at = static_cast<int64_t>(kSignature.size());
  while (at < end) {
    // Captures by reference, so the message gives the index and offset of the entry being read. It
    // does not return, since fail throws; the reads after each check rely on that.
    auto damaged = [&](std::string_view why) {
      fail(format("[%s]: the entry %d at offset %d %s", what,
                  static_cast<int64_t>(entries.size()), at, why));
    };
    if (end - at < 4) damaged("is cut short");
    const int64_t name_length = read_u32_at(bytes, at);
    // The 12 bytes are the name length and the two sizes. With fewer than 12 left the right side
    // is negative, so even an empty name is refused and the size reads below stay inside the
    // image.
    if (name_length > end - at - 12) damaged("is cut short");
    SavEntry entry;
    entry.name = std::string(until_nul(bytes.substr(static_cast<size_t>(at + 4),
                                                    static_cast<size_t>(name_length))));
    const int64_t sizes = at + 4 + name_length;
    entry.expanded_size = read_i32_at(bytes, sizes);
    // Read as unsigned, so a stored value with its top bit set counts as very large and fails the
    // next check instead of moving backwards.
    const int64_t compressed = read_u32_at(bytes, sizes + 4);
    if (compressed > end - sizes - 8) damaged(format("([%s]) is cut short", entry.name));
    entry.compressed = std::string(bytes.substr(static_cast<size_t>(sizes + 8),
                                                static_cast<size_t>(compressed)));
    entries.push_back(std::move(entry));
    // Moves on by at least 12 bytes, so the loop ends even on entries with empty names and
    // streams.
    at = sizes + 8 + compressed;
  }
  return entries;
}

std::string sav_image(const std::vector<SavEntry>& entries) {
  size_t size = kSignature.size();
  // 13 is three 4-byte fields and the NUL of the name.
  for (const SavEntry& entry : entries) size += 13 + entry.name.size() + entry.compressed.size();
  std::string out;
  out.reserve(size);
  out += kSignature;
  for (const SavEntry& entry : entries) {
    // The stored length counts the NUL: X.STO is stored as 6.
    append_i32(out, static_cast<int64_t>(entry.name.size()) + 1);
    out += entry.name;
    out += '\0';
    append_i32(out, entry.expanded_size);
    append_i32(out, static_cast<int64_t>(entry.compressed.size()));
    out += entry.compressed;
  }
  return out;
}

std::string expand_sav_entry(std::string_view what, const SavEntry& entry) {
  std::string bytes;
  try {
    // The failure is caught only to add the image and entry names to its message.
    bytes = inflate_chunk(entry.compressed, 0, static_cast<int64_t>(entry.compressed.size()),
                          entry.expanded_size);
  } catch (const Failure& failure) {
    fail(format("[%s]: the stream of [%s] is damaged (%s)", what, entry.name, failure.message()));
  }
  // A sound stream may still expand to another length than the one stored beside it.
  if (static_cast<int64_t>(bytes.size()) != entry.expanded_size) {
    fail(format("[%s]: [%s] expands to %d bytes, not %d", what, entry.name, bytes.size(),
                entry.expanded_size));
  }
  return bytes;
}

SavEntry compressed_sav_entry(std::string name, std::string_view bytes, int level) {
  // zlib itself takes -1 as its default level; here it is refused.
  if (level < 0 || level > 9) fail(format("the level %d is not from 0 to 9", level));
  // The worst-case size for this input. compress2 takes it as the room available and replaces it
  // with the length written.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  SavEntry entry;
  entry.name = std::move(name);
  entry.expanded_size = static_cast<int32_t>(bytes.size());
  entry.compressed.resize(size);
  const int status = compress2(reinterpret_cast<Bytef*>(entry.compressed.data()), &size,
                               reinterpret_cast<const Bytef*>(bytes.data()),
                               static_cast<uLong>(bytes.size()), level);
  if (status == Z_MEM_ERROR) throw Failure::out_of_memory();
  if (status != Z_OK) fail(format("zlib failed (%d)", status));
  // Cuts off the unused room, which would otherwise be stored as part of the stream.
  entry.compressed.resize(size);
  return entry;
}

}  // namespace ulvas
