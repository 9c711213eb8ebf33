// BIFF archives: plain BIFF V1, and compressed BIFC V1.0 expanded once into
// a temporary plain archive. Opening reads only the header and the entry
// tables; the data of an entry is read on demand through the handle that the
// archive keeps open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/arch.h"

namespace ulvas {

struct BiffFileEntry {
  int32_t offset = 0;
  int32_t size = 0;
};

struct BiffTilesetEntry {
  int32_t offset = 0;
  int32_t tile_count = 0;
  int32_t tile_size = 0;
};

struct OpenArchive {
  // The file the entries are read from: for a compressed archive, the
  // temporary expanded file.
  std::string path;
  // The size of that file when it was opened.
  int64_t size = 0;
  // Opened once, kept open; shared with the end-of-program action of an
  // expanded archive, which closes it before deleting the file.
  std::shared_ptr<File> stream;
  std::vector<BiffFileEntry> file_entries;
  std::vector<BiffTilesetEntry> tileset_entries;
};

// Opens a plain or compressed archive. Any failure prints
// "ERROR: BIFF [path] cannot be loaded: <failure text>" and passes on.
OpenArchive open_archive(std::string_view path);

// The data of file entry i. A failure (index outside the table, data beyond
// the end) prints "ERROR: BIFF [path]: unable to extract file i" and passes
// on.
std::string extract_file_entry(const OpenArchive& archive, int64_t index);
// The tile data (tile count x tile size bytes, no header) of tileset entry i;
// failures as above with "tileset".
std::string extract_tileset_entry(const OpenArchive& archive, int64_t index);

// Closes the archive's handle now rather than at program end; the
// temporary file of an expanded archive is deleted at once. For programs
// that open many archives one after the other (benchmarks, fuzzing); the
// game context keeps its archives open for the whole run.
void close_archive(OpenArchive& archive);

// Deletes what runs left of the temporary files of expanded archives in the
// directory for temporary files: a run killed between making one and
// deleting its name leaves it there. The first expansion of a process does
// this before it makes its own file (only runs that expand archives make
// such files, and a run that reads none leaves the directory alone). A run
// reads its expanded archives through their open handles only, so deleting
// the name of one that a running run has just made takes nothing from it
// (its own deletion of the name then fails quietly). Failures are ignored.
void remove_abandoned_temporary_archives();

}  // namespace ulvas
