#include "game/tlk.h"

#include <algorithm>
#include <cstring>

#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"

namespace ulvas {
namespace {

// TLK V1 header: signature (8 bytes), language (2 bytes, written as 0), the
// number of entries, the offset of the texts.
constexpr std::string_view kTlkSignature = "TLK V1  ";
constexpr int64_t kHeaderCount = 10;
constexpr int64_t kHeaderTextData = 14;
constexpr int64_t kHeaderSize = 18;
// One entry: flags, sound name (8 bytes), volume, pitch, and the text's
// offset (from the start of the texts) and length.
constexpr int64_t kEntryFlags = 0;
constexpr int64_t kEntrySound = 2;
constexpr int64_t kSoundLength = 8;
constexpr int64_t kEntryVolume = 10;
constexpr int64_t kEntryPitch = 14;
constexpr int64_t kEntryTextOffset = 18;
constexpr int64_t kEntryTextLength = 22;
constexpr int64_t kEntrySize = 26;

StringTable parse_entries(std::string_view file_name, std::string_view bytes,
                          std::vector<uint64_t>* hashes) {
  const int64_t file_size = static_cast<int64_t>(bytes.size());
  const int32_t count = read_i32_at(bytes, kHeaderCount);
  const int32_t data_offset = read_i32_at(bytes, kHeaderTextData);
  if (count < 0) fail(format("negative number of string entries (%d)", count));
  // The whole entry table must lie inside the file before anything is
  // reserved for it: a damaged count must not allocate gigabytes. The
  // records are read without further checks after this one.
  check_field(bytes, kHeaderSize, kEntrySize * count);
  StringTable table(static_cast<size_t>(count));
  if (hashes) hashes->resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const char* record = bytes.data() + kHeaderSize + kEntrySize * i;
    StringEntry& entry = table[static_cast<size_t>(i)];
    entry.flags = decode_u16(record + kEntryFlags);
    entry.sound = until_nul(std::string_view(record + kEntrySound, kSoundLength));
    entry.volume = decode_i32(record + kEntryVolume);
    entry.pitch = decode_i32(record + kEntryPitch);
    const int32_t text_offset = decode_i32(record + kEntryTextOffset);
    const int32_t length = decode_i32(record + kEntryTextLength);
    if (length != 0) {
      const int64_t start = static_cast<int64_t>(data_offset) + text_offset;
      if (length < 0 || start < 0 || start > file_size || file_size - start < length) {
        to_log_or_console("[%s] error with string entry %d: %d + %d %d %d\n", file_name, i,
                          data_offset, text_offset, length, file_size);
      } else {
        entry.text.assign(bytes.data() + start, static_cast<size_t>(length));
      }
    }
    // Hashed now, while the text is in the cache.
    if (hashes) (*hashes)[static_cast<size_t>(i)] = TextIndex::hash_of(entry.text);
  }
  to_log_or_console("[%s] %d string entries\n", file_name, count);
  return table;
}

struct TableImage {
  std::string header;
  std::string entries;
  std::string data;
};

TableImage build_image(const StringTable& table) {
  TableImage image;
  const size_t count = table.size();
  image.header.reserve(kHeaderSize);
  image.entries.reserve(kEntrySize * count);
  image.data.reserve(100 * count);
  // The fields in the order of their offsets above.
  image.header.append(kTlkSignature);
  append_u16(image.header, 0);  // the language
  append_i32(image.header, static_cast<int64_t>(count));
  append_i32(image.header, kHeaderSize + kEntrySize * static_cast<int64_t>(count));
  for (const StringEntry& entry : table) {
    append_u16(image.entries, entry.flags);
    image.entries += fit_to_length(entry.sound, kSoundLength);
    append_i32(image.entries, entry.volume);
    append_i32(image.entries, entry.pitch);
    append_i32(image.entries, static_cast<int64_t>(image.data.size()));
    append_i32(image.entries, static_cast<int64_t>(entry.text.size()));
    image.data += entry.text;
  }
  return image;
}

}  // namespace

void TextIndex::clear() {
  slots_.clear();
  nodes_.clear();
}

void TextIndex::reserve(size_t entries) {
  nodes_.reserve(entries);
  size_t slots = 16;
  while (slots < 2 * entries) slots *= 2;
  if (slots > slots_.size()) grow(slots);
}

