#include "game/key.h"

#include <algorithm>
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

constexpr ResourceType kResourceTypes[] = {
    {"2DA", 0x3F4}, {"ARE", 0x3F2}, {"BAH", 0x44C}, {"BAM", 0x3E8}, {"BCS", 0x3EF},
    {"BIO", 0x3FE}, {"BMP", 0x001}, {"BS", 0x3F9},  {"CHR", 0x3FA}, {"CHU", 0x3EA},
    {"CRE", 0x3F1}, {"DLG", 0x3F3}, {"EFF", 0x3F8}, {"GAM", 0x3F5}, {"IDS", 0x3F0},
    {"INI", 0x802}, {"ITM", 0x3ED}, {"MOS", 0x3EC}, {"MVE", 0x002}, {"PLT", 0x006},
    {"PRO", 0x3FD}, {"SPL", 0x3EE}, {"SRC", 0x803}, {"STO", 0x3F6}, {"TIS", 0x3EB},
    {"VEF", 0x3FC}, {"VVC", 0x3FB}, {"WAV", 0x004}, {"WED", 0x3E9}, {"WFX", 0x005},
    {"WMP", 0x3F7},
};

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

const TypeMaps& type_maps() {
  static const TypeMaps maps;
  return maps;
}

constexpr uint32_t kEmptySlot = 0xffffffffu;

// The stored name of an entry's archive, when its BIFF index is inside the
// table.
const KeyBiffEntry& biff_of(const KeyIndex& index, const KeyResourceEntry& entry) {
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
  if (n_biffs < 0 || n_resources < 0) {
    fail(format("negative count in KEY file (%d BIFFs, %d resources)", n_biffs, n_resources));
  }
  // Both tables must lie inside the file before anything is reserved.
  if (n_resources > 0) check_field(bytes, resource_offset, kResourceEntrySize * n_resources);
  if (n_biffs > 0) check_field(bytes, biff_offset, kBiffEntrySize * n_biffs);

  std::vector<KeyResourceEntry> resources;
  resources.reserve(static_cast<size_t>(n_resources));
  for (int32_t i = 0; i < n_resources; ++i) {
    const int64_t at = resource_offset + kResourceEntrySize * i;
    KeyResourceEntry entry;
    // Inside the checked table: the name is cut at its first NUL byte.
    const char* name = bytes.data() + at + kResourceName;
    entry.name.assign(name, strnlen(name, kResourceNameLength));
    entry.type_code = read_u16_at(bytes, at + kResourceType);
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
    entry.name = read_text_field(bytes, name_offset, name_length);
    biffs.push_back(std::move(entry));
  }
  to_log_or_console("[%s] %d BIFFs, %d resources\n", file_name, n_biffs, n_resources);
  return make_key_index(std::move(biffs), std::move(resources));
}

}  // namespace

