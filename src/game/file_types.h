// The binary file types of the game as tables: named fields at fixed
// offsets, and lists of records that the header (or a record) points to by
// an offset and a count. One pair of functions grows and shrinks any list
// and keeps every other offset, count and record index of the file right,
// so that an edit never leaves a table pointing at the wrong bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ulvas {

// A field of a header or record: `size` 1, 2 or 4 is a little-endian
// number (signed when `is_signed`), any other size a text (8: a resource
// name) padded with NUL bytes.
struct Field {
  std::string_view name;
  int32_t offset = 0;
  int32_t size = 4;
  bool is_signed = false;
};

// A list of records. Its offset and count are stored in the header at
// `offset_at` and `count_at` (count_size 0: exactly one record, a block of
// fixed size). With `base_at` >= 0 both are held by each record of the
// list whose offset is at `base_at` (the maps of a world map each hold
// their areas and links), the record chosen by the `within` argument of
// the functions below. With `offset_at` -1 the list is one record at the
// fixed place `fixed_at`, there only when the 16-bit type at 0x08 is at
// least `min_type` (the parts of a projectile, the effect of an EFF file).
struct RecordList {
  std::string_view name;
  int32_t offset_at = 0;
  int32_t count_at = 0;
  int32_t count_size = 4;
  int32_t record_size = 0;
  std::span<const Field> fields;
  int32_t base_at = -1;
  int32_t fixed_at = -1;
  int32_t min_type = 0;
};

// A range of one list's records named by a first index and a count held in
// the header (owner -1) or in each record of another list: the effects of
// an item's ability, a creature's memorized spells of one level, the items
// of an area's container.
struct IndexRange {
  int owner = -1;  // the list whose records hold the range; -1 the header
  int target = 0;  // the list the indices point into
  int32_t first_at = 0;
  int32_t first_size = 2;
  int32_t count_at = 0;
  int32_t count_size = 2;
};

struct FileType {
  std::string_view name;       // "ITM V1"
  std::string_view signature;  // the first 8 bytes
  int32_t header_size = 0;
  std::span<const Field> header;
  std::span<const RecordList> lists;
  std::span<const IndexRange> ranges;

  // The list of that name, -1 when none.
  int list(std::string_view list_name) const;
  // "ITM", "SPL", "CRE", "EFF", "STO", "ARE", "WMP" or "PRO".
  std::string_view family() const { return name.substr(0, 3); }
};

// The tables of ITM V1, SPL V1, CRE V1.0, EFF V2.0, STO V1.0, ARE V1.0,
// WMP V1.0 and PRO V1.0 (the enhanced editions' items and spells share the
// V1 layout; their creatures may use either effect version, which the
// creature's byte at 0x33 tells, as every creature version does).
const FileType& itm_v1();
const FileType& spl_v1();
const FileType& cre_v10();
const FileType& eff_v2();
const FileType& sto_v10();
const FileType& are_v10();
const FileType& wmp_v10();
const FileType& pro_v10();
// The other engines' variants: Planescape: Torment's items (ITM V1.1,
// the V1 layout with a longer header), creatures (CRE V1.2: other slots,
// the lists further on) and stores (STO V1.1, the V1.0 layout); Icewind
// Dale's creatures (CRE V9.0: V1.0 with more header before the lists) and
// stores (STO V9.0: longer header and records); Icewind Dale II's spells
// (SPL V2.0, the V1 layout with a longer header), creatures (CRE V2.2:
// spells by class and level, other slots) and areas (ARE V9.1: V1.0 with
// 16 more header bytes before the lists).
const FileType& itm_v11();
const FileType& spl_v20();
const FileType& cre_v12();
const FileType& cre_v22();
const FileType& cre_v90();
const FileType& sto_v11();
const FileType& sto_v90();
const FileType& are_v91();
// Every table above.
std::span<const FileType> file_types();
// The table whose signature the bytes start with; none for any other.
const FileType* file_type_of(std::string_view bytes);

// The fields of an effect record: the 48-byte one of items, spells and
// creatures of version 0, and the 264-byte one of EFF V2.0 (as a creature
// holds it; an EFF file has 8 more bytes of signature before it).
std::span<const Field> effect_v1_fields();
std::span<const Field> effect_v2_fields();
inline constexpr int32_t kEffectV1Size = 0x30;
inline constexpr int32_t kEffectV2Size = 0x108;

// The field of that name in a table, or none.
const Field* find_field(std::span<const Field> fields, std::string_view name);

// A field's value as a number (sizes 1, 2, 4) at `base`. Fails when outside
// the bytes.
int32_t read_number(std::string_view bytes, int32_t base, const Field& field);
void write_number(std::string& bytes, int32_t base, const Field& field, int32_t value);
// A text field, cut at its first NUL byte.
std::string read_text(std::string_view bytes, int32_t base, const Field& field);
void write_text(std::string& bytes, int32_t base, const Field& field, std::string_view text);

// The fields of a list's records (a creature's effects: those of its
// effect version).
std::span<const Field> record_fields(std::string_view bytes, const FileType& type, int list);

// Where a list is and how many records it holds.
struct ListPlace {
  int32_t offset = 0;
  int32_t count = 0;
  int32_t record_size = 0;
  // The file offset of record `index`. A record beyond the reach of any
  // file (the offset or count of a damaged file) fails as a read outside
  // the bytes does.
  int32_t at(int32_t index) const;
};
// `within`: for a list held by the records of another (base_at), the
// record that holds it (the map of a world map); 0 for any other list.
ListPlace list_place(std::string_view bytes, const FileType& type, int list, int32_t within = 0);
// How many records hold the list: the maps of a world map for their
// areas and links, 1 for a list of the header.
int32_t holders_of(std::string_view bytes, const FileType& type, int list);

// Inserts `records` (whole records of the list) before record `position`
// (0 to the count) of `list`. Every other list at or after the bytes
// inserted moves (those of every map too); every index range of the list
// past the position moves; the range of record `owner_record` of list
// `owner` (owner -1: the header's range named by `range`, or none with
// range -1) grows to take them (an empty one starts at the position).
// Returns the file offset of the first inserted record.
int32_t insert_records(std::string& bytes, const FileType& type, int list, int32_t position,
                       std::string_view records, int range = -1, int32_t owner_record = -1,
                       int32_t within = 0);
// Removes `n` records of `list` from `position`; every range loses the
// removed records it held, and later offsets and indices move back. A
// fixed part (offset_at -1) neither grows nor shrinks: both fail on it.
void delete_records(std::string& bytes, const FileType& type, int list, int32_t position,
                    int32_t n, int32_t within = 0);

// The range's (first, count) in the header or in record `record` of its
// owner list.
std::pair<int32_t, int32_t> range_of(std::string_view bytes, const FileType& type, int range,
                                     int32_t record, int32_t within = 0);

}  // namespace ulvas
