// The actions and the patch of the newer TP2 language that work on the
// game's archives: MAKE_BIFF (files packed into a new archive that the
// index lists), DECOMPRESS_BIFF (compressed archives made plain) and the
// patch EDIT_SAV_FILE (the patches run on each file a saved game holds).
// They are lowered as kFileAction statements (file_actions.h); the
// archives and the index are written by the host, through the component's
// transaction.
//
// The slots of each statement:
//   kMakeBiff       texts[0] the archive's name; texts[1..] directory and
//                   regexp in turn
//   kDecompressBiff texts: the archives
//   kEditSavFile    exprs[0] the compression level; bodies[0] the patches
#pragma once

#include "tp2/ir.h"

namespace ulvas::tp2::ir {

class Interpreter;

class ArchiveActions {
 public:
  static void run(Interpreter& in, const Statement& s);

 private:
  class Run;
};

}  // namespace ulvas::tp2::ir
