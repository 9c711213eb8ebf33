// End-to-end tests of file patches as mod authors write them: copies with
// patches at symbolic and numeric offsets, the copy conditions, directories
// and patterns as sources, scripts extended with patched sources, and the
// numbers of new kits and songs used by later patches. The patched bytes are
// checked exactly, and removing the mod must give back the game as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fields.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::RunResult;
using e2e::Snapshot;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Snapshot game_files(const std::string& dir) {
  return e2e::snapshot(dir, [](const std::string& relative) {
    return relative != "run.log" && e2e::is_restorable_game_file(relative);
  });
}

// A creature-sized item image: every byte its own position's low byte, so
// that a patch at a wrong offset shows.
std::string numbered_bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xff);
  return bytes;
}

class PatchUserE2eTest : public ::testing::Test {
 protected:
  PatchUserE2eTest() : game_(dir_.path()) {
    game_.add_string("Existing text");
    game_.add_string("Other text");
    game_.add_resource("BIGCRE", "CRE", numbered_bytes(0x1d0));
    game_.add_resource("SW1H01", "ITM", "ITM V1  one");
    game_.add_resource("SW1H20", "ITM", "ITM V1  twenty", game_.compressed_archive());
    game_.add_resource("XSW1H", "ITM", "ITM V1  not at the start");
    game_.add_resource("GUARD", "BCS", "SC\nCR\nOLD\nCR\nSC\n");
    game_.add_resource("SONGLIST", "2DA", "2DA V1.0\r\n*\r\n  RESOURCE\r\n0 NONE ****\r\n98 LAST LAST\r\n\r\n");
    game_.add_override("PRICE.2DA", "2DA V1.0\r\n0\r\n  PRICE\r\nSWORD 120\r\n");
    game_.write();
    std::filesystem::create_directories(dir_.file("m/backup"));
    std::filesystem::create_directories(dir_.file("music"));
  }

  void mod(const std::string& relative, const std::string& bytes) {
    e2e::write_file(dir_.file(relative), bytes);
  }

  RunResult run(std::vector<std::string> args, int expected_exit = 0) {
    e2e::RunOptions options;
    options.working_dir = dir_.path();
    options.args = std::move(args);
    RunResult result = e2e::run_ulvas(options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, expected_exit) << result.out << result.err;
    return result;
  }

  // Installs m/m.tp2 with --yes, then removes it and checks that the game
  // is back as it was; returns the output of the installation and leaves the
  // installed files in `installed`.
  // `install_exit`: 4 when a component is meant to fail.
  RunResult install_and_remove(Snapshot* installed, int install_exit = 0) {
    const Snapshot before = game_files(dir_.path());
    RunResult result =
        run({"--yes", "--tlkout", "dialog.tlk", "--log", "run.log", "m/m.tp2"}, install_exit);
    *installed = game_files(dir_.path());
    RunResult removed = run({"--uninstall", "m/m.tp2"});
    Snapshot after = game_files(dir_.path());
    EXPECT_TRUE(after == before) << e2e::differences(before, after) << removed.out;
    return result;
  }

  e2e::TempDir dir_;
  testing::GameBuilder game_;
};

