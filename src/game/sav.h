// Saved games (SAV V1.0): the files of a saved game's areas and the like,
// each stored under its name as one zlib stream. An image is read into its
// entries and written back from them; each entry is expanded and compressed
// on its own, so that a change of one file leaves the others' bytes as
// they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

struct SavEntry {
  std::string name;          // as stored, without its final NUL (AR0602.ARE)
  int32_t expanded_size = 0;  // as stored
  std::string compressed;    // the zlib stream
};

// The entries of a SAV V1.0 image. Fails, naming `what` and the entry, on a
// wrong signature or an entry that does not lie inside the image.
std::vector<SavEntry> parse_sav(std::string_view what, std::string_view bytes);
// The image of the entries.
std::string sav_image(const std::vector<SavEntry>& entries);

// The file an entry holds. Fails, naming `what` and the entry, when its
// stream is damaged or does not expand to the stored size.
std::string expand_sav_entry(std::string_view what, const SavEntry& entry);
// An entry holding `bytes` under `name`, compressed at `level` (0 stores,
// 9 packs best; fails outside 0 to 9).
SavEntry compressed_sav_entry(std::string name, std::string_view bytes, int level);

}  // namespace ulvas
