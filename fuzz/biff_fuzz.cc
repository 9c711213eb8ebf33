// Archives are read from files: the input goes into a temporary file that
// is opened as a plain or compressed archive, and every entry is extracted.
#include <cstdio>

#include "base/arch.h"
#include "fuzz_common.h"
#include "game/biff.h"

ULVAS_FUZZ_TARGET({
  static const std::string path = ulvas::make_temporary_file();
  {
    ulvas::File file = ulvas::File::open(path, "wb");
    file.write(input);
    file.close();
  }
  ulvas::OpenArchive archive = ulvas::open_archive(path);
  for (size_t i = 0; i < archive.file_entries.size(); ++i) {
    try {
      (void)ulvas::extract_file_entry(archive, static_cast<int64_t>(i));
    } catch (const ulvas::Failure&) {
    }
  }
  for (size_t i = 0; i < archive.tileset_entries.size(); ++i) {
    try {
      (void)ulvas::extract_tileset_entry(archive, static_cast<int64_t>(i));
    } catch (const ulvas::Failure&) {
    }
  }
  // An expanded archive keeps a temporary file open until closed.
  ulvas::close_archive(archive);
})
