// A string table held as the TLK file image it was read from: an entry is
// decoded from its record only when it is read, entries appended or
// replaced during the run are kept beside the image, and the text index
// (text to string reference) is built the first time a text is looked up.
// A table of 100,000 entries thus costs one mapping at load rather than
// 200,000 strings, and writing it back streams the texts from the image.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/file_image.h"

namespace ulvas {

// One entry of a string table, as an owned value (new and replaced
// entries, test fixtures). Flags, volume and pitch are kept as read.
struct StringEntry {
  uint16_t flags = 0;
  std::string sound;  // at most 8 bytes, no extension; empty when none
  int32_t volume = 0;
  int32_t pitch = 0;
  std::string text;  // raw bytes, no terminator

  bool operator==(const StringEntry&) const = default;
};

// One entry as read from a table: the texts refer into the table (its
// image or its kept entries) and stay valid until the table is changed.
struct StringEntryView {
  uint16_t flags = 0;
  std::string_view sound;
  int32_t volume = 0;
  int32_t pitch = 0;
  std::string_view text;

  StringEntry to_entry() const {
    return StringEntry{flags, std::string(sound), volume, pitch, std::string(text)};
  }
  operator StringEntry() const { return to_entry(); }
  bool operator==(const StringEntryView&) const = default;
  friend bool operator==(const StringEntryView& a, const StringEntry& b) {
    return a.flags == b.flags && a.sound == b.sound && a.volume == b.volume &&
           a.pitch == b.pitch && a.text == b.text;
  }
};

// An entry seen as a view of its own texts.
inline StringEntryView view_of(const StringEntry& entry) {
  return StringEntryView{entry.flags, entry.sound, entry.volume, entry.pitch, entry.text};
}

class StringTable;

// The index from an entry's text to its references. It keeps no copy of the
// texts: it maps a hash of the text to the chain of references inserted
// under it, newest first, and the caller compares the candidates' current
// texts (find_matching_entry does). A reference whose entry was replaced
// after insertion therefore stays listed under the hash of its old text,
// where the text comparison rejects it. The table is flat (open
// addressing), so building it for 100,000 entries allocates twice.
class TextIndex {
 public:
  void clear();
  void reserve(size_t entries);
  void insert(std::string_view text, int32_t reference);
  // Empties the index and inserts every entry of the table in ascending
  // order (the same as clear and insert one by one, but the hash table is
  // touched in prefetched batches, which matters at 100,000 entries).
  void build(const StringTable& table);
  // The same for references 0 to hashes.size() - 1, given the hash_of of
  // each one's text.
  void build(const std::vector<uint64_t>& hashes);
  // The references inserted under `text` (and, rarely, under another text of
  // the same hash), most recently inserted first.
  std::vector<int32_t> candidates(std::string_view text) const;
  // Calls fn(reference) for each candidate as above until it returns true;
  // returns whether it did.
  template <typename Fn>
  bool find_candidate(std::string_view text, Fn&& fn) const {
    for (int32_t node = head_of(hash_of(text)); node >= 0;
         node = nodes_[static_cast<size_t>(node)].older) {
      const int32_t reference = nodes_[static_cast<size_t>(node)].reference;
      if (reference >= 0 && fn(reference)) return true;
    }
    return false;
  }
  // Moves `reference`, inserted under a text of hash `old_hash`, to the
  // chain of `new_hash`, in its place there as if the chains had been built
  // in ascending order of reference.
  void move(int32_t reference, uint64_t old_hash, uint64_t new_hash);
  size_t size() const { return nodes_.size(); }

  static uint64_t hash_of(std::string_view text);

 private:
  // A slot keeps the low 32 bits of the hash (which also place it):
  // texts whose hashes agree in those bits share a chain, which costs
  // only a comparison, and a slot is 8 bytes.
  struct Slot {
    uint32_t hash = 0;
    int32_t head = -1;  // the newest node of this hash; -1: empty slot
  };
  struct Node {
    int32_t reference;  // -1: a reference moved to another chain
    int32_t older;  // the node inserted before under the same hash, or -1
  };
  int32_t head_of(uint64_t hash) const;
  void grow(size_t slots);
  void insert_hashed(uint64_t hash, int32_t reference);

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<Node> nodes_;
};

// A string table: entries indexed by string reference (0 is the first).
// The text index covers every entry with its current text: it is built at
// the first lookup and from then on kept in step by each change (a
// replaced entry moves to the chain of its new text, an added one is
// inserted), so that no lookup has to build it again.
class StringTable {
 public:
  StringTable() = default;
  StringTable(std::initializer_list<StringEntry> entries);
  StringTable(std::vector<StringEntry> entries);  // NOLINT: tables are lists of entries
  StringTable(size_t count, const StringEntry& entry);

  // A table over a TLK V1 image whose entry table (`count` records after
  // the 18-byte header) lies inside it. Texts that do not lie inside the
  // image read as empty (parse_string_table reports them).
  static StringTable of_image(std::shared_ptr<const FileImage> image, int32_t count,
                              int32_t data_offset);

  size_t size() const { return image_count_ + appended_.size(); }
  bool empty() const { return size() == 0; }
  // Entry i (i < size()).
  StringEntryView operator[](size_t i) const;
  StringEntryView entry(size_t i) const { return (*this)[i]; }

  // Replaces entry i (i < size()).
  void set(size_t i, StringEntry entry);
  void push_back(StringEntry entry);
  void reserve(size_t count) { appended_.reserve(count > image_count_ ? count - image_count_ : 0); }
  // Adds default entries or drops the last ones.
  void resize(size_t count);

  // The references whose entries were set, appended or added by resize
  // since the table was made or this was last called, ascending and without
  // repeats; forgets them. The installer writes these (with the table's
  // size) to its durable record of string changes between table saves.
  std::vector<size_t> take_changed();

  // The index over every entry as it is now, built on the first call.
  const TextIndex& text_index() const;
  // Frees the built index; it is built again when next needed. Before
  // adding many entries: they can then take its room, and building it
  // again once costs about what extending it would.
  void release_text_index();

  // For the writer: the image, whose texts entries read from it refer to
  // (a text that lies in it can be written as part of a longer run).
  std::string_view image_bytes() const { return image_ ? image_->bytes() : std::string_view(); }
  // Where entry i's text lies in the image, when it is read from there
  // (for readers that fetch the bytes ahead of their use).
  std::optional<size_t> image_text_offset(size_t i) const;
  // The entries of the image, not replaced since, whose text the image does
  // not hold (they read as empty), ascending: a table with any cannot be
  // written back as it was read.
  std::vector<size_t> unreadable_entries() const;

  class Iterator {
   public:
    Iterator(const StringTable* table, size_t i) : table_(table), i_(i) {}
    StringEntryView operator*() const { return (*table_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const StringTable* table_;
    size_t i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // Entry by entry: the same flags, sounds, volumes, pitches and texts.
  bool operator==(const StringTable& other) const;

 private:
  // The record of image entry i, decoded.
  StringEntryView image_entry(size_t i) const;

  std::shared_ptr<const FileImage> image_;
  size_t image_count_ = 0;
  int64_t data_offset_ = 0;
  // Entries image_count_ and up.
  std::vector<StringEntry> appended_;
  // Image entries replaced during the run.
  std::unordered_map<size_t, StringEntry> replaced_;
  // The references changed since the last take_changed (with repeats).
  std::vector<size_t> changed_;

  // Built by the first lookup; null until then, and after a release or a
  // drop of entries (a table that is never searched, such as the female
  // one, never builds it).
  mutable std::optional<TextIndex> index_;
};

}  // namespace ulvas
