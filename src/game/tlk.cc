#include "game/tlk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "game/tlk_layout.h"

namespace ulvas {
namespace {

using namespace tlk_layout;

// Checks the entry table of the image and reports every text that does not
// lie inside the file (such an entry reads as empty); the entries stay in
// the image, to be decoded when they are read.
StringTable parse_entries(std::string_view file_name, std::shared_ptr<const FileImage> image) {
  const std::string_view bytes = image->bytes();
  const int64_t file_size = static_cast<int64_t>(bytes.size());
  const int32_t count = read_i32_at(bytes, kHeaderCount);
  const int32_t data_offset = read_i32_at(bytes, kHeaderTextData);
  if (count < 0) fail(format("negative number of string entries (%d)", count));
  // The whole entry table must lie inside the file: the records are read
  // without further checks after this one.
  check_field(bytes, kHeaderSize, kEntrySize * count);
  for (int32_t i = 0; i < count; ++i) {
    const char* record = bytes.data() + kHeaderSize + kEntrySize * i;
    const int32_t text_offset = decode_i32(record + kEntryTextOffset);
    const int32_t length = decode_i32(record + kEntryTextLength);
    if (length == 0) continue;
    const int64_t start = static_cast<int64_t>(data_offset) + text_offset;
    if (length < 0 || start < 0 || start > file_size || file_size - start < length) {
      to_log_or_console("[%s] error with string entry %d: %d + %d %d %d\n", file_name, i,
                        data_offset, text_offset, length, file_size);
    }
  }
  to_log_or_console("[%s] %d string entries\n", file_name, count);
  return StringTable::of_image(std::move(image), count, data_offset);
}

// Emits a table's TLK V1 file in order (header, entry records, texts) as
// pieces handed to `put`. The texts of entries read from the table's image
// go out as long runs where they lie back to back there; the rest of the
// file is never held whole: the header and records are encoded a record at
// a time.
template <typename Put>
void emit_table(const StringTable& table, Put&& put) {
  const size_t count = table.size();
  std::string header;
  header.reserve(kHeaderSize);
  // The fields in the order of their offsets above.
  header.append(kSignature);
  append_u16(header, 0);  // the language
  append_i32(header, static_cast<int64_t>(count));
  append_i32(header, kHeaderSize + kEntrySize * static_cast<int64_t>(count));
  put(std::string_view(header));
  // The records go out a block at a time, and the texts they place are
  // kept for the second pass (looking an entry up costs more than its
  // view).
  constexpr size_t kBlock = 512;
  constexpr size_t kRecord = static_cast<size_t>(kEntrySize);
  char records[kRecord * kBlock];
  std::vector<std::string_view> texts(count);
  int64_t placed = 0;
  for (size_t i = 0; i < count; ++i) {
    const StringEntryView entry = table[i];
    texts[i] = entry.text;
    char* const record = records + kRecord * (i % kBlock);
    encode_u16_at(record + kEntryFlags, entry.flags);
    // The sound field holds 8 bytes, padded with NUL bytes.
    const size_t sound = std::min<size_t>(entry.sound.size(), kSoundLength);
    std::memcpy(record + kEntrySound, entry.sound.data(), sound);
    std::memset(record + kEntrySound + sound, 0, kSoundLength - sound);
    encode_u32_at(record + kEntryVolume, static_cast<uint32_t>(entry.volume));
    encode_u32_at(record + kEntryPitch, static_cast<uint32_t>(entry.pitch));
    encode_u32_at(record + kEntryTextOffset, static_cast<uint32_t>(placed));
    encode_u32_at(record + kEntryTextLength, static_cast<uint32_t>(entry.text.size()));
    placed += static_cast<int64_t>(entry.text.size());
    if (i % kBlock == kBlock - 1 || i + 1 == count) {
      put(std::string_view(records, kRecord * (i % kBlock + 1)));
    }
  }
  // A text that lies in the table's image (an entry read from it and not
  // replaced) is recognised by where its bytes are.
  const std::string_view image = table.image_bytes();
  const char* const image_begin = image.data();
  const char* const image_end = image.data() + image.size();
  size_t run_start = 0, run_end = 0;
  auto flush_run = [&] {
    if (run_end > run_start) put(image.substr(run_start, run_end - run_start));
    run_start = run_end = 0;
  };
  for (const std::string_view text : texts) {
    if (text.empty()) continue;
    if (text.data() >= image_begin && text.data() < image_end) {
      const size_t at = static_cast<size_t>(text.data() - image_begin);
      if (run_end > run_start && at == run_end) {
        run_end += text.size();
      } else {
        flush_run();
        run_start = at;
        run_end = at + text.size();
      }
      continue;
    }
    flush_run();
    put(text);
  }
  flush_run();
}

// Collects small pieces into writes of about kChunk bytes; a piece of at
// least that size goes out directly.
class ChunkedWriter {
 public:
  explicit ChunkedWriter(File& out) : out_(out) { buffer_.reserve(kChunk); }
  void operator()(std::string_view piece) {
    if (buffer_.size() + piece.size() > kChunk) flush();
    if (piece.size() >= kChunk) {
      out_.write(piece);
    } else {
      buffer_.append(piece);
    }
  }
  void flush() {
    if (!buffer_.empty()) out_.write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kChunk = 256 * 1024;
  File& out_;
  std::string buffer_;
};

}  // namespace

StringTable parse_string_table(std::string_view file_name, FileImage image) {
  return time_step("unmarshal TLK", [&] {
    const std::string_view bytes = image.bytes();
    if (!bytes.starts_with(kSignature)) {
      fail("not a valid TLK file (wrong sig)");
    }
    return reporting_failure(
        [&] { return parse_entries(file_name, std::make_shared<const FileImage>(std::move(image))); },
        [&](const std::string&) {
          to_console_and_log("ERROR unmarshaling TLK file [%s]", file_name);
        });
  });
}

StringTable parse_string_table(std::string_view file_name, std::string_view bytes) {
  return parse_string_table(file_name, FileImage(std::string(bytes)));
}

std::string string_table_image(const StringTable& table) {
  return time_step("marshal TLK", [&] {
    std::string out;
    emit_table(table, [&out](std::string_view piece) { out.append(piece); });
    return out;
  });
}

void stream_string_table(const StringTable& table, File& out) {
  time_step("marshal TLK", [&] {
    ChunkedWriter writer(out);
    emit_table(table, writer);
    writer.flush();
  });
}

void write_string_table(std::string_view name, const StringTable& table, File& out) {
  stream_string_table(table, out);
  time_step("saving files", [&] {
    // The installation log may list components whose strings these are.
    out.sync();
    out.close();
  });
  to_console_and_log("[%s] created, %d string entries\n", name, table.size());
}

void append_display_form(std::string& out, const StringTable& table, int64_t reference) {
  if (reference < 0 || reference >= static_cast<int64_t>(table.size())) {
    out += format("<Invalid Strref %d>", reference);
    return;
  }
  append_display_form(out, table[static_cast<size_t>(reference)]);
}

void append_display_form(std::string& out, const StringEntryView& entry) {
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
    const StringEntryView m = male[static_cast<size_t>(ref)];
    if (m.text != text.text || m.sound != text.sound) return false;
    if (female) {
      // A female table shorter than the male one cannot hold the variant.
      if (static_cast<size_t>(ref) >= female->size()) return false;
      const StringEntryView f = (*female)[static_cast<size_t>(ref)];
      if (f.text != text.female_text || f.sound != text.female_sound) return false;
    }
    found = ref;
    return true;
  });
  if (found < 0) return std::nullopt;
  return found;
}

}  // namespace ulvas
