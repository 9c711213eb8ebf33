// The game's archives changed by an installation: files packed into a new
// archive that the index lists (MAKE_BIFF), and compressed archives made
// plain (DECOMPRESS_BIFF). Every file written goes through the context's
// recorder (the component's transaction), and the run's index follows.
#pragma once

#include <string>
#include <vector>

#include "install/tp_context.h"

namespace ulvas {

// Packs `files` (paths on the disk, each a resource NAME.EXT of a type the
// index knows) into the new archive data/NAME.bif of the game, which must
// not be listed in the index yet and whose folder must exist: a TIS file
// becomes a tileset entry (its header dropped), every other file a file
// entry. The index lists the archive after the others, and each file's
// resource points into it (a new entry for a resource it does not list).
// Returns the files that came from the game's override directory, for the
// caller to remove.
std::vector<std::string> pack_into_new_archive(TpContext& context, const std::string& name,
                                               const std::vector<std::string>& files);

// The archive file of `archive`: the path itself when a file is there,
// else the file of the archive the index lists under that name (its whole
// name, or its file name, case ignored). Fails when there is none.
std::string archive_file_of(const TpContext& context, const std::string& archive);

// Keeps the run's archives and index in step with a replay of a
// component's record (a removal, a rollback) that puts back the index or
// archives: the archives the run has open are closed before it (a file
// that is open cannot be replaced or deleted on every system; they open
// again when next needed), and the index is read again after it, so that
// a later installation in the same run sees the game as the disk holds it.
class ArchivesFollowingReplay {
 public:
  ArchivesFollowingReplay(TpContext& context, const std::vector<std::string>& paths);
  ~ArchivesFollowingReplay();
  ArchivesFollowingReplay(const ArchivesFollowingReplay&) = delete;
  ArchivesFollowingReplay& operator=(const ArchivesFollowingReplay&) = delete;

 private:
  GameContext& game_;
  Disk& disk_;
  bool index_ = false;
};

// Replaces the compressed archive at `path` by the plain archive it holds
// (written through the recorder); false, and nothing written, when it is a
// plain archive already. Fails on a file that is no archive.
bool make_archive_plain(TpContext& context, const std::string& path);

}  // namespace ulvas
