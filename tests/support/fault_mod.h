// The fault mod, which the tests of interrupted installations run: a game
// whose override directory holds the player's own files (OWN0..OWN5.ITM),
// which the mod patches, and a mod of four components that copies new
// files, patches the player's files, compiles D, sets and adds strings and
// appends to a table; the first and the last fail on purpose, after their
// changes, so that a run installs components 1 and 2 and rolls back 0 and 3.
#pragma once

#include <string>

namespace ulvas::testing {

// The mod's TP2 file, "mod/mod.tp2" of the game.
extern const char* const kFaultModTp2;

// Writes the game and the mod into the directory `dir` (which exists):
// CHITIN.KEY with TABLE.2DA in an archive, DIALOG.TLK and DIALOGF.TLK of
// three strings, the player's override files, the mod's files under mod/
// and its empty backup folder mod/backup.
void write_fault_game(const std::string& dir);

}  // namespace ulvas::testing
