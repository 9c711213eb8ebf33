/*
 * Holds a table of strings as an unchanged file image overlaid with edits, and finds entries by
 * text. Indices below image_count_ come from the image unless replaced_ has them; higher ones live
 * in appended_. The text index is built on first use, and from then on set, push_back and resize
 * must keep it in step with the entries. TextIndex is a hash table of chains: a slot holds the low
 * 32 bits of a hash and the newest node, and nodes link to older ones by position in nodes_.
 */
#include "game/string_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/fields.h"
#include "game/tlk_layout.h"

namespace ulvas {

using namespace tlk_layout;

void TextIndex::clear() {
  slots_.clear();
  nodes_.clear();
}

void TextIndex::reserve(size_t entries) {
  nodes_.reserve(entries);
  // The slot count stays a power of two, because the lookups mask the hash instead of dividing,
  // and at least twice the entries, so probing meets a free slot. 100 entries get 256 slots.
  size_t slots = 16;
  while (slots < 2 * entries) slots *= 2;
  if (slots > slots_.size()) grow(slots);
}

// Equal texts give equal hashes within one run of the program. Words are read in the machine's
// byte order, so the values should not be stored or shared between machines.
uint64_t TextIndex::hash_of(std::string_view text) {
  // Two independent multiply lanes over 8-byte words: several times faster
  // than a byte-wise hash on long texts, and collisions only cost a text
  // comparison.
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  // The length goes into the seed because short tails are padded with zeros: an empty text and a
  // single NUL byte would otherwise hash alike.
  uint64_t a = 0x243F6A8885A308D3ull ^ text.size(), b = 0x13198A2E03707344ull;
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 16) {
    uint64_t w1, w2;
    // memcpy because the text may start at an address not aligned for 8-byte reads.
    std::memcpy(&w1, p, 8);
    std::memcpy(&w2, p + 8, 8);
    a = (a ^ w1) * k1;
    a ^= a >> 29;
    b = (b ^ w2) * k2;
    b ^= b >> 31;
    p += 16;
    n -= 16;
  }
  // The last 1 to 16 bytes, read as two (possibly overlapping) words.
  uint64_t tail1 = 0, tail2 = 0;
  // With 11 bytes left the words cover bytes 0 to 7 and 3 to 10, so no read passes the end of the
  // text.
  if (n >= 8) {
    std::memcpy(&tail1, p, 8);
    std::memcpy(&tail2, p + n - 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    tail1 = x | (static_cast<uint64_t>(y) << 32);
  } else if (n > 0) {
    // Covers 1 to 3 bytes without a loop: one byte is taken three times, two give first, second,
    // second, and three give each once.
    tail1 = static_cast<unsigned char>(p[0]) |
            (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
            (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  a = (a ^ tail1) * k1;
  b = (b ^ tail2) * k2;
  // The two shifts of b form a rotation by 17. The steps after it carry the high bits down, which
  // matters because slots are chosen and compared by the low bits alone.
  uint64_t h = a ^ (b >> 17) ^ (b << 47);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

// The table of slots is indexed by the low bits of a hash (linear probing);
// texts of equal hash share one chain, which costs only a comparison.
int32_t TextIndex::head_of(uint64_t hash) const {
  // Without slots the mask would wrap to all ones and the loop would read outside the vector.
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.head < 0) return -1;
    // Only 32 bits are compared, so a chain can hold different texts; a caller has to compare the
    // text itself.
    if (slot.hash == static_cast<uint32_t>(hash)) return slot.head;
  }
}

// Needs a power of two larger than the number of used slots. Only slots are placed again, by their
// stored hash; nodes keep their positions, so chains survive untouched.
void TextIndex::grow(size_t slots) {
  std::vector<Slot> old(slots);
  old.swap(slots_);
  const size_t mask = slots - 1;
  for (const Slot& slot : old) {
    if (slot.head < 0) continue;
    size_t i = static_cast<size_t>(slot.hash) & mask;
    while (slots_[i].head >= 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// Does not check for room: the caller must have grown the table first, or the probe could run
// forever. The new node becomes the head, so references must arrive in ascending order to keep a
// chain running from the highest down.
void TextIndex::insert_hashed(uint64_t hash, int32_t reference) {
  const int32_t node = static_cast<int32_t>(nodes_.size());
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  const uint32_t low = static_cast<uint32_t>(hash);
  while (slots_[i].head >= 0 && slots_[i].hash != low) i = (i + 1) & mask;
  // For a free slot the old head is negative, which marks the end of the new chain.
  nodes_.push_back(Node{reference, slots_[i].head});
  slots_[i].hash = low;
  slots_[i].head = node;
}

void TextIndex::insert(std::string_view text, int32_t reference) {
  // Each node uses at most one slot, so counting nodes keeps the table no more than half full. The
  // first insert makes 16 slots, and the 9th node doubles them to 32.
  if (2 * (nodes_.size() + 1) > slots_.size()) grow(std::max<size_t>(16, 2 * slots_.size()));
  insert_hashed(hash_of(text), reference);
}

void TextIndex::build(const StringTable& table) {
  std::vector<uint64_t> hashes(table.size());
  for (size_t i = 0; i < table.size(); ++i) hashes[i] = hash_of(table[i].text);
  build(hashes);
}

void TextIndex::build(const std::vector<uint64_t>& hashes) {
  // Clearing first lets the references start at 0 again; reserve then makes at least 16 slots, so
  // the mask below is valid even for an empty table.
  clear();
  reserve(hashes.size());
  // Each slot is prefetched well before its insert needs it.
  const size_t mask = slots_.size() - 1;
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < hashes.size(); ++i) {
    if (i + kAhead < hashes.size()) {
      __builtin_prefetch(&slots_[static_cast<size_t>(hashes[i + kAhead]) & mask], 1);
    }
    insert_hashed(hashes[i], static_cast<int32_t>(i));
  }
}

// Moves one reference between chains after its text changed. The old node stays linked with
// reference -1, since unlinking it could empty a slot and break the probe runs that pass over it.
// Each real move therefore adds a node, and such nodes go away only when the index is built again.
void TextIndex::move(int32_t reference, uint64_t old_hash, uint64_t new_hash) {
  // Chains are told apart by the low 32 bits: within one chain the node is
  // already in its place.
  if (static_cast<uint32_t>(old_hash) == static_cast<uint32_t>(new_hash)) return;
  for (int32_t node = head_of(old_hash); node >= 0; node = nodes_[static_cast<size_t>(node)].older) {
    if (nodes_[static_cast<size_t>(node)].reference == reference) {
      nodes_[static_cast<size_t>(node)].reference = -1;
      break;
    }
  }
  // Has to come before the slot is looked up, as growing gives the slots new places.
  if (2 * (nodes_.size() + 1) > slots_.size()) grow(std::max<size_t>(16, 2 * slots_.size()));
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(new_hash) & mask;
  const uint32_t low = static_cast<uint32_t>(new_hash);
  while (slots_[i].head >= 0 && slots_[i].hash != low) i = (i + 1) & mask;
  const int32_t added = static_cast<int32_t>(nodes_.size());
  // The chain runs from the highest reference down (moved-away nodes
  // aside): the new node goes before the first lower one.
  int32_t newer = -1;
  int32_t node = slots_[i].head;
  // Putting 6 into a chain 9, 4, 1 stops with newer at 9 and node at 4, and the new node is linked
  // between them.
  while (node >= 0 && (nodes_[static_cast<size_t>(node)].reference < 0 ||
                       nodes_[static_cast<size_t>(node)].reference > reference)) {
    newer = node;
    node = nodes_[static_cast<size_t>(node)].older;
  }
  nodes_.push_back(Node{reference, node});
  // No higher node was passed: the new one becomes the head, which also covers a slot that was
  // free.
  if (newer < 0) {
    slots_[i].hash = low;
    slots_[i].head = added;
  } else {
    nodes_[static_cast<size_t>(newer)].older = added;
  }
}

std::vector<int32_t> TextIndex::candidates(std::string_view text) const {
  std::vector<int32_t> out;
  // The callback turns down each candidate, so the search goes on to the end and all are
  // collected.
  find_candidate(text, [&](int32_t ref) {
    out.push_back(ref);
    return false;
  });
  return out;
}

StringTable::StringTable(std::initializer_list<StringEntry> entries) : appended_(entries) {}

StringTable::StringTable(std::vector<StringEntry> entries) : appended_(std::move(entries)) {}

StringTable::StringTable(size_t count, const StringEntry& entry) : appended_(count, entry) {}

// The caller must have made sure that count records fit in the image after the header; reads of a
// record do not check this again.
StringTable StringTable::of_image(std::shared_ptr<const FileImage> image, int32_t count,
                                  int32_t data_offset) {
  StringTable table;
  table.image_ = std::move(image);
  table.image_count_ = static_cast<size_t>(count);
  table.data_offset_ = data_offset;
  return table;
}

// Gives a position only for a non-empty text that is still the image's own and lies wholly inside
// it. The bounds must agree with those in image_entry: in a file of 100 bytes, a text at 95 may
// have 5 bytes but not 6.
std::optional<size_t> StringTable::image_text_offset(size_t i) const {
  if (i >= image_count_ || (!replaced_.empty() && replaced_.count(i))) return std::nullopt;
  const std::string_view bytes = image_->bytes();
  const char* record = bytes.data() + kHeaderSize + kEntrySize * static_cast<int64_t>(i);
  const int32_t length = decode_i32(record + kEntryTextLength);
  if (length <= 0) return std::nullopt;
  const int64_t start = data_offset_ + decode_i32(record + kEntryTextOffset);
  const int64_t file_size = static_cast<int64_t>(bytes.size());
  if (start < 0 || start > file_size || file_size - start < length) return std::nullopt;
  return static_cast<size_t>(start);
}

std::vector<size_t> StringTable::unreadable_entries() const {
  std::vector<size_t> out;
  if (!image_) return out;
  const char* records = image_->bytes().data() + kHeaderSize;
  for (size_t i = 0; i < image_count_; ++i) {
    const int32_t length =
        decode_i32(records + kEntrySize * static_cast<int64_t>(i) + kEntryTextLength);
    // A negative length counts as unreadable too, while a length of 0 is simply an empty text.
    // Replaced entries are left out because their image record no longer matters.
    if (length != 0 && !image_text_offset(i) && !replaced_.count(i)) out.push_back(i);
  }
  return out;
}

// The sound and text are views into the image, valid only as long as it lives. A text outside the
// file is left empty instead of failing.
StringEntryView StringTable::image_entry(size_t i) const {
  const std::string_view bytes = image_->bytes();
  const char* record = bytes.data() + kHeaderSize + kEntrySize * static_cast<int64_t>(i);
  StringEntryView entry;
  entry.flags = decode_u16(record + kEntryFlags);
  const char* sound = record + kEntrySound;
  // A name that fills the whole field has no NUL, so the length is capped.
  entry.sound = std::string_view(sound, strnlen(sound, kSoundLength));
  entry.volume = decode_i32(record + kEntryVolume);
  entry.pitch = decode_i32(record + kEntryPitch);
  const int32_t length = decode_i32(record + kEntryTextLength);
  if (length > 0) {
    const int64_t start = data_offset_ + decode_i32(record + kEntryTextOffset);
    const int64_t file_size = static_cast<int64_t>(bytes.size());
    if (start >= 0 && start <= file_size && file_size - start >= length) {
      entry.text = bytes.substr(static_cast<size_t>(start), static_cast<size_t>(length));
    }
  }
  return entry;
}

StringEntryView StringTable::operator[](size_t i) const {
  if (i >= image_count_) return view_of(appended_[i - image_count_]);
  if (!replaced_.empty()) {
    auto it = replaced_.find(i);
    if (it != replaced_.end()) return view_of(it->second);
  }
  return image_entry(i);
}

void StringTable::set(size_t i, StringEntry entry) {
  // A built index moves the entry from its old text's chain to its new one.
  if (index_) {
    // The old text has to be hashed before the entry is overwritten below, or the index would look
    // in the wrong chain.
    const uint64_t old_hash = TextIndex::hash_of((*this)[i].text);
    index_->move(static_cast<int32_t>(i), old_hash, TextIndex::hash_of(entry.text));
  }
  changed_.push_back(i);
  if (i >= image_count_) {
    appended_[i - image_count_] = std::move(entry);
  } else {
    replaced_[i] = std::move(entry);
  }
}

void StringTable::push_back(StringEntry entry) {
  // size() is the new entry's reference only until it is appended, so the index and changed_ are
  // updated first.
  if (index_) index_->insert(entry.text, static_cast<int32_t>(size()));
  changed_.push_back(size());
  appended_.push_back(std::move(entry));
}

void StringTable::resize(size_t count) {
  // The index would go on listing dropped references: it is built again
  // when next needed (drops are rare: a removal's, a recovery's).
  if (count < size()) index_.reset();
  // size() keeps its value during the loop, as appended_ grows only afterwards. The new entries
  // have empty texts and are indexed as such.
  for (size_t i = size(); i < count; ++i) {
    if (index_) index_->insert("", static_cast<int32_t>(i));
    changed_.push_back(i);
  }
  if (count >= image_count_) {
    appended_.resize(count - image_count_);
    return;
  }
  appended_.clear();
  // Cutting into the image part only lowers the count; the image stays whole. Replacements past
  // the cut must go, or they would cover entries that no longer exist.
  image_count_ = count;
  std::erase_if(replaced_, [&](const auto& item) { return item.first >= count; });
}

// Hands over the changed indices in ascending order, each once, and starts a new list. An entry
// set twice was recorded twice.
std::vector<size_t> StringTable::take_changed() {
  std::vector<size_t> out;
  out.swap(changed_);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Const for callers but fills index_ on the first call, so threads sharing a table must not make
// that call at the same time. The reference ends with release_text_index or a shrinking resize.
const TextIndex& StringTable::text_index() const {
  if (!index_) {
    index_.emplace();
    index_->build(*this);
  }
  return *index_;
}

void StringTable::release_text_index() { index_.reset(); }

// Compares entries as read, so a table from an image equals one built in memory with the same
// contents.
bool StringTable::operator==(const StringTable& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}

}  // namespace ulvas