// Every write patch at symbolic and numeric offsets, with the limits of its
// values, and SAY adding one new string and reusing existing ones.
TEST_F(PatchUserE2eTest, PatchesWriteExactBytesAndRemovalRestoresTheGame) {
  mod("m/m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~me~\n"
      "BEGIN ~patches~\n"
      "COPY_EXISTING ~BIGCRE.CRE~ ~override~\n"
      "  SAY NAME1 ~Existing text~\n"
      "  SAY BIO ~A new biography~\n"
      "  SAY INITIAL_MEETING ~A new biography~\n"
      "  SAY 0x10 #1\n"
      "  WRITE_BYTE UNIDENTIFIED_DESC 255\n"
      "  WRITE_SHORT 0x2_0 65537\n"
      "  WRITE_SHORT 0x22 ~-1~\n"
      "  WRITE_LONG 0x24 4294967295\n"
      "  WRITE_LONG 0b101000 ~-2~\n"
      "  WRITE_LONG STORE_NAME 2147483648\n"
      "  WRITE_ASCII DESC ~ABC~\n"
      "  INSERT_BYTES 0x1d0 3\n"
      "  DELETE_BYTES 0x1c0 2\n"
      "COPY_EXISTING ~PRICE.2DA~ ~override~\n"
      "  REPLACE ~120~ ~Other text~\n"
      "  REPLACE_TEXTUALLY ~PRICE~ ~[\\0]\\\\~\n");
  Snapshot installed;
  RunResult result = install_and_remove(&installed);
  ASSERT_TRUE(contains(result.out, "SUCCESSFULLY INSTALLED [patches]")) << result.out;
  EXPECT_TRUE(contains(e2e::read_file(dir_.file("run.log")), "15 characters added to DIALOG.TLK\n"));

  std::string expected = numbered_bytes(0x1d0);
  auto put = [&](size_t offset, const std::string& bytes) { expected.replace(offset, bytes.size(), bytes); };
  put(0x8, encode_i32(0));
  put(0x1cc, encode_i32(2));
  put(0xa4, encode_i32(2));
  put(0x10, encode_i32(1));
  put(0x50, std::string(1, '\xff'));
  put(0x20, std::string("\x01\x00", 2));
  put(0x22, "\xff\xff");
  put(0x24, "\xff\xff\xff\xff");
  put(0x28, "\xfe\xff\xff\xff");
  put(0xc, std::string("\x00\x00\x00\x80", 4));
  put(0x54, "ABC");
  expected += std::string(3, '\0');
  expected.erase(0x1c0, 2);
  EXPECT_EQ(installed["override/BIGCRE.CRE"], expected);
  EXPECT_EQ(installed["override/PRICE.2DA"], "2DA V1.0\r\n0\r\n  [PRICE]\\\r\nSWORD 1\r\n");
}

// Each patch that cannot be done fails its copy with the copy's message and
// rolls its component back; the components around it still install.
TEST_F(PatchUserE2eTest, FailingPatchesRollTheirComponentBack) {
  mod("m/notbcs.bcs", "no line end");
  mod("m/new.bcs", "SC\nCR\nNEW\nCR\nSC\n");
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"WRITE_BYTE 0 256", ""},
      {"WRITE_BYTE 0 ~-1~", ""},
      {"WRITE_BYTE 0 ~%NOT_SET%~", "Not An Integer: %NOT_SET%"},
      {"SAY initial_meeting ~x~", "ERROR: unknown symbolic patch location [initial_meeting]\n"
                                  "\tKnown symbolic location [AREA_CITY] means 0xfc\n"},
      {"SAY 0x1cd ~x~", ""},
      {"SAY 0 @99", "ERROR: cannot resolve SAY patch\n"},
      {"WRITE_SHORT 0x1cf 1", ""},
      {"WRITE_LONG ~-1~ 1", ""},
      {"WRITE_ASCII 0x1ce ~ABC~", ""},
      {"INSERT_BYTES 0x1d1 1", ""},
      {"DELETE_BYTES 0x1cf 2", ""},
      {"REPLACE_BCS_BLOCK ~m/notbcs.bcs~ ~m/new.bcs~", "ERROR: not a BCS script\n"},
      {"REPLACE_BCS_BLOCK ~m/absent.bcs~ ~m/new.bcs~", ""},
  };
  std::string tp2 = "BACKUP ~m/backup~ AUTHOR ~me~\nBEGIN ~first~ COPY_EXISTING ~SW1H01.ITM~ ~override~\n";
  for (size_t i = 0; i < failing.size(); ++i) {
    tp2 += "BEGIN ~c" + std::to_string(i) + "~\n"
           "  COPY_EXISTING ~PRICE.2DA~ ~override~ REPLACE_TEXTUALLY ~SWORD~ ~AXE~\n"
           "  COPY_EXISTING ~BIGCRE.CRE~ ~override/NEW.CRE~ " + failing[i].first + "\n";
  }
  tp2 += "BEGIN ~last~ COPY_EXISTING ~SW1H01.ITM~ ~override/LAST.ITM~\n";
  mod("m/m.tp2", tp2);

  Snapshot installed;
  RunResult result = install_and_remove(&installed, 4);
  for (size_t i = 0; i < failing.size(); ++i) {
    const std::string name = "c" + std::to_string(i);
    EXPECT_TRUE(contains(result.out, "\nERROR Installing [" + name + "], rolling back to previous state\n"))
        << failing[i].first << result.out;
    EXPECT_FALSE(contains(result.out, "SUCCESSFULLY INSTALLED [" + name + "]")) << failing[i].first;
    EXPECT_TRUE(contains(result.out, failing[i].second)) << failing[i].first;
  }
  EXPECT_TRUE(contains(result.out, "ERROR: [BIGCRE.CRE] -> [override/NEW.CRE] Patching Failed (COPY) (Failure(\"WRITE_BYTE"));
  EXPECT_TRUE(contains(result.out, "SUCCESSFULLY INSTALLED [first]"));
  EXPECT_TRUE(contains(result.out, "SUCCESSFULLY INSTALLED [last]"));
  EXPECT_EQ(installed.count("override/NEW.CRE"), 0u);
  EXPECT_EQ(installed["override/PRICE.2DA"], "2DA V1.0\r\n0\r\n  PRICE\r\nSWORD 120\r\n");
  EXPECT_EQ(installed["override/SW1H01.ITM"], "ITM V1  one");
  EXPECT_EQ(installed["override/LAST.ITM"], "ITM V1  one");
}

