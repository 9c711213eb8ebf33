/*
 * Builds byte images of game files for tests and reads them back. The item, spell and effect
 * images are written field by field at fixed offsets, and the sample set pairs them with string
 * entries whose references it numbers as it goes. A generic builder instead lays a file out from
 * its FileType table; the record readers and the consistency check find the lists again through
 * file_type_of and list_place.
 */
#include "support/effect_fixtures.h"

#include <algorithm>

#include "base/fields.h"

namespace ulvas::testing {

std::string item_or_spell_image(std::string_view signature, const std::vector<EffectSpec>& effects,
                                int32_t name_ref) {
  // Bytes not written below stay zero. The effect count at 0x70 fills the last two header bytes,
  // so the appended blocks begin exactly at 114; three effects make 114 + 3 * 48 = 258 bytes.
  std::string out(114, '\0');
  out.replace(0, 8, fit_to_length(signature, 8));
  out.replace(0x08, 4, encode_i32(name_ref));  // unidentified name
  out.replace(0x0C, 4, encode_i32(name_ref));  // identified name
  out.replace(0x64, 4, encode_i32(114));       // ability headers (none)
  out.replace(0x6A, 4, encode_i32(114));       // effect blocks
  out.replace(0x70, 2, encode_u16(static_cast<int64_t>(effects.size())));
  for (const EffectSpec& effect : effects) {
    std::string block(48, '\0');
    block.replace(0, 2, encode_u16(effect.opcode));
    // A block keeps the target in one byte and the opcode in two, whereas effect_file_image gives
    // each of them four.
    block[2] = static_cast<char>(effect.target);
    block.replace(4, 4, encode_i32(effect.parameter1));
    block.replace(8, 4, encode_i32(effect.parameter2));
    block[12] = 1;  // timing: permanent
    out += block;
  }
  return out;
}

std::string effect_file_image(const EffectSpec& effect) {
  std::string out(272, '\0');
  out.replace(0, 8, "EFF V2.0");
  out.replace(8, 8, "EFF V2.0");
  out.replace(16, 4, encode_i32(effect.opcode));
  out.replace(20, 4, encode_i32(effect.target));
  out.replace(28, 4, encode_i32(effect.parameter1));
  out.replace(32, 4, encode_i32(effect.parameter2));
  return out;
}

EffectFixtures sample_effect_resources(int32_t first_string) {
  EffectFixtures f;
  auto add = [&](std::string text, std::string sound) {
    StringEntry e;
    // Must come before `sound` is moved from. Bit 0 marks a text and bit 1 a sound, so 3 means
    // both.
    e.flags = sound.empty() ? 1 : 3;
    e.sound = std::move(sound);
    e.text = std::move(text);
    f.strings.push_back(std::move(e));
    return first_string + static_cast<int32_t>(f.strings.size()) - 1;
  };
  // References follow the order of these calls: with `first_string` 1000, ring is 1000, glow 1001,
  // curse 1002 and stone 1003.
  const int32_t ring = add("Ring of Ulvas", "");
  const int32_t glow = add("The ring glows with a cold light.", "ULVGLOW");
  const int32_t curse = add("Curse of the Hermit", "");
  const int32_t stone = add("Grey Stone", "");

  // Display string (with a sound), immunity to an effect named in the
  // table, and an ordinary effect.
  f.resources.push_back(
      {"ULVRING", "ITM",
       item_or_spell_image("ITM V1  ", {{139, glow, 0}, {101, 0, 128}, {0, 2, 0}}, ring)});
  // An opcode beyond the table, a placeholder entry of the table, and an
  // immunity to an opcode beyond the table.
  f.resources.push_back(
      {"ULVCURSE", "SPL",
       item_or_spell_image("SPL V1  ", {{400, 0, 0}, {61, 0, 0}, {101, 0, 1000}}, curse)});
  // A stand-alone effect displaying a string that the table does not hold.
  f.resources.push_back({"ULVWARD", "EFF", effect_file_image({139, 999999, 0, 2})});
  // An item without effects.
  f.resources.push_back({"ULVSTONE", "ITM", item_or_spell_image("ITM V1  ", {}, stone)});
  return f;
}

std::string laid_out_file(const FileType& type, int32_t count, int32_t type_field) {
  std::string b(static_cast<size_t>(type.header_size), '\0');
  b.replace(0, type.signature.size(), type.signature);
  if (type_field != 0) write_number(b, 0, Field{"type", 0x08, 2}, type_field);
  for (size_t i = 0; i < type.lists.size(); ++i) {
    const RecordList& l = type.lists[i];
    if (l.base_at >= 0) continue;
    // Taken from the position in the table, so a skipped list leaves a gap in the markers and the
    // later ones keep their numbers.
    const char marker = static_cast<char>(i + 1);
    if (l.offset_at < 0) {  // a fixed part: there when the type asks for it
      if (l.min_type != 0 && type_field < l.min_type) continue;
      b.resize(static_cast<size_t>(l.fixed_at + l.record_size), '\0');
      b[static_cast<size_t>(l.fixed_at)] = marker;
      continue;
    }
    // The current end of the file is where this list will start, so the offset must be written
    // before the records are added. With a 100-byte header and two 10-byte records, the next list
    // gets offset 120.
    write_number(b, 0, Field{"offset", l.offset_at, 4}, static_cast<int32_t>(b.size()));
    // A list without a count field is a single block, whatever `count` says.
    const int32_t n = l.count_size == 0 ? 1 : count;
    if (l.count_size > 0) write_number(b, 0, Field{"count", l.count_at, l.count_size}, n);
    for (int32_t k = 0; k < n; ++k) {
      std::string record(static_cast<size_t>(l.record_size), '\0');
      record[0] = marker;
      b += record;
    }
  }
  for (const IndexRange& r : type.ranges) {
    if (r.owner >= 0) continue;
    write_number(b, 0, Field{"count", r.count_at, r.count_size}, count);
  }
  return b;
}

// The bytes must be of a known file type, as the result of file_type_of is used unchecked here and
// in the three readers below.
int32_t at_record(const std::string& b, std::string_view list, int32_t index, int32_t within) {
  const FileType& t = *file_type_of(b);
  return list_place(b, t, t.list(list), within).at(index);
}

std::string record_text(const std::string& b, std::string_view list, int32_t index, std::string_view name,
                        int32_t within) {
  const FileType& t = *file_type_of(b);
  return read_text(b, at_record(b, list, index, within), *find_field(record_fields(b, t, t.list(list)), name));
}

int32_t record_number(const std::string& b, std::string_view list, int32_t index, std::string_view name,
                      int32_t within) {
  const FileType& t = *file_type_of(b);
  return read_number(b, at_record(b, list, index, within), *find_field(record_fields(b, t, t.list(list)), name));
}

int32_t count_of(const std::string& b, std::string_view list, int32_t within) {
  const FileType& t = *file_type_of(b);
  return list_place(b, t, t.list(list), within).count;
}

std::string list_inconsistencies(std::string_view b) {
  const FileType* t = file_type_of(b);
  if (!t) return "not a known file type";
  std::string wrong;
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (size_t i = 0; i < t->lists.size(); ++i) {
    const int list = static_cast<int>(i);
    for (int32_t w = 0; w < holders_of(b, *t, list); ++w) {
      ListPlace p = list_place(b, *t, list, w);
      // Worked out in 64 bits, so that a huge count read from a damaged file cannot wrap round and
      // seem to fit.
      int64_t end = int64_t{p.offset} + int64_t{p.count} * p.record_size;
      // A list of records lies past the header; a fixed part may lie in it.
      int32_t start = t->lists[i].offset_at < 0 ? 0 : t->header_size;
      if (p.count > 0 && (p.offset < start || end > static_cast<int64_t>(b.size()))) {
        wrong += std::string(t->lists[i].name) + " outside the file; ";
      }
      if (p.count > 0) spans.emplace_back(p.offset, end);
    }
  }
  // Once sorted by start, comparing neighbours is enough to notice an overlap. Lists that only
  // touch, such as 100 to 120 and 120 to 140, pass. Empty lists were left out, so their offsets do
  // not matter.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) wrong += "two lists overlap; ";
  }
  for (size_t r = 0; r < t->ranges.size(); ++r) {
    const IndexRange& range = t->ranges[r];
    for (int32_t w = 0; w < holders_of(b, *t, range.target); ++w) {
      // A range of the header has one owner, passed to range_of as index -1.
      int32_t owners = range.owner < 0 ? 1 : list_place(b, *t, range.owner, w).count;
      int32_t total = list_place(b, *t, range.target, w).count;
      for (int32_t i = 0; i < owners; ++i) {
        auto [first, n] = range_of(b, *t, static_cast<int>(r), range.owner < 0 ? -1 : i, w);
        // An empty range may start anywhere. With 4 records, first 2 and n 2 fits, while n 3
        // reaches 5 and is reported.
        if (n > 0 && (first < 0 || int64_t{first} + n > total)) wrong += "a range past its list; ";
      }
    }
  }
  return wrong;
}

}  // namespace ulvas::testing
