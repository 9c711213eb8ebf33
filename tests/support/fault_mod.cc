/*
 * Supplies a small game and a mod to run against it, for tests of interrupted installations. The
 * TP2 text and the written files depend on each other: the script refers to strings by number and
 * to files by name, so both must change together.
 */
#include "support/fault_mod.h"

#include <filesystem>

#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas::testing {

const char* const kFaultModTp2 =
    "BACKUP ~mod/backup~\n"
    "AUTHOR ~someone@example.com~\n"
    // Fails after its copies: no resource of the archives matches.
    "BEGIN ~Copies, then fails~\n"
    "COPY ~mod/copy~ ~override~\n"
    "COPY_EXISTING_REGEXP ~OWN.*\\.ITM~ ~override~ WRITE_LONG 0x10 7\n"
    "BEGIN ~Dialogue and strings~\n"
    "COPY ~mod/copy~ ~override~\n"
    "COPY_EXISTING ~OWN0.ITM~ ~override~ ~OWN1.ITM~ ~override~ ~OWN2.ITM~ ~override~\n"
    "              ~OWN4.ITM~ ~override~ ~OWN5.ITM~ ~override~\n"
    "  WRITE_LONG 0x10 7 SAY 0x14 ~A new name~\n"
    "COMPILE ~mod/sage.d~\n"
    "STRING_SET ~1~ ~Changed one~ ~Changed one, madam~\n"
    "BEGIN ~Tables and more strings~\n"
    "APPEND ~table.2da~ ~NEW 3 4~\n"
    "COPY_EXISTING ~OWN3.ITM~ ~override~ WRITE_BYTE 0x20 9\n"
    "STRING_SET ~2~ ~Changed two~\n"
    "BEGIN ~Fails on purpose~\n"
    "APPEND ~table.2da~ ~ROLLBACK 1~\n"
    "STRING_SET ~0~ ~Never seen~\n"
    "COPY ~mod/copy~ ~override/more~\n"
    "FAIL ~on purpose~\n";

void write_fault_game(const std::string& dir) {
  GameBuilder builder(dir);
  // The order gives the references 0, 1 and 2 that the STRING_SET lines of the script use.
  builder.add_string("zero");
  builder.add_string("one", "SND1", std::string("one, madam"));
  builder.add_string("two");
  builder.add_resource("TABLE", "2DA", "2DA V1.0\n0\n  A B\nROW 1 2\n");
  for (int i = 0; i < 6; ++i) {
    // Each file is 8 + 56 = 64 bytes, so the script's writes at 0x10, 0x14 and 0x20 fall inside
    // it. The differing fill letters tell the files apart.
    builder.add_override("OWN" + std::to_string(i) + ".ITM",
                         "ITM V1  " + std::string(56, static_cast<char>('a' + i)));
  }
  builder.write();
  const std::string mod = dir + "/mod/";
  for (int i = 0; i < 8; ++i) {
    e2e::write_file(mod + "copy/NEW" + std::to_string(i) + ".SPL",
                    "new spell " + std::to_string(i));
  }
  e2e::write_file(mod + "sage.d",
                  "BEGIN sage\nIF ~~ THEN BEGIN a SAY ~The wind told me~ IF ~~ THEN EXIT END\n");
  e2e::write_file(mod + "mod.tp2", kFaultModTp2);
  // Made explicitly, as no file is written there that would create it.
  std::filesystem::create_directories(mod + "backup");
}

}  // namespace ulvas::testing
