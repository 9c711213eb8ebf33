// The string tables DIALOG.TLK and DIALOGF.TLK (TLK V1): reading and
// writing them byte-exact, the display form of an entry, new entries from a
// literal text, and the search for an existing entry equal to a text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/arch.h"
#include "base/file_image.h"
#include "game/string_table.h"

namespace ulvas {

// A literal text as written in D, TRA and TP2 files: the male text and
// sound and their female variants (which repeat the male ones when the
// source gives a single text).
struct LocalString {
  std::string text;
  std::string sound;
  std::string female_text;
  std::string female_sound;

  bool operator==(const LocalString&) const = default;
};

// Reads a TLK V1 image; `file_name` appears in messages only. Timed under
// "unmarshal TLK". The table keeps the image and decodes entries when they
// are read; only the entry table is checked here.
StringTable parse_string_table(std::string_view file_name, FileImage image);
// The same for bytes the caller keeps: the table holds a copy.
StringTable parse_string_table(std::string_view file_name, std::string_view bytes);

// The TLK V1 image of a table, texts packed in reference order. Timed under
// "marshal TLK".
std::string string_table_image(const StringTable& table);

// Writes the image to `out` (open for writing in binary mode) through a
// buffer of a fraction of a megabyte: the header, the entry records and the
// texts, which come from the table's image as long runs where they lie back
// to back there. The whole image is never built. Timed under "marshal TLK".
void stream_string_table(const StringTable& table, File& out);
// stream_string_table to `out` (opened by the caller with open_for_writing),
// then makes it durable, closes it and reports "[name] created, N string
// entries".
void write_string_table(std::string_view name, const StringTable& table, File& out);

// "~text~", with " [sound]" when there is a sound; "<Invalid Strref N>"
// outside the table.
std::string display_form(const StringTable& table, int64_t reference);
// The same appended to `out`, for callers that build long texts.
void append_display_form(std::string& out, const StringTable& table, int64_t reference);
// The form of an entry read from a table.
void append_display_form(std::string& out, const StringEntryView& entry);
// Empty without a table, otherwise display_form.
std::string display_form_optional(const std::optional<StringTable>& table, int64_t reference);

// The (male, female) entries for a new text: flags 7, volume and pitch 0.
std::pair<StringEntry, StringEntry> make_entry_pair(const LocalString& text);

// The highest reference whose male entry has the text and sound of `text`
// and, with a female table, whose female entry has its female text and
// sound. Fails with Not_found when there is none. A candidate beyond the end
// of a shorter female table does not match.
int32_t find_matching_entry(const LocalString& text, const StringTable& male,
                            const std::optional<StringTable>& female, const TextIndex& index);
// The same without the failure: no value when there is none.
std::optional<int32_t> find_matching_entry_if_any(const LocalString& text, const StringTable& male,
                                                  const std::optional<StringTable>& female,
                                                  const TextIndex& index);

}  // namespace ulvas