uint64_t KeyIndex::hash_of(std::string_view name, uint16_t type_code) {
  // Names hold at most 8 bytes in the file; longer names (never found)
  // still hash over all their bytes.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(type_code) << 48) ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t word = 0;
    const size_t n = std::min<size_t>(8, name.size() - at);
    for (size_t i = 0; i < n; ++i) {
      word |= static_cast<uint64_t>(static_cast<unsigned char>(name[at + i])) << (8 * i);
    }
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

int64_t KeyIndex::find(std::string_view name, uint16_t type_code) const {
  if (resources_.empty()) return -1;
  if (lookup_.empty()) build_lookup();
  const size_t mask = lookup_.size() - 1;
  for (size_t i = static_cast<size_t>(hash_of(name, type_code)) & mask;; i = (i + 1) & mask) {
    const uint32_t at = lookup_[i];
    if (at == kEmptySlot) return -1;
    const KeyResourceEntry& entry = resources_[at];
    if (entry.type_code == type_code && entry.name == name) return at;
  }
}

void KeyIndex::build_lookup() const {
  size_t slots = 16;
  while (slots < 2 * resources_.size()) slots *= 2;
  lookup_.assign(slots, kEmptySlot);
  const size_t mask = slots - 1;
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

std::string key_without_resources(std::string_view bytes,
                                  const std::vector<std::pair<std::string, uint16_t>>& resources,
                                  int* removed) {
  if (!bytes.starts_with(kKeySignature)) fail("not a valid KEY file (wrong sig)");
  const int32_t n_biffs = read_i32_at(bytes, kHeaderBiffCount);
  const int32_t n_resources = read_i32_at(bytes, kHeaderResourceCount);
  const int64_t biff_offset = read_i32_at(bytes, kHeaderBiffTable);
  const int64_t resource_offset = read_i32_at(bytes, kHeaderResourceTable);
  if (n_biffs < 0 || n_resources < 0) fail("negative count in KEY file");
  if (n_resources > 0) check_field(bytes, resource_offset, kResourceEntrySize * n_resources);
  if (n_biffs > 0) check_field(bytes, biff_offset, kBiffEntrySize * n_biffs);
  // The positions of the entries that go, in order.
  std::vector<int64_t> gone;
  for (int32_t i = 0; i < n_resources; ++i) {
    const int64_t at = resource_offset + kResourceEntrySize * i;
    const char* name_at = bytes.data() + at + kResourceName;
    std::string name = latin1_upper(std::string_view(name_at, strnlen(name_at, kResourceNameLength)));
    const uint16_t type = read_u16_at(bytes, at + kResourceType);
    for (const auto& [wanted, wanted_type] : resources) {
      if (wanted_type == type && latin1_upper(wanted) == name) {
        gone.push_back(at);
        break;
      }
    }
  }
  *removed = static_cast<int>(gone.size());
  auto moved = [&gone](int64_t offset) {
    int64_t before = std::lower_bound(gone.begin(), gone.end(), offset) - gone.begin();
    return offset - kResourceEntrySize * before;
  };
  std::string out;
  out.reserve(bytes.size());
  int64_t at = 0;
  for (int64_t position : gone) {
    out.append(bytes.substr(static_cast<size_t>(at), static_cast<size_t>(position - at)));
    at = position + kResourceEntrySize;
  }
  out.append(bytes.substr(static_cast<size_t>(at)));
  auto put = [&out](int64_t offset, int64_t value) {
    out.replace(static_cast<size_t>(offset), 4, encode_i32(value));
  };
  put(kHeaderResourceCount, n_resources - static_cast<int64_t>(gone.size()));
  put(kHeaderResourceTable, moved(resource_offset));
  put(kHeaderBiffTable, moved(biff_offset));
  for (int32_t i = 0; i < n_biffs; ++i) {
    const int64_t entry = biff_offset + kBiffEntrySize * i;
    put(moved(entry) + kBiffNameOffset, moved(read_i32_at(bytes, entry + kBiffNameOffset)));
  }
  return out;
}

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

std::string extension_of_type_code(uint32_t code) {
  const auto& map = type_maps().by_code;
  auto it = map.find(code);
  if (it == map.end()) return format("0x%X", static_cast<int64_t>(code));
  return it->second;
}

bool is_resource_extension(std::string_view extension) {
  return type_maps().by_extension.count(latin1_upper(extension)) != 0;
}

const KeyResourceEntry& find_resource_entry(const KeyIndex& index, std::string_view name,
                                            std::string_view extension) {
  const uint16_t code = type_code_of_extension(extension);
  const int64_t at = index.find(latin1_upper(name), code);
  if (at < 0) throw Failure::not_found();
  return index.resources()[static_cast<size_t>(at)];
}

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

std::vector<std::string> resource_name_list(const KeyIndex& index) {
  std::vector<std::string> names;
  names.reserve(index.resources().size());
  for (const KeyResourceEntry& entry : index.resources()) {
    names.push_back(entry.name + "." + extension_of_type_code(entry.type_code));
  }
  return names;
}

}  // namespace ulvas
