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

namespace ulvas {

// One entry of a string table. Flags, volume and pitch are kept as read.
struct StringEntry {
  uint16_t flags = 0;
  std::string sound;  // at most 8 bytes, no extension; empty when none
  int32_t volume = 0;
  int32_t pitch = 0;
  std::string text;  // raw bytes, no terminator

  bool operator==(const StringEntry&) const = default;
};

// A string table: entries indexed by string reference (0 is the first).
using StringTable = std::vector<StringEntry>;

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

// The index from an entry's text to its references, over the male table.
// It keeps no copy of the texts: it maps a hash of the text to the chain of
// references inserted under it, newest first, and the caller compares the
// candidates' current texts (find_matching_entry does). A reference whose
// entry was replaced after insertion therefore stays listed under the hash
// of its old text, where the text comparison rejects it. The table is flat
// (open addressing), so building it for 100,000 entries allocates twice.
class TextIndex {
 public:
  void clear();
  void reserve(size_t entries);
  void insert(std::string_view text, int32_t reference);
  // Empties the index and inserts every entry of the table in ascending
  // order (the same as clear and insert one by one, but the hash table is
  // touched in prefetched batches, which matters at 100,000 entries).
  void build(const StringTable& table);
  // The same with the texts' hash_of values given (one per entry, as
  // parse_string_table_hashed computes them).
  void build(const StringTable& table, const std::vector<uint64_t>& hashes);
  // The references inserted under `text` (and, rarely, under another text of
  // the same hash), most recently inserted first.
  std::vector<int32_t> candidates(std::string_view text) const;
  // Calls fn(reference) for each candidate as above until it returns true;
  // returns whether it did.
  template <typename Fn>
  bool find_candidate(std::string_view text, Fn&& fn) const {
    for (int32_t node = head_of(hash_of(text)); node >= 0;
         node = nodes_[static_cast<size_t>(node)].older) {
      if (fn(nodes_[static_cast<size_t>(node)].reference)) return true;
    }
    return false;
  }
  size_t size() const { return nodes_.size(); }

  static uint64_t hash_of(std::string_view text);

 private:
  struct Slot {
    uint64_t hash = 0;
    int32_t head = -1;  // the newest node of this hash; -1: empty slot
  };
  struct Node {
    int32_t reference;
    int32_t older;  // the node inserted before under the same hash, or -1
  };
  int32_t head_of(uint64_t hash) const;
  void grow(size_t slots);
  void insert_hashed(uint64_t hash, int32_t reference);

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<Node> nodes_;
};

// Reads a TLK V1 image; `file_name` appears in messages only. Timed under
// "unmarshal TLK".
StringTable parse_string_table(std::string_view file_name, std::string_view bytes);

// The same, also giving hash_of of every text (computed while each text is
// copied), for building the text index without a second pass.
StringTable parse_string_table_hashed(std::string_view file_name, std::string_view bytes,
                                      std::vector<uint64_t>* hashes);

// The TLK V1 image of a table, texts packed in reference order. Timed under
// "marshal TLK".
std::string string_table_image(const StringTable& table);

// Writes the image to `out` (opened by the caller with open_for_writing in
// binary mode), closes it and reports "[name] created, N string entries".
void write_string_table(std::string_view name, const StringTable& table, File& out);

// "~text~", with " [sound]" when there is a sound; "<Invalid Strref N>"
// outside the table.
std::string display_form(const StringTable& table, int64_t reference);
// The same appended to `out`, for callers that build long texts.
void append_display_form(std::string& out, const StringTable& table, int64_t reference);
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
