// The provided functions of the enhanced editions' texture pages (PVRZ
// files): the first free run of MOS page indices, the renumbering of the
// pages a MOS V2 image or PVRZ-based tileset refers to, and the installing
// of a mod's page files under their new numbers.
#include <algorithm>
#include <string>
#include <vector>

#include "base/case.h"
#include "base/failure.h"
#include "base/util.h"
#include "game/pvrz.h"
#include "tp2/builtin_call.h"

namespace ulvas::tp2 {
bool InstallHost::texture_page_exists(const std::string& name) { return fetch_resource(name).has_value(); }
}  // namespace ulvas::tp2

namespace ulvas::tp2::ir {

namespace {

// The first index n from `start` such that MOSn.PVRZ ... MOS(n+count-1).PVRZ
// are all absent from the game; -1 when no such run fits below 10000.
int32_t first_free_run(BuiltInCall& c, int32_t start, int32_t count) {
  const int32_t last = last_page(PagedKind::kMos);
  int32_t run = 0;
  for (int32_t n = std::max(start, 0); n <= last; ++n) {
    run = c.host.texture_page_exists(page_file_name(PagedKind::kMos, "", n)) ? 0 : run + 1;
    if (run == count) return n - count + 1;
  }
  return -1;
}

// The file being patched, its pages, and the shift the call asks for.
struct Renumbering {
  PageReferences refs;
  std::vector<int32_t> pages;  // those that refer to files, ascending
  int32_t original_base = 0;
  int32_t new_base = 0;
  int64_t shift() const { return static_cast<int64_t>(new_base) - original_base; }
};

// original_base_index defaults to the file's lowest page, new_base_index
// to the original base for a tileset (its pages are its own) and, for a
// MOS, to the first free run of MOS pages wide enough for all of its
// pages, so that a call without numbers puts the image on pages no other
// file uses.
Renumbering renumbering(BuiltInCall& c) {
  Renumbering r;
  try {
    r.refs = page_references(c.bytes());
    r.pages = referenced_pages(c.bytes(), r.refs);
  } catch (const Failure& f) {
    c.error(f.message());
  }
  r.original_base = c.number("original_base_index", r.pages.empty() ? 0 : r.pages.front());
  if (c.has("new_base_index") || r.refs.kind == PagedKind::kTis || r.pages.empty()) {
    r.new_base = c.number("new_base_index", r.original_base);
  } else {
    int32_t span = r.pages.back() - std::min(r.pages.front(), r.original_base) + 1;
    r.new_base = first_free_run(c, 0, span);
    if (r.new_base < 0) c.error(format("the game has no %d free MOS pages in a row", span));
    // The lowest page keeps its distance from the original base.
    r.new_base += std::max(0, r.original_base - r.pages.front());
  }
  c.returned["original_base_index"] = std::to_string(r.original_base);
  c.returned["new_base_index"] = std::to_string(r.new_base);
  return r;
}

// The file's bytes with the pages shifted; an error when a page would
// leave the numbers a file of its kind can name.
std::string shifted(BuiltInCall& c, const Renumbering& r) {
  std::string bytes = c.bytes();
  try {
    shift_pages(bytes, r.refs, r.shift());
  } catch (const Failure& f) {
    c.error(f.message());
  }
  return bytes;
}

// The name of a tileset's page files comes from the tileset's name; a MOS's
// pages have names of their own.
std::string page_name(BuiltInCall& c, PagedKind kind, const std::string& tileset, int32_t page) {
  try {
    return page_file_name(kind, tileset, page);
  } catch (const Failure& f) {
    c.error(f.message());
  }
}

}  // namespace

// start_index (default 0) and num_indices (default 1): the first index of
// that many consecutive free MOS pages, as free_index.
void find_free_pvrz_index(BuiltInCall& c) {
  int32_t count = c.number("num_indices", 1);
  if (count < 1) c.error(format("num_indices %d is not a positive number", count));
  c.returned["free_index"] = std::to_string(first_free_run(c, c.number("start_index", 0), count));
}

void update_pvrz_indices(BuiltInCall& c) {
  Renumbering r = renumbering(c);
  c.bytes() = shifted(c, r);
}

// The mod's page files are in the folder of source_file. A source_file
// that is itself a page file (NAME.PVRZ) gives the names: its last four
// characters (a tileset's: two) before the extension stand for the page
// number. Any other source_file (the mod's MOS or TIS) means the pages
// have the names the game gives them, a tileset's after source_file's
// name. They are copied into override under the names of their new
// numbers (a tileset's after the file being written), through the
// component's transaction, and the file's indices are changed to match.
void install_pvrz(BuiltInCall& c) {
  const std::string source = c.text("source_file");
  if (source.empty()) c.error("no source_file given");
  Renumbering r = renumbering(c);
  const PagedKind kind = r.refs.kind;
  const size_t slash = source.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  const auto [source_res, source_ext] = split_extension(source.substr(folder.size()));
  const bool pattern = latin1_upper(source_ext) == "PVRZ";
  const size_t digits = kind == PagedKind::kMos ? 4 : 2;
  if (pattern && source_res.size() < digits) {
    c.error("the page file " + source + " has no room for a page number");
  }
  const std::string* dest = c.env.text_of("DEST_RES");
  const std::string tileset = dest ? *dest : source_res;
  // Every source found and every new number checked before the first copy.
  std::string bytes = shifted(c, r);
  std::vector<std::pair<std::string, std::string>> copies;
  for (int32_t page : r.pages) {
    std::string to = "override/" + page_name(c, kind, tileset, static_cast<int32_t>(page + r.shift()));
    std::string from =
        pattern ? folder + source_res.substr(0, source_res.size() - digits) +
                      format(digits == 4 ? "%04d." : "%02d.", page) + source_ext
                : folder + page_name(c, kind, source_res, page);
    if (c.host.file_size(from) <= 0) c.error("there is no file [" + from + "]");
    copies.emplace_back(std::move(from), std::move(to));
  }
  for (const auto& [from, to] : copies) c.host.copy_file(from, to);
  c.bytes() = std::move(bytes);
}

}  // namespace ulvas::tp2::ir