uint64_t TextIndex::hash_of(std::string_view text) {
  // Two independent multiply lanes over 8-byte words: several times faster
  // than a byte-wise hash on long texts, and collisions only cost a text
  // comparison.
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  uint64_t a = 0x243F6A8885A308D3ull ^ text.size(), b = 0x13198A2E03707344ull;
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 16) {
    uint64_t w1, w2;
    std::memcpy(&w1, p, 8);
    std::memcpy(&w2, p + 8, 8);
    a = (a ^ w1) * k1;
    a ^= a >> 29;
    b = (b ^ w2) * k2;
    b ^= b >> 31;
    p += 16;
    n -= 16;
  }
  // The last 1 to 16 bytes, read as two (possibly overlapping) words.
  uint64_t tail1 = 0, tail2 = 0;
  if (n >= 8) {
    std::memcpy(&tail1, p, 8);
    std::memcpy(&tail2, p + n - 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    tail1 = x | (static_cast<uint64_t>(y) << 32);
  } else if (n > 0) {
    tail1 = static_cast<unsigned char>(p[0]) |
            (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
            (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  a = (a ^ tail1) * k1;
  b = (b ^ tail2) * k2;
  uint64_t h = a ^ (b >> 17) ^ (b << 47);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

// The table of slots is indexed by the low bits of a hash (linear probing);
// texts of equal hash share one chain, which costs only a comparison.
int32_t TextIndex::head_of(uint64_t hash) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.head < 0) return -1;
    if (slot.hash == hash) return slot.head;
  }
}

void TextIndex::grow(size_t slots) {
  std::vector<Slot> old(slots);
  old.swap(slots_);
  const size_t mask = slots - 1;
  for (const Slot& slot : old) {
    if (slot.head < 0) continue;
    size_t i = static_cast<size_t>(slot.hash) & mask;
    while (slots_[i].head >= 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void TextIndex::insert_hashed(uint64_t hash, int32_t reference) {
  const int32_t node = static_cast<int32_t>(nodes_.size());
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (slots_[i].head >= 0 && slots_[i].hash != hash) i = (i + 1) & mask;
  nodes_.push_back(Node{reference, slots_[i].head});
  slots_[i].hash = hash;
  slots_[i].head = node;
}

void TextIndex::insert(std::string_view text, int32_t reference) {
  if (2 * (nodes_.size() + 1) > slots_.size()) grow(std::max<size_t>(16, 2 * slots_.size()));
  insert_hashed(hash_of(text), reference);
}

void TextIndex::build(const StringTable& table) {
  std::vector<uint64_t> hashes(table.size());
  for (size_t i = 0; i < table.size(); ++i) hashes[i] = hash_of(table[i].text);
  build(table, hashes);
}

void TextIndex::build(const StringTable& table, const std::vector<uint64_t>& hashes) {
  if (hashes.size() != table.size()) {
    throw Failure::invalid_argument("text index: one hash per entry");
  }
  clear();
  reserve(table.size());
  // Each slot is prefetched well before its insert needs it.
  const size_t mask = slots_.size() - 1;
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i + kAhead < table.size()) {
      __builtin_prefetch(&slots_[static_cast<size_t>(hashes[i + kAhead]) & mask], 1);
    }
    insert_hashed(hashes[i], static_cast<int32_t>(i));
  }
}

std::vector<int32_t> TextIndex::candidates(std::string_view text) const {
  std::vector<int32_t> out;
  find_candidate(text, [&](int32_t ref) {
    out.push_back(ref);
    return false;
  });
  return out;
}

StringTable parse_string_table(std::string_view file_name, std::string_view bytes) {
  return parse_string_table_hashed(file_name, bytes, nullptr);
}

StringTable parse_string_table_hashed(std::string_view file_name, std::string_view bytes,
                                      std::vector<uint64_t>* hashes) {
  return time_step("unmarshal TLK", [&] {
    if (!bytes.starts_with(kTlkSignature)) {
      fail("not a valid TLK file (wrong sig)");
    }
    return reporting_failure([&] { return parse_entries(file_name, bytes, hashes); },
                             [&](const std::string&) {
                               to_console_and_log("ERROR unmarshaling TLK file [%s]", file_name);
                             });
  });
}

std::string string_table_image(const StringTable& table) {
  TableImage image = time_step("marshal TLK", [&] { return build_image(table); });
  std::string out;
  out.reserve(image.header.size() + image.entries.size() + image.data.size());
  out += image.header;
  out += image.entries;
  out += image.data;
  return out;
}

void write_string_table(std::string_view name, const StringTable& table, File& out) {
  TableImage image = time_step("marshal TLK", [&] { return build_image(table); });
  time_step("saving files", [&] {
    out.write(image.header);
    out.write(image.entries);
    out.write(image.data);
    out.close();
  });
  to_console_and_log("[%s] created, %d string entries\n", name, table.size());
}

void append_display_form(std::string& out, const StringTable& table, int64_t reference) {
  if (reference < 0 || reference >= static_cast<int64_t>(table.size())) {
    out += format("<Invalid Strref %d>", reference);
    return;
  }
  const StringEntry& entry = table[static_cast<size_t>(reference)];
  out.reserve(out.size() + entry.text.size() + entry.sound.size() + 5);
  out += '~';
  out += entry.text;
  out += '~';
  if (!entry.sound.empty()) {
    out += " [";
    out += entry.sound;
    out += ']';
  }
}

std::string display_form(const StringTable& table, int64_t reference) {
  std::string out;
  append_display_form(out, table, reference);
  return out;
}

std::string display_form_optional(const std::optional<StringTable>& table, int64_t reference) {
  if (!table) return std::string();
  return display_form(*table, reference);
}

std::pair<StringEntry, StringEntry> make_entry_pair(const LocalString& text) {
  StringEntry male{7, text.sound, 0, 0, text.text};
  StringEntry female{7, text.female_sound, 0, 0, text.female_text};
  return {std::move(male), std::move(female)};
}

int32_t find_matching_entry(const LocalString& text, const StringTable& male,
                            const std::optional<StringTable>& female, const TextIndex& index) {
  std::optional<int32_t> found = find_matching_entry_if_any(text, male, female, index);
  if (!found) throw Failure::not_found();
  return *found;
}

std::optional<int32_t> find_matching_entry_if_any(const LocalString& text, const StringTable& male,
                                                  const std::optional<StringTable>& female,
                                                  const TextIndex& index) {
  int32_t found = -1;
  index.find_candidate(text.text, [&](int32_t ref) {
    if (ref < 0 || static_cast<size_t>(ref) >= male.size()) return false;
    const StringEntry& m = male[static_cast<size_t>(ref)];
    if (m.text != text.text || m.sound != text.sound) return false;
    if (female) {
      // A female table shorter than the male one cannot hold the variant.
      if (static_cast<size_t>(ref) >= female->size()) return false;
      const StringEntry& f = (*female)[static_cast<size_t>(ref)];
      if (f.text != text.female_text || f.sound != text.female_sound) return false;
    }
    found = ref;
    return true;
  });
  if (found < 0) return std::nullopt;
  return found;
}

}  // namespace ulvas
