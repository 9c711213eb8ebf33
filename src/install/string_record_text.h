// The text form shared by the installer's string records: the entries a
// component's STRING_SET replaced (beside its uninstall record) and the
// string changes of a run not yet saved to the tables (beside the journal).
// Both start with a header naming where the tables are saved, and write an
// entry as a line of numbers followed by its sound and text bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/string_table.h"

namespace ulvas {

// Where the run saves the string tables (none: they are not saved).
struct StringTableOutputs {
  std::optional<std::string> male;
  std::optional<std::string> female;
};

// The header: `magic`, then which tables are saved and where.
std::string string_record_header(std::string_view magic, const StringTableOutputs& tables);

// Appends the decimal form of n and then `after`.
void append_record_number(std::string& out, int64_t n, char after);
// Appends an entry: "flags volume pitch sound-length text-length", a line
// feed, the sound and text bytes and a line feed. A caller may put numbers
// of its own before it on the same line.
void append_record_entry(std::string& out, const StringEntryView& entry);

// Reads a record from a cursor; a piece that is cut short or not what it
// should be fails with "damaged string record".
class StringRecordReader {
 public:
  explicit StringRecordReader(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  std::string_view line();
  std::string_view bytes(size_t n);
  // The space-separated fields of a line; with `count`, exactly that many.
  std::vector<std::string_view> fields();
  std::vector<std::string_view> fields(size_t count);
  // A line of `count` numbers.
  std::vector<int64_t> numbers(size_t count);
  static int64_t number(std::string_view field);
  // The header written by string_record_header with this `magic`.
  StringTableOutputs header(std::string_view magic);
  // An entry whose five numbers are n[at] to n[at + 4] of the line just
  // read; its bytes follow.
  StringEntry entry_after(const std::vector<int64_t>& n, size_t at);
  [[noreturn]] static void damaged();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace ulvas
