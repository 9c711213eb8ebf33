#include "install/tp_string_changes.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "base/arch.h"
#include "base/failure.h"
#include "base/file_image.h"
#include "base/format.h"
#include "base/output.h"
#include "base/util.h"
#include "install/record_check.h"

namespace ulvas {
namespace {

constexpr std::string_view kMagic = "ULVAS STRING CHANGES 2";
// Files of the earlier version: their batches are checked with the text
// index's hash, and their table parts name no base.
constexpr std::string_view kMagicVersion1 = "ULVAS STRING CHANGES 1";

uint32_t crc32_of(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    // zlib counts in 32-bit units.
    const size_t n = std::min<size_t>(bytes.size(), size_t{1} << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

void append_entry(std::string& out, size_t reference, const StringEntryView& entry) {
  append_record_number(out, static_cast<int64_t>(reference), ' ');
  append_record_entry(out, entry);
}

// Appends one table's part of a batch: its letter, the table's size, the
// number of entries and the base's size and checksum, then each entry;
// entry_at(k) gives the k-th as its reference and value.
template <typename EntryAt>
void append_table_part(std::string& out, const char* letter, uint64_t size, size_t count,
                       const std::optional<TableBase>& base, EntryAt&& entry_at) {
  size_t bytes = 32;
  for (size_t k = 0; k < count; ++k) {
    const StringEntryView entry = entry_at(k).second;
    bytes += 40 + entry.sound.size() + entry.text.size();
  }
  out.reserve(out.size() + bytes);
  out += format("%s %d %d", letter, static_cast<int64_t>(size), static_cast<int64_t>(count));
  if (base) {
    out += format(" %d %d", static_cast<int64_t>(base->bytes), static_cast<int64_t>(base->crc));
  }
  out += '\n';
  for (size_t k = 0; k < count; ++k) {
    const auto [reference, entry] = entry_at(k);
    append_entry(out, reference, entry);
  }
}

std::string payload_of(const StringChangeBatch& batch) {
  std::string out;
  for (const auto& [letter, changes] : {std::pair{"m", &batch.male}, std::pair{"f", &batch.female}}) {
    if (!*changes) continue;
    const TableChanges& table = **changes;
    append_table_part(out, letter, table.size, table.entries.size(), table.base, [&](size_t k) {
      const ChangedString& changed = table.entries[k];
      return std::pair{static_cast<size_t>(changed.reference), view_of(changed.entry)};
    });
  }
  return out;
}

// A batch's checksum: a text that is cut short or holds another batch's
// leftover bytes does not match it.
std::string checksum_of(std::string_view payload, bool version1 = false) {
  return version1 ? std::to_string(TextIndex::hash_of(payload))
                  : std::to_string(crc32_of(payload));
}

std::string frame_of(uint64_t number, std::string_view payload) {
  std::string out = format("batch %d %d %s\n", static_cast<int64_t>(number),
                           static_cast<int64_t>(payload.size()), checksum_of(payload));
  out.reserve(out.size() + payload.size() + 4);
  out += payload;
  out += "end\n";
  return out;
}

TableChanges parse_table(StringRecordReader& reader, const std::vector<std::string_view>& head) {
  TableChanges table;
  const int64_t size = StringRecordReader::number(head[1]);
  const int64_t count = StringRecordReader::number(head[2]);
  if (size < 0 || count < 0) StringRecordReader::damaged();
  table.size = static_cast<uint64_t>(size);
  if (head.size() == 5) {
    const int64_t bytes = StringRecordReader::number(head[3]);
    const int64_t crc = StringRecordReader::number(head[4]);
    if (bytes < 0 || crc < 0 || crc > UINT32_MAX) StringRecordReader::damaged();
    table.base = TableBase{static_cast<uint64_t>(bytes), static_cast<uint32_t>(crc)};
  }
  for (int64_t i = 0; i < count; ++i) {
    const std::vector<int64_t> n = reader.numbers(6);
    if (n[0] < 0) StringRecordReader::damaged();
    ChangedString changed;
    changed.reference = n[0];
    changed.entry = reader.entry_after(n, 1);
    table.entries.push_back(std::move(changed));
  }
  return table;
}

StringChangeBatch parse_payload(std::string_view payload) {
  StringRecordReader reader(payload);
  StringChangeBatch batch;
  while (!reader.at_end()) {
    const std::vector<std::string_view> head = reader.fields();
    if (head.size() != 3 && head.size() != 5) StringRecordReader::damaged();
    if (head[0] == "m" && !batch.male) {
      batch.male = parse_table(reader, head);
    } else if (head[0] == "f" && !batch.female) {
      batch.female = parse_table(reader, head);
    } else {
      StringRecordReader::damaged();
    }
  }
  return batch;
}

// Whether two paths name one existing file.
bool same_file(Disk& disk, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::string ra = disk.resolved_path(a);
  return !ra.empty() && ra == disk.resolved_path(b);
}

bool is_base(const FileImage& image, const TableBase& base) {
  return image.size() == base.bytes && crc32_of(image.bytes()) == base.crc;
}

// The base of batches recorded against the table file at `path`: the file
// as it is now (read without the messages of a load).
TableBase base_of(Disk& disk, const std::string& path) {
  FileInfo info;
  if (!disk.file_info(path, &info)) fail_sys(path, ENOENT);
  const FileImage image = disk.read_image(path, info.size);
  return TableBase{image.size(), crc32_of(image.bytes())};
}

std::string bracketed_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "[" : " and [") + name + "]";
  return out;
}

// Renames the record at `path` aside, under the first free name, and fails
// with the error that says so.
[[noreturn]] void set_aside(Disk& disk, const std::string& path,
                            const std::vector<std::string>& tables) {
  std::string aside;
  for (int64_t n = 1;; ++n) {
    aside = format("%s.set-aside-%d", path, n);
    FileInfo info;
    if (!disk.file_info(aside, &info)) break;
  }
  disk.rename_over(path, aside);
  disk.sync_directory(parent_directory_of(path));
  to_console_and_log(
      "ERROR: [%s] holds string changes recorded for other tables than the present %s: it is set "
      "aside as [%s] and nothing of it was written\n",
      path, bracketed_list(tables), aside);
  fail(format("[%s] does not apply to the string tables it names", path));
}

// Appends the part of one table to a batch's payload: the references in
// `changed` (ascending) with their current values; those beyond the
// table's end are gone and left out. The same text as payload_of gives for
// the table's TableChanges, without copying the entries.
void append_changes_of(std::string& out, const char* letter, const StringTable& table,
                       const std::vector<size_t>& changed, const std::optional<TableBase>& base) {
  const size_t count = static_cast<size_t>(
      std::lower_bound(changed.begin(), changed.end(), table.size()) - changed.begin());
  append_table_part(out, letter, table.size(), count, base,
                    [&](size_t k) { return std::pair{changed[k], table[changed[k]]}; });
}

void merge_into(std::vector<size_t>& kept, const std::vector<size_t>& more) {
  if (kept.empty()) {
    kept = more;
    return;
  }
  std::vector<size_t> merged;
  merged.reserve(kept.size() + more.size());
  size_t a = 0, b = 0;
  while (a < kept.size() || b < more.size()) {
    size_t next = b >= more.size() || (a < kept.size() && kept[a] < more[b]) ? kept[a++] : more[b++];
    if (merged.empty() || merged.back() != next) merged.push_back(next);
  }
  kept.swap(merged);
}

}  // namespace

std::string string_changes_header(const StringTableOutputs& tables) {
  return string_record_header(kMagic, tables);
}

std::string string_change_batch_text(uint64_t number, const StringChangeBatch& batch) {
  return frame_of(number, payload_of(batch));
}

std::optional<StringChanges> parse_string_changes(std::string_view text) {
  StringRecordReader reader(text);
  StringChanges out;
  bool version1 = false;
  try {
    out.tables = reader.header(kMagic);
  } catch (const Failure&) {
    try {
      reader = StringRecordReader(text);
      out.tables = reader.header(kMagicVersion1);
      version1 = true;
    } catch (const Failure&) {
      return std::nullopt;
    }
  }
  // The batches up to the first that is cut short or does not check.
  for (uint64_t expected = 1; !reader.at_end(); ++expected) {
    try {
      StringRecordReader copy = reader;
      const std::vector<std::string_view> head = copy.fields(4);
      if (head[0] != "batch" ||
          StringRecordReader::number(head[1]) != static_cast<int64_t>(expected)) {
        break;
      }
      const int64_t length = StringRecordReader::number(head[2]);
      if (length < 0) break;
      std::string_view payload = copy.bytes(static_cast<size_t>(length));
      if (copy.line() != "end") break;
      if (checksum_of(payload, version1) != head[3]) break;
      out.batches.push_back(parse_payload(payload));
      reader = copy;
    } catch (const Failure&) {
      break;
    }
  }
  return out;
}

void StringChangeLog::append(GameContext& game, const StringTableOutputs& outputs) {
  const bool male = outputs.male && game.male_modified;
  const bool female = outputs.female && game.female_table && game.female_modified;
  if (!male && !female) return;
  std::vector<size_t> male_changed = game.male_table.take_changed();
  std::vector<size_t> female_changed =
      game.female_table ? game.female_table->take_changed() : std::vector<size_t>();
  merge_into(unsaved_male_, male_changed);
  merge_into(unsaved_female_, female_changed);
  // The batches are changes against the table files: a table saved
  // anywhere but where it was read from is first saved there whole.
  for (const auto& [saved, base, out, table, source] :
       {std::tuple{male, &male_base_, &outputs.male, &game.male_table, &game.male_table_path},
        std::tuple{female, &female_base_, &outputs.female,
                   game.female_table ? &*game.female_table : nullptr, &game.female_table_path}}) {
    if (!saved || *base) continue;
    if (!same_file(disk_, **out, *source)) {
      // The --backup directory keeps the table as it was before the run.
      if (game.recorder) game.recorder->before_write(**out);
      save_table_durably(disk_, **out, *table);
    }
    *base = base_of(disk_, **out);
  }
  std::string payload;
  if (male) append_changes_of(payload, "m", game.male_table, unsaved_male_, male_base_);
  if (female) append_changes_of(payload, "f", *game.female_table, unsaved_female_, female_base_);
  const std::string frame = frame_of(batches_ + 1, payload);
  if (written_ == 0 || damaged_) {
    // A new file, or the good part of a damaged one with the batch after
    // it, takes the old one's place whole.
    std::string text;
    if (written_ == 0) {
      text = string_changes_header(outputs);
    } else {
      text = disk_.read_file(path_, static_cast<int64_t>(written_));
      text.resize(static_cast<size_t>(written_));
    }
    const uint64_t good = text.size();
    text += frame;
    damaged_ = true;
    write_file_durably(disk_, path_, text, true);
    written_ = good;
  } else {
    // Until the batch is durable, the file may hold a part of it after the
    // good bytes.
    damaged_ = true;
    File out = disk_.open_file(path_, "ab");
    out.write(frame);
    out.sync();
    out.close();
  }
  damaged_ = false;
  written_ += frame.size();
  ++batches_;
  unsaved_male_.clear();
  unsaved_female_.clear();
}

void StringChangeLog::finish(const StringTableOutputs& outputs) {
  if (written_ == 0 && !damaged_) return;
  // The renamed tables' names first: the file may go only once they hold.
  for (const std::optional<std::string>& out : {outputs.male, outputs.female}) {
    if (out) disk_.sync_directory(parent_directory_of(*out));
  }
  FileInfo info;
  if (disk_.file_info(path_, &info)) disk_.remove_file(path_);
  disk_.sync_directory(parent_directory_of(path_));
  written_ = 0;
  batches_ = 0;
  damaged_ = false;
  male_base_.reset();
  female_base_.reset();
}

bool apply_string_changes(Disk& disk, const std::string& path, bool report) {
  FileInfo info;
  if (!disk.file_info(path, &info)) return false;
  const std::optional<StringChanges> changes =
      parse_string_changes(disk.read_file(path, info.size));
  if (changes) {
    for (const std::optional<std::string>& table : {changes->tables.male, changes->tables.female}) {
      if (table) check_inside_game(path, *table, "the string record");
    }
  }
  // Every table is looked at before any is written.
  std::vector<std::pair<std::string, StringTable>> to_save;
  std::vector<std::string> other_tables;
  if (changes && !changes->batches.empty()) {
    for (const bool is_male : {true, false}) {
      const std::optional<std::string>& out = is_male ? changes->tables.male : changes->tables.female;
      if (!out) continue;
      bool touched = false;
      std::optional<TableBase> base;
      for (const StringChangeBatch& batch : changes->batches) {
        const std::optional<TableChanges>& part = is_male ? batch.male : batch.female;
        if (!part) continue;
        if (!touched) base = part->base;
        touched = true;
      }
      if (!touched) continue;
      FileImage image = read_file_image(disk, *out, kMaxStringTableSize);
      const bool based = !base || is_base(image, *base);
      const StringTable current = parse_string_table(*out, std::move(image));
      StringTable table = current;
      for (const StringChangeBatch& batch : changes->batches) {
        const std::optional<TableChanges>& part = is_male ? batch.male : batch.female;
        if (!part) continue;
        table.resize(static_cast<size_t>(part->size));
        for (const ChangedString& changed : part->entries) {
          if (changed.reference >= 0 && static_cast<uint64_t>(changed.reference) < part->size) {
            table.set(static_cast<size_t>(changed.reference), changed.entry);
          }
        }
      }
      // A table saved since the batches (a run killed after saving it, or
      // a recovery killed half way) already holds them.
      if (table == current) continue;
      if (based) {
        to_save.emplace_back(*out, std::move(table));
      } else {
        other_tables.push_back(*out);
      }
    }
  }
  if (!other_tables.empty()) set_aside(disk, path, other_tables);
  std::vector<std::string> saved;
  for (const auto& [out, table] : to_save) {
    save_table_durably(disk, out, table);
    saved.push_back(out);
  }
  // The file goes only once the tables it names hold its changes.
  disk.remove_file(path);
  disk.sync_directory(parent_directory_of(path));
  if (report && !saved.empty()) {
    to_console_and_log("Recovery: the string changes of the interrupted run have been saved to %s\n",
                       bracketed_list(saved));
  }
  return true;
}

void save_table_durably(Disk& disk, const std::string& path, const StringTable& table) {
  write_file_durably(disk, path, true, [&table](File& out) { stream_string_table(table, out); });
}

}  // namespace ulvas
