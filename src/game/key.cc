/*
 * Reads, searches and rewrites KEY V1 files, which map a resource's name and type to a place
 * inside an archive. parse_key_index turns the bytes into the two lists held by a KeyIndex; the
 * first search builds a hash table over the resource list and later searches reuse it. The
 * locating functions turn an extension into a type code, search the index, then follow the entry's
 * archive index to the archive's name. changed_key works on raw bytes instead: it plans cuts and
 * insertions against the old offsets, copies the file through them, then patches the header and
 * the archive name offsets in the result.
 */
#include "game/key.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "base/case.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"

namespace ulvas {
namespace {

// KEY V1 header: signature (8 bytes), the numbers of archives and of
// resources, the offsets of the archive table and of the resource table.
constexpr std::string_view kKeySignature = "KEY V1  ";
constexpr int64_t kHeaderBiffCount = 8;
constexpr int64_t kHeaderResourceCount = 12;
constexpr int64_t kHeaderBiffTable = 16;
constexpr int64_t kHeaderResourceTable = 20;
// One archive: its length, the offset and length of its name, its location
// flags.
constexpr int64_t kBiffLength = 0;
constexpr int64_t kBiffNameOffset = 4;
constexpr int64_t kBiffNameLength = 8;
constexpr int64_t kBiffLocation = 10;
constexpr int64_t kBiffEntrySize = 12;
// One resource: its name (8 bytes), type code and locator.
constexpr int64_t kResourceName = 0;
constexpr int64_t kResourceNameLength = 8;
constexpr int64_t kResourceType = 8;
constexpr int64_t kResourceLocator = 10;
constexpr int64_t kResourceEntrySize = 14;
// The locator: file index in bits 0-13, tileset index in bits 14-19,
// archive index in bits 20-31.
constexpr uint32_t kLocatorFileMask = 0x3fff;
constexpr int kLocatorTilesetShift = 14;
constexpr uint32_t kLocatorTilesetMask = 0x3f;
constexpr int kLocatorBiffShift = 20;

struct ResourceType {
  const char* extension;
  uint16_t code;
};

// Extensions are spelled in upper case because lookups go through latin1_upper first; a lower-case
// row would not be found. Each extension and each code occurs once, so the table can be read in
// both directions.
constexpr ResourceType kResourceTypes[] = {
    {"2DA", 0x3F4}, {"ARE", 0x3F2}, {"BAH", 0x44C}, {"BAM", 0x3E8}, {"BCS", 0x3EF},
    {"BIO", 0x3FE}, {"BMP", 0x001}, {"BS", 0x3F9},  {"CHR", 0x3FA}, {"CHU", 0x3EA},
    {"CRE", 0x3F1}, {"DLG", 0x3F3}, {"EFF", 0x3F8}, {"GAM", 0x3F5}, {"IDS", 0x3F0},
    {"INI", 0x802}, {"ITM", 0x3ED}, {"MOS", 0x3EC}, {"MVE", 0x002}, {"PLT", 0x006},
    {"PRO", 0x3FD}, {"SPL", 0x3EE}, {"SRC", 0x803}, {"STO", 0x3F6}, {"TIS", 0x3EB},
    {"VEF", 0x3FC}, {"VVC", 0x3FB}, {"WAV", 0x004}, {"WED", 0x3E9}, {"WFX", 0x005},
    {"WMP", 0x3F7},
};

// The same table keyed both ways. The code side has 32-bit keys, so a caller's wider code is
// looked up whole and not cut down to 16 bits.
struct TypeMaps {
  std::unordered_map<std::string, uint16_t> by_extension;
  std::unordered_map<uint32_t, std::string> by_code;
  TypeMaps() : by_extension(101), by_code(101) {
    for (const ResourceType& type : kResourceTypes) {
      by_extension.emplace(type.extension, type.code);
      by_code.emplace(type.code, type.extension);
    }
  }
};

// Built on the first call and shared from then on; the language makes that first construction
// happen once even with several threads.
const TypeMaps& type_maps() {
  static const TypeMaps maps;
  return maps;
}

// Marks a free slot in the lookup table. Other slots hold positions in the resource list, so no
// position may reach this value.
constexpr uint32_t kEmptySlot = 0xffffffffu;

// The stored name of an entry's archive, when its BIFF index is inside the
// table.
const KeyBiffEntry& biff_of(const KeyIndex& index, const KeyResourceEntry& entry) {
  // A locator can name archives 0 to 4095 whatever the table's size, and parse_key does not
  // compare the two, so the check happens here when the archive is needed.
  if (entry.biff_index >= index.biffs().size()) {
    throw Failure::invalid_argument("index out of bounds");
  }
  return index.biffs()[entry.biff_index];
}

KeyIndex parse_key(std::string_view file_name, std::string_view bytes) {
  if (!bytes.starts_with(kKeySignature)) {
    fail("not a valid KEY file (wrong sig)");
  }
  const int32_t n_biffs = read_i32_at(bytes, kHeaderBiffCount);
  const int32_t n_resources = read_i32_at(bytes, kHeaderResourceCount);
  const int32_t biff_offset = read_i32_at(bytes, kHeaderBiffTable);
  const int32_t resource_offset = read_i32_at(bytes, kHeaderResourceTable);
  // The counts are later cast to size_t for reserve, where a negative one would become a huge
  // size.
  if (n_biffs < 0 || n_resources < 0) {
    fail(format("negative count in KEY file (%d BIFFs, %d resources)", n_biffs, n_resources));
  }
  // Both tables must lie inside the file before anything is reserved.
  if (n_resources > 0) check_field(bytes, resource_offset, kResourceEntrySize * n_resources);
  // The entry size is a 64-bit constant, so the product does not overflow: 200,000,000 resources
  // give 2,800,000,000 bytes, more than 32 signed bits hold. The offset of an empty table is left
  // unchecked because it is not used for reading.
  if (n_biffs > 0) check_field(bytes, biff_offset, kBiffEntrySize * n_biffs);

  std::vector<KeyResourceEntry> resources;
  resources.reserve(static_cast<size_t>(n_resources));
  for (int32_t i = 0; i < n_resources; ++i) {
    const int64_t at = resource_offset + kResourceEntrySize * i;
    KeyResourceEntry entry;
    // Inside the checked table: the name is cut at its first NUL byte.
    const char* name = bytes.data() + at + kResourceName;
    // A name of the full 8 bytes has no NUL after it, so the length limit keeps the read from
    // running on into the type code.
    entry.name.assign(name, strnlen(name, kResourceNameLength));
    entry.type_code = read_u16_at(bytes, at + kResourceType);
    // For example, 0x508007 splits into file 7 (low 14 bits), tileset 2 (next 6 bits) and archive
    // 5 (top 12 bits).
    const uint32_t locator = read_u32_at(bytes, at + kResourceLocator);
    entry.file_index = locator & kLocatorFileMask;
    entry.tileset_index = (locator >> kLocatorTilesetShift) & kLocatorTilesetMask;
    entry.biff_index = locator >> kLocatorBiffShift;
    resources.push_back(std::move(entry));
  }
  std::vector<KeyBiffEntry> biffs;
  biffs.reserve(static_cast<size_t>(n_biffs));
  for (int32_t i = 0; i < n_biffs; ++i) {
    const int64_t at = biff_offset + kBiffEntrySize * i;
    KeyBiffEntry entry;
    entry.length = read_i32_at(bytes, at + kBiffLength);
    const int32_t name_offset = read_i32_at(bytes, at + kBiffNameOffset);
    const uint16_t name_length = read_u16_at(bytes, at + kBiffNameLength);
    entry.location_flags = read_u16_at(bytes, at + kBiffLocation);
    // The entry holds only the position and length of its name; the text itself lies elsewhere in
    // the file.
    entry.name = read_text_field(bytes, name_offset, name_length);
    biffs.push_back(std::move(entry));
  }
  to_log_or_console("[%s] %d BIFFs, %d resources\n", file_name, n_biffs, n_resources);
  return make_key_index(std::move(biffs), std::move(resources));
}

}  // namespace

// Folds the name in words of 8 bytes, so a name from a KEY file takes at most one round. The type
// code starts in the top 16 bits and the length is mixed in as well, so an empty name still gives
// a value that depends on its type.
uint64_t KeyIndex::hash_of(std::string_view name, uint16_t type_code) {
  // Names hold at most 8 bytes in the file; longer names (never found)
  // still hash over all their bytes.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(type_code) << 48) ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t word = 0;
    const size_t n = std::min<size_t>(8, name.size() - at);
    for (size_t i = 0; i < n; ++i) {
      // The first byte goes lowest: "AB" becomes 0x4241. Without the cast to unsigned char, bytes
      // from 0x80 up could be sign-extended and overwrite the bits above them.
      word |= static_cast<uint64_t>(static_cast<unsigned char>(name[at + i])) << (8 * i);
    }
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  // Callers keep only the low bits as a slot number, so the high bits are folded down into them.
  return h ^ (h >> 29);
}

// Returns a position in resources_, or -1 when nothing matches. Names are compared byte for byte,
// so the caller must supply the case used in the index; find_resource_entry passes upper case.
// Although the method is const, the first search fills lookup_.
int64_t KeyIndex::find(std::string_view name, uint16_t type_code) const {
  if (resources_.empty()) return -1;
  if (lookup_.empty()) build_lookup();
  // The slot count is a power of two, so masking does the work of a remainder and also wraps the
  // probe from the last slot to the first.
  const size_t mask = lookup_.size() - 1;
  // Linear probing, which must follow the same steps as build_lookup. It ends because at least
  // half of the slots are free, so a free one is met sooner or later.
  for (size_t i = static_cast<size_t>(hash_of(name, type_code)) & mask;; i = (i + 1) & mask) {
    const uint32_t at = lookup_[i];
    if (at == kEmptySlot) return -1;
    const KeyResourceEntry& entry = resources_[at];
    if (entry.type_code == type_code && entry.name == name) return at;
  }
}

void KeyIndex::build_lookup() const {
  // The smallest power of two, from 16 up, with at least two slots for each resource: 8 resources
  // fit in 16 slots, 9 need 32, and 100 need 256.
  size_t slots = 16;
  while (slots < 2 * resources_.size()) slots *= 2;
  lookup_.assign(slots, kEmptySlot);
  const size_t mask = slots - 1;
  // Going through the list in file order is what makes the first of several equal entries the one
  // that find returns.
  for (size_t n = 0; n < resources_.size(); ++n) {
    const KeyResourceEntry& entry = resources_[n];
    size_t i = static_cast<size_t>(KeyIndex::hash_of(entry.name, entry.type_code)) & mask;
    for (;; i = (i + 1) & mask) {
      const uint32_t at = lookup_[i];
      if (at == kEmptySlot) {
        lookup_[i] = static_cast<uint32_t>(n);
        break;
      }
      // An equal name and type already holds the slot: the first one wins.
      const KeyResourceEntry& other = resources_[at];
      if (other.type_code == entry.type_code && other.name == entry.name) break;
    }
  }
}

// Takes over both lists and leaves lookup_ empty, which tells the first find to build it. The
// positions stored there depend on the order of the resources, so that list must not change
// afterwards without a rebuild.
KeyIndex make_key_index(std::vector<KeyBiffEntry> biffs, std::vector<KeyResourceEntry> resources) {
  KeyIndex index;
  index.biffs_ = std::move(biffs);
  index.resources_ = std::move(resources);
  return index;
}

KeyIndex empty_key_index() { return KeyIndex(); }

KeyIndex parse_key_index(std::string_view file_name, std::string_view bytes) {
  return time_step("unmarshal KEY", [&] { return parse_key(file_name, bytes); });
}

// Returns a new file image and leaves the input bytes alone. Resources in changes.removed are cut
// out; those in changes.placed get a new locator where they are already listed, or a new entry
// otherwise. Added archives are appended to the archive table, so the numbers of existing archives
// stay the same. The counts pointer may be null.
std::string changed_key(std::string_view bytes, const KeyChanges& changes,
                        KeyChangeCounts* counts) {
  if (!bytes.starts_with(kKeySignature)) fail("not a valid KEY file (wrong sig)");
  const int32_t n_biffs = read_i32_at(bytes, kHeaderBiffCount);
  const int32_t n_resources = read_i32_at(bytes, kHeaderResourceCount);
  // Held in 64 bits, unlike in parse_key, because these offsets are combined with table sizes and
  // shifts throughout the function.
  const int64_t biff_offset = read_i32_at(bytes, kHeaderBiffTable);
  const int64_t resource_offset = read_i32_at(bytes, kHeaderResourceTable);
  if (n_biffs < 0 || n_resources < 0) fail("negative count in KEY file");
  if (n_resources > 0) check_field(bytes, resource_offset, kResourceEntrySize * n_resources);
  if (n_biffs > 0) check_field(bytes, biff_offset, kBiffEntrySize * n_biffs);
  const int64_t file_end = static_cast<int64_t>(bytes.size());

  // What each named resource becomes: taken out, or the position of its
  // new place in `changes.placed` (the first of a name and type counts).
  constexpr size_t kTakenOut = SIZE_MAX;
  // Upper-casing both the requested names and the names in the file makes the match independent of
  // case.
  auto key_of = [](std::string_view name, uint16_t type) {
    return latin1_upper(name) + '\0' + encode_u16(type);
  };
  std::unordered_map<std::string, size_t> wanted;
  // Removals go in first, and emplace below does not replace an existing key. A resource that is
  // both removed and placed therefore ends up removed, and it is not added again further down.
  for (const auto& [name, type] : changes.removed) wanted[key_of(name, type)] = kTakenOut;
  for (size_t i = 0; i < changes.placed.size(); ++i) {
    const KeyResourceEntry& entry = changes.placed[i];
    if (entry.name.size() > static_cast<size_t>(kResourceNameLength)) {
      fail(format("the resource name [%s] is longer than %d bytes", entry.name,
                  kResourceNameLength));
    }
    // A locator holds 12 bits of archive, 6 of tileset and 14 of file
    // index: a larger one would point at another resource.
    if (entry.biff_index > (UINT32_MAX >> kLocatorBiffShift) ||
        entry.tileset_index > kLocatorTilesetMask || entry.file_index > kLocatorFileMask) {
      fail(format("the index cannot point at archive %d, tileset %d, file %d for [%s]",
                  static_cast<int64_t>(entry.biff_index),
                  static_cast<int64_t>(entry.tileset_index),
                  static_cast<int64_t>(entry.file_index), entry.name));
    }
    wanted.emplace(key_of(entry.name, entry.type_code), i);
  }
  // The reverse of the split in parse_key: archive 5, tileset 2 and file 7 give 0x500000 + 0x8000
  // + 7 = 0x508007. The archive index is not masked, so it relies on the range check above.
  auto locator_of = [](const KeyResourceEntry& entry) {
    return (entry.biff_index << kLocatorBiffShift) |
           ((entry.tileset_index & kLocatorTilesetMask) << kLocatorTilesetShift) |
           (entry.file_index & kLocatorFileMask);
  };

  // The entries that go, and the new locators of those that stay.
  std::string source(bytes);
  std::vector<int64_t> gone;
  // Marks the placed resources that already have an entry in the file; only the others need a new
  // one.
  std::vector<bool> listed(changes.placed.size(), false);
  int relocated = 0;
  if (!wanted.empty()) {
    // The scan does not stop at a match: if the file repeats a name and type, each of those
    // entries is cut or relocated, and each is counted.
    for (int32_t i = 0; i < n_resources; ++i) {
      const int64_t at = resource_offset + kResourceEntrySize * i;
      const char* name_at = bytes.data() + at + kResourceName;
      auto it = wanted.find(key_of(std::string_view(name_at, strnlen(name_at, kResourceNameLength)),
                                   read_u16_at(bytes, at + kResourceType)));
      if (it == wanted.end()) continue;
      if (it->second == kTakenOut) {
        gone.push_back(at);
        continue;
      }
      listed[it->second] = true;
      encode_u32_at(source.data() + at + kResourceLocator, locator_of(changes.placed[it->second]));
      ++relocated;
    }
  }

  // The file is copied with entries cut out and new ones put in. An entry
  // cut out at an offset leaves that offset in place (the next entry takes
  // it); one put in at an offset moves what started there. A table without
  // entries may have any offset: its new entries go to the end of the file.
  enum class Role { kCut, kArchives, kResources, kNames };
  // A splice either erases or inserts, not both. moved() relies on this, using erased to tell
  // which of its two rules applies.
  struct Splice {
    Role role;
    int64_t at;
    int64_t erased;
    std::string inserted;
    int64_t placed_at = 0;  // where `inserted` lands in the new file
  };
  std::vector<Splice> splices;
  for (int64_t at : gone) splices.push_back(Splice{Role::kCut, at, kResourceEntrySize, {}});
  std::string new_biffs;
  std::string new_names;
  std::vector<int64_t> name_offsets;
  for (const KeyBiffEntry& biff : changes.added_archives) {
    append_i32(new_biffs, biff.length);
    append_i32(new_biffs, 0);  // the name's offset, known once the file is laid out
    // The stored length counts the closing NUL that is written after the name, hence the extra 1.
    append_u16(new_biffs, static_cast<int64_t>(biff.name.size()) + 1);
    append_u16(new_biffs, biff.location_flags);
    // Relative to the start of new_names for now; the place of that block is added at the end.
    name_offsets.push_back(static_cast<int64_t>(new_names.size()));
    new_names += biff.name;
    new_names += '\0';
  }
  std::string new_resources;
  for (size_t i = 0; i < changes.placed.size(); ++i) {
    const KeyResourceEntry& entry = changes.placed[i];
    // Placed twice: the first place counts.
    if (listed[i] || wanted[key_of(entry.name, entry.type_code)] != i) continue;
    // The name must fill exactly 8 bytes, so that name, type code and locator add up to the 14
    // bytes of an entry.
    new_resources += fit_to_length(entry.name, kResourceNameLength);
    append_u16(new_resources, entry.type_code);
    append_i32(new_resources, locator_of(entry));
  }
  // New entries go right behind the last existing one, because readers step through a table as one
  // unbroken run from its offset. This splice and the two after it are made even when they have
  // nothing to insert, since splice_of expects to find them.
  splices.push_back(Splice{Role::kArchives,
                           n_biffs > 0 ? biff_offset + kBiffEntrySize * n_biffs : file_end, 0,
                           std::move(new_biffs)});
  splices.push_back(Splice{Role::kResources,
                           n_resources > 0 ? resource_offset + kResourceEntrySize * n_resources
                                           : file_end,
                           0, std::move(new_resources)});
  splices.push_back(Splice{Role::kNames, file_end, 0, std::move(new_names)});
  // In the order of their offsets; at one offset, in the order made.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.at < b.at; });
  // Must not be asked for a cut, as there may be none or several. The references it returns point
  // into splices, so that list must not be changed or sorted once they are taken.
  auto splice_of = [&splices](Role role) -> const Splice& {
    return *std::find_if(splices.begin(), splices.end(),
                         [role](const Splice& s) { return s.role == role; });
  };
  // Translates an old offset to a new one. With entries at 48, 62 and 76 and the middle one cut,
  // 76 becomes 62 while 62 stays, as the next entry now starts there. With one 12-byte archive
  // inserted at 48 instead, 48 becomes 60, because the insertion goes in front of what was there.
  auto moved = [&splices](int64_t offset) {
    int64_t result = offset;
    for (const Splice& s : splices) {
      if (s.erased > 0 && s.at < offset) result -= s.erased;
      if (s.erased == 0 && s.at <= offset) result += static_cast<int64_t>(s.inserted.size());
    }
    return result;
  };

  std::string out;
  out.reserve(source.size() + splices.size() * kResourceEntrySize);
  int64_t at = 0;
  for (Splice& s : splices) {
    out.append(source, static_cast<size_t>(at), static_cast<size_t>(s.at - at));
    s.placed_at = static_cast<int64_t>(out.size());
    out += s.inserted;
    at = s.at + s.erased;
  }
  out.append(source, static_cast<size_t>(at), std::string::npos);

  // Overwrites four bytes in place. The offset counts in the new file, so this may run only after
  // the copy is finished.
  auto put = [&out](int64_t offset, int64_t value) {
    encode_u32_at(out.data() + offset, static_cast<uint32_t>(value));
  };
  const Splice& biffs = splice_of(Role::kArchives);
  const Splice& resources = splice_of(Role::kResources);
  const Splice& names = splice_of(Role::kNames);
  const int64_t added = static_cast<int64_t>(resources.inserted.size()) / kResourceEntrySize;
  put(kHeaderBiffCount, n_biffs + static_cast<int64_t>(changes.added_archives.size()));
  // 10 resources with 2 cut and 1 added give 9. Relocated entries change neither side of the sum.
  put(kHeaderResourceCount, n_resources - static_cast<int64_t>(gone.size()) + added);
  // A table that had entries keeps its start, shifted by the splices before it. One that was empty
  // and now gains entries starts where they were inserted, since its old offset may point
  // anywhere.
  put(kHeaderBiffTable, n_biffs > 0 || changes.added_archives.empty() ? moved(biff_offset)
                                                                      : biffs.placed_at);
  put(kHeaderResourceTable, n_resources > 0 || added == 0 ? moved(resource_offset)
                                                          : resources.placed_at);
  // Both the entry and the name it points to may have shifted, so both offsets are translated. The
  // old values are read from bytes, which still has the original layout.
  for (int32_t i = 0; i < n_biffs; ++i) {
    const int64_t entry = biff_offset + kBiffEntrySize * i;
    put(moved(entry) + kBiffNameOffset, moved(read_i32_at(bytes, entry + kBiffNameOffset)));
  }
  // Fills in the zeros written earlier as name offsets, now that the place of the name block is
  // known.
  for (size_t i = 0; i < changes.added_archives.size(); ++i) {
    put(biffs.placed_at + kBiffEntrySize * static_cast<int64_t>(i) + kBiffNameOffset,
        names.placed_at + name_offsets[i]);
  }
  if (counts) {
    counts->removed = static_cast<int>(gone.size());
    counts->relocated = relocated;
    counts->added = static_cast<int>(added);
  }
  return out;
}

// A shorthand for changed_key with removals only. The number reported is of entries cut from the
// file, which can differ from the number of names asked for when some are absent or repeated.
std::string key_without_resources(std::string_view bytes,
                                  const std::vector<std::pair<std::string, uint16_t>>& resources,
                                  int* removed) {
  KeyChanges changes;
  changes.removed = resources;
  KeyChangeCounts counts;
  std::string out = changed_key(bytes, changes, &counts);
  *removed = counts.removed;
  return out;
}

// Ignores case: "itm" gives 0x3ED. An unknown extension is reported and then thrown as not found,
// so a caller that only wants to test one should use is_resource_extension.
uint16_t type_code_of_extension(std::string_view extension) {
  std::string upper = latin1_upper(extension);
  const auto& map = type_maps().by_extension;
  auto it = map.find(upper);
  if (it == map.end()) {
    to_console_and_log("ERROR: unknown resource extension [%s]\n", upper);
    throw Failure::not_found();
  }
  return it->second;
}

// An unknown code gives its hexadecimal text instead of a failure, so a listing can still name
// resources of unlisted types. type_code_of_extension does not accept that text back.
std::string extension_of_type_code(uint32_t code) {
  const auto& map = type_maps().by_code;
  auto it = map.find(code);
  if (it == map.end()) return format("0x%X", static_cast<int64_t>(code));
  return it->second;
}

bool is_resource_extension(std::string_view extension) {
  return type_maps().by_extension.count(latin1_upper(extension)) != 0;
}

// Throws not found both for an unknown extension and for a missing resource. The result refers to
// an entry inside the index, so the index must outlive it.
const KeyResourceEntry& find_resource_entry(const KeyIndex& index, std::string_view name,
                                            std::string_view extension) {
  const uint16_t code = type_code_of_extension(extension);
  const int64_t at = index.find(latin1_upper(name), code);
  if (at < 0) throw Failure::not_found();
  return index.resources()[static_cast<size_t>(at)];
}

// Colons in the stored archive name become slashes, so "data:area.bif" gives "data/area.bif";
// other characters are kept. Throws when the entry's archive index lies outside the table.
ResourceLocation location_of_entry(const KeyIndex& index, const KeyResourceEntry& entry) {
  ResourceLocation location;
  location.archive_path = biff_of(index, entry).name;
  for (char& c : location.archive_path) {
    if (c == ':') c = '/';
  }
  location.file_index = entry.file_index;
  location.tileset_index = entry.tileset_index;
  return location;
}

ResourceLocation locate_resource(const KeyIndex& index, std::string_view name,
                                 std::string_view extension) {
  return location_of_entry(index, find_resource_entry(index, name, extension));
}

// Keeps the order of the index and repeats duplicates, so a name can appear more than once
// although find returns only its first entry.
std::vector<std::string> resource_name_list(const KeyIndex& index) {
  std::vector<std::string> names;
  names.reserve(index.resources().size());
  for (const KeyResourceEntry& entry : index.resources()) {
    names.push_back(entry.name + "." + extension_of_type_code(entry.type_code));
  }
  return names;
}

}  // namespace ulvas