// Conditions decide per pair; directories give their files (not their
// subdirectories); a pattern takes every indexed name it begins.
TEST_F(PatchUserE2eTest, ConditionsDirectoriesAndPatternsChooseTheCopiedFiles) {
  mod("m/m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~me~\n"
      "ALLOW_MISSING ~MISSING.ITM~\n"
      "BEGIN ~copies~\n"
      "COPY_EXISTING ~SW1H01.ITM~ ~override/a.itm~ ~SW1H01.ITM~ ~override/b.itm~ IF ~one~ UNLESS ~two~\n"
      "COPY_EXISTING ~SW1H01.ITM~ ~override/c.itm~ IF ~ONE~\n"
      "COPY_EXISTING ~SW1H01.ITM~ ~override/d.itm~ UNLESS ~V1~\n"
      "COPY_EXISTING ~SW1H01.ITM~ ~override/e.itm~ IF_SIZE_IS 10\n"
      "COPY_EXISTING ~SW1H01.ITM~ ~override/f.itm~ IF_SIZE_IS 11\n"
      "COPY_EXISTING ~MISSING.ITM~ ~override~ IF_SIZE_IS 0\n"
      "COPY ~m/files~ ~override~\n"
      "  WRITE_ASCII 0 ~X~\n"
      "COPY_EXISTING_REGEXP ~sw1h~ ~override~\n"
      "  WRITE_ASCII 4 ~9~\n");
  mod("m/files/one.txt", "one");
  mod("m/files/two.txt", "two");
  mod("m/files/sub/deep.txt", "deep");

  Snapshot installed;
  RunResult result = install_and_remove(&installed);
  ASSERT_TRUE(contains(result.out, "SUCCESSFULLY INSTALLED [copies]")) << result.out;
  EXPECT_EQ(installed["override/a.itm"], "ITM V1  one");
  EXPECT_EQ(installed["override/b.itm"], "ITM V1  one");
  EXPECT_EQ(installed.count("override/c.itm") + installed.count("override/d.itm") +
                installed.count("override/e.itm"),
            0u);
  EXPECT_EQ(installed["override/f.itm"], "ITM V1  one");
  ASSERT_EQ(installed.count("override/MISSING.ITM"), 1u);
  EXPECT_EQ(installed["override/MISSING.ITM"], "");
  EXPECT_EQ(installed["override/one.txt"], "Xne");
  EXPECT_EQ(installed["override/two.txt"], "Xwo");
  EXPECT_EQ(installed.count("override/deep.txt") + installed.count("override/sub/deep.txt"), 0u);
  EXPECT_EQ(installed["override/SW1H01.ITM"], "ITM 91  one");
  EXPECT_EQ(installed["override/SW1H20.ITM"], "ITM 91  twenty");
  EXPECT_EQ(installed.count("override/XSW1H.ITM"), 0u);

  const std::string log = e2e::read_file(dir_.file("run.log"));
  EXPECT_TRUE(contains(log, "Not copying [SW1H01.ITM] to [override/c.itm] because it does NOT contain [ONE]\n"));
  EXPECT_TRUE(contains(log, "Not copying [SW1H01.ITM] to [override/d.itm] because it DOES contain [V1]\n"));
  EXPECT_TRUE(contains(log, "Not copying [SW1H01.ITM] to [override/e.itm] because size is 11, NOT 10\n"));
  EXPECT_FALSE(contains(result.out, "Not copying"));
  // The names a pattern takes are copied newest index entry first.
  const size_t later = log.find("Copied [SW1H20.ITM] to [override/SW1H20.ITM]\n");
  const size_t earlier = log.find("Copied [SW1H01.ITM] to [override/SW1H01.ITM]\n");
  ASSERT_NE(later, std::string::npos) << log;
  ASSERT_NE(earlier, std::string::npos) << log;
  EXPECT_LT(later, earlier);
}

