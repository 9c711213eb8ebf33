// The resource index CHITIN.KEY (KEY V1): the archives and, for every
// resource, its name, type and place; the resource types both ways; and
// lookups by name and extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

struct KeyBiffEntry {
  int32_t length = 0;          // as recorded in the index; only listed
  std::string name;            // as stored, e.g. data\AREA000A.bif
  uint16_t location_flags = 0; // only listed
};

struct KeyResourceEntry {
  std::string name;  // at most 8 bytes, as stored
  uint16_t type_code = 0;
  uint32_t file_index = 0;     // locator bits 0-13
  uint32_t tileset_index = 0;  // locator bits 14-19
  uint32_t biff_index = 0;     // locator bits 20-31
};

struct ResourceLocation {
  std::string archive_path;  // the archive's name with ":" replaced by "/"
  uint32_t file_index = 0;
  uint32_t tileset_index = 0;
};

// The loaded index. The lookup table maps (stored name, type code) to the
// first entry of that name and type in table order (a flat hash table of
// entry positions); it is built at the first find, since many runs (a
// listing, a run that only writes string tables) never look a name up.
class KeyIndex {
 public:
  const std::vector<KeyBiffEntry>& biffs() const { return biffs_; }
  const std::vector<KeyResourceEntry>& resources() const { return resources_; }
  // The position of the first entry whose stored name equals `name` byte
  // for byte and whose type is `type_code`; -1 when there is none.
  int64_t find(std::string_view name, uint16_t type_code) const;

 private:
  friend KeyIndex make_key_index(std::vector<KeyBiffEntry>, std::vector<KeyResourceEntry>);
  std::vector<KeyBiffEntry> biffs_;
  std::vector<KeyResourceEntry> resources_;
  static uint64_t hash_of(std::string_view name, uint16_t type_code);
  void build_lookup() const;
  mutable std::vector<uint32_t> lookup_;  // power-of-two size, at most half full
};

KeyIndex make_key_index(std::vector<KeyBiffEntry> biffs, std::vector<KeyResourceEntry> resources);
// No archives, no resources.
KeyIndex empty_key_index();

// Reads a KEY V1 image; fails on a wrong signature or any count, table or
// name outside the file. Timed under "unmarshal KEY".
KeyIndex parse_key_index(std::string_view file_name, std::string_view bytes);

// The type code of an extension (any case). An unknown extension prints
// "ERROR: unknown resource extension [EXT]" and fails with Not_found.
uint16_t type_code_of_extension(std::string_view extension);
// The extension of a type code; "0x%X" of the code when it is unknown.
std::string extension_of_type_code(uint32_t code);
// Whether the extension (any case) names a resource type; prints nothing.
bool is_resource_extension(std::string_view extension);

// The first entry of that name (upper-cased) and extension; Not_found when
// absent (after the unknown-extension message, when that is the reason).
const KeyResourceEntry& find_resource_entry(const KeyIndex& index, std::string_view name,
                                            std::string_view extension);
// Where that entry lies; fails when its BIFF index is beyond the table.
ResourceLocation locate_resource(const KeyIndex& index, std::string_view name,
                                 std::string_view extension);
// The archive path of an entry's archive ("/" for ":"); fails when its BIFF
// index is beyond the table.
ResourceLocation location_of_entry(const KeyIndex& index, const KeyResourceEntry& entry);

// Changes of the index that installation actions make.
struct KeyChanges {
  // Resources taken out: NAME and type code, the name compared without case.
  std::vector<std::pair<std::string, uint16_t>> removed;
  // Archives added after the last of the archive table (their names go to
  // the end of the file).
  std::vector<KeyBiffEntry> added_archives;
  // Resources given a new place: every entry of the same name (compared
  // without case) and type takes this one's locator; a resource that has
  // no entry gets one, written with this name, after the last of the
  // resource table. The first of a name and type counts.
  std::vector<KeyResourceEntry> placed;
};

struct KeyChangeCounts {
  int removed = 0;    // entries taken out
  int relocated = 0;  // entries given a new locator
  int added = 0;      // entries added
};

// The bytes of a KEY file with the changes made. Whatever the order of the
// tables and names in the file, every offset past an entry taken out or
// put in moves with it, and every other byte stays as it is.
std::string changed_key(std::string_view bytes, const KeyChanges& changes,
                        KeyChangeCounts* counts = nullptr);

// The bytes of a KEY file without the entries of the resources named
// (NAME and type code, the name compared without case); every offset of
// the file past a removed entry moves with it. `removed` is set to the
// number of entries taken out.
std::string key_without_resources(std::string_view bytes,
                                  const std::vector<std::pair<std::string, uint16_t>>& resources,
                                  int* removed);

// "NAME.EXT" of every resource, in table order.
std::vector<std::string> resource_name_list(const KeyIndex& index);

}  // namespace ulvas
