/*
 * Writes string records as lines of numbers followed by raw bytes, and reads them back with a
 * cursor. Lengths are written before the bytes they measure, so paths, sounds and texts may
 * themselves contain spaces or line feeds. The reader takes pieces strictly in the order they were
 * written, and each piece moves the cursor past itself. The views it returns point into the
 * caller's text, while headers and entries are copied out.
 */
#include "install/string_record_text.h"

#include <charconv>
#include <cstdlib>

#include "base/failure.h"

namespace ulvas {

std::string string_record_header(std::string_view magic, const StringTableOutputs& tables) {
  const std::string male = tables.male.value_or("");
  const std::string female = tables.female.value_or("");
  std::string out(magic);
  out += '\n';
  // A flag goes before each length so that a missing table differs from an empty path. With male
  // "m.tlk" and no female the line is "1 5 0 0".
  append_record_number(out, tables.male.has_value(), ' ');
  append_record_number(out, static_cast<int64_t>(male.size()), ' ');
  append_record_number(out, tables.female.has_value(), ' ');
  append_record_number(out, static_cast<int64_t>(female.size()), '\n');
  out += male;
  out += female;
  out += '\n';
  return out;
}

void append_record_number(std::string& out, int64_t n, char after) {
  // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
  // room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
  out += after;
}

void append_record_entry(std::string& out, const StringEntryView& entry) {
  append_record_number(out, entry.flags, ' ');
  append_record_number(out, entry.volume, ' ');
  append_record_number(out, entry.pitch, ' ');
  append_record_number(out, static_cast<int64_t>(entry.sound.size()), ' ');
  append_record_number(out, static_cast<int64_t>(entry.text.size()), '\n');
  out += entry.sound;
  out += entry.text;
  out += '\n';
}

std::string_view StringRecordReader::line() {
  const size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) damaged();
  std::string_view out = text_.substr(pos_, end - pos_);
  pos_ = end + 1;
  return out;
}

std::string_view StringRecordReader::bytes(size_t n) {
  // Comparing with what remains, rather than adding n to pos_, keeps a huge length from wrapping
  // round. pos_ never passes the end of the text.
  if (text_.size() - pos_ < n) damaged();
  std::string_view out = text_.substr(pos_, n);
  pos_ += n;
  return out;
}

std::vector<std::string_view> StringRecordReader::fields() {
  std::vector<std::string_view> out;
  std::string_view rest = line();
  for (;;) {
    const size_t space = rest.find(' ');
    // Two spaces in a row give an empty field, and an empty line gives one empty field, which
    // number() then refuses.
    out.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) return out;
    rest.remove_prefix(space + 1);
  }
}

std::vector<std::string_view> StringRecordReader::fields(size_t count) {
  std::vector<std::string_view> out = fields();
  if (out.size() != count) damaged();
  return out;
}

std::vector<int64_t> StringRecordReader::numbers(size_t count) {
  std::vector<int64_t> out;
  for (std::string_view field : fields(count)) out.push_back(number(field));
  return out;
}

int64_t StringRecordReader::number(std::string_view field) {
  const std::string text(field);
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test: strtoll would return 0 with `end` already at the terminator.
  if (text.empty() || *end != '\0') damaged();
  return value;
}

StringTableOutputs StringRecordReader::header(std::string_view magic) {
  if (line() != magic) damaged();
  const std::vector<int64_t> n = numbers(4);
  if (n[1] < 0 || n[3] < 0) damaged();
  const std::string_view male = bytes(static_cast<size_t>(n[1]));
  const std::string_view female = bytes(static_cast<size_t>(n[3]));
  if (!line().empty()) damaged();
  StringTableOutputs tables;
  if (n[0]) tables.male = std::string(male);
  if (n[2]) tables.female = std::string(female);
  return tables;
}

// `n` must hold at least at + 5 numbers, which is not checked here; callers get that from
// numbers(count). With one number of their own in front, they read six and pass at = 1.
StringEntry StringRecordReader::entry_after(const std::vector<int64_t>& n, size_t at) {
  if (n[at + 3] < 0 || n[at + 4] < 0) damaged();
  StringEntry entry;
  entry.flags = static_cast<uint16_t>(n[at]);
  entry.volume = static_cast<int32_t>(n[at + 1]);
  entry.pitch = static_cast<int32_t>(n[at + 2]);
  entry.sound = std::string(bytes(static_cast<size_t>(n[at + 3])));
  entry.text = std::string(bytes(static_cast<size_t>(n[at + 4])));
  // The rest of the line must be empty. A length one too small would leave a byte here and fail,
  // instead of shifting every later entry.
  if (!line().empty()) damaged();
  return entry;
}

void StringRecordReader::damaged() { fail("damaged string record"); }

}  // namespace ulvas