// The numbers of a new song and kit reach the patches of later actions and
// components, inside extended scripts as well as copied files.
TEST_F(PatchUserE2eTest, NewSongNumberReachesLaterPatchesAndScripts) {
  mod("m/m.tp2",
      "BACKUP ~m/backup~ AUTHOR ~me~\n"
      "BEGIN ~song~\n"
      "ADD_MUSIC ~wind~ ~m/wind.mus~\n"
      "EXTEND_TOP ~guard.bcs~ ~m/top.bcs~\n"
      "  REPLACE_TEXTUALLY ~SONG~ ~PlaySong(%wind%)~\n"
      "BEGIN ~later~\n"
      "COPY_EXISTING ~SW1H01.ITM~ ~override~\n"
      "  WRITE_BYTE 0 ~%wind%~\n"
      "  WRITE_LONG 4 ~%wind%~\n"
      "EXTEND_BOTTOM ~GUARD.BCS~ ~m/top.bcs~\n"
      "  REPLACE_TEXTUALLY ~SONG~ ~<\\0 %wind%>~\n"
      "APPEND ~songlist.2da~ ~AFTER~ IF ~wind~\n");
  mod("m/wind.mus", "music");
  mod("m/top.bcs", "SC\nCR\nSONG\nCR\nSC\n");

  Snapshot installed;
  RunResult result = install_and_remove(&installed);
  ASSERT_TRUE(contains(result.out, "SUCCESSFULLY INSTALLED [later]")) << result.out;
  EXPECT_EQ(installed["override/SONGLIST.2DA"],
            "2DA V1.0\r\n*\r\n  RESOURCE\r\n0 NONE ****\r\n98 LAST LAST\r\n99 wind wind.mus\r\n"
            "AFTER\r\n");
  EXPECT_EQ(installed["music/wind.mus"], "music");
  EXPECT_EQ(installed["override/SW1H01.ITM"], std::string("cTM ") + encode_i32(99) + "one");
  EXPECT_EQ(installed["override/guard.bcs"],
            "SC\nCR\nPlaySong(99)\nCR\nCR\nOLD\nCR\nCR\n<SONG 99>\nCR\nSC\n");
}

}  // namespace
}  // namespace ulvas
