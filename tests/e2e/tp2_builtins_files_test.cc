// End-to-end tests of the provided functions of names and paths, of the
// conversion of a mod's translations to the game's character set and of
// the decoding of its Ogg Vorbis sounds: what they return, the files they
// write, their errors, and that an uninstall gives back the game and the
// mod's folder byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/install_fixture.h"
#include "game/ogg_wav.h"
#include "support/e2e_harness.h"
#include "support/ogg_maker.h"

namespace ulvas {
namespace {

using e2e::marked_lines;
using e2e::read_file;
using e2e::RunResult;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\nBEGIN ~Test~\nOUTER_SET newer = 1\n";

// gtest constructs a new fixture for every test, but the cases in one test's loop share the same
// game folder, so a case has to leave it as it found it.
class Tp2FileFunctionsTest : public InstallGameTest {
 protected:
  Tp2FileFunctionsTest() {
    builder_.add_string("Existing text");
    // The signature fills 8 bytes and zeros fill the rest, which makes 0x72 = 114 bytes in all.
    std::string item = std::string("ITM V1  ") + std::string(0x72 - 8, '\0');
    builder_.add_resource("SWORD", "ITM", item);
    // With SWORD and SWORD0 both taken, GET_UNIQUE_FILE_NAME has to go on to sword1 for an item.
    builder_.add_resource("SWORD0", "ITM", item);
    builder_.add_override("KEEP.TXT", "an override directory");
    // One value is decimal and one hexadecimal (0x7d1 = 2001), and the line ends differ, so the
    // spell lookups cover both ways of writing an entry.
    builder_.add_resource("SPELL", "IDS", "IDS V1.0\n2112 WIZARD_MAGIC_MISSILE\n0x7d1 WIZARD_SHIELD\r\n");
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
  }

  // Installs `body` as one component (with or without warnings), then
  // uninstalls it: the game and the mod's folder must be as before.
  RunResult install_and_remove(const std::string& body, std::vector<std::string> options = {},
                               const std::function<void()>& installed = {}) {
    // The script is written before the snapshot, so it belongs to the state that the uninstall
    // must give back.
    mod("mod/mod.tp2", kHeader + body);
    e2e::Snapshot before = game_files(dir_.path());
    // The caller's options end up between --yes and the script, for example: --yes --game-is bg2
    // mod/mod.tp2.
    options.insert(options.begin(), "--yes");
    options.push_back("mod/mod.tp2");
    RunResult r = run(options);
    // This text is also part of "INSTALLED WITH WARNINGS", so a caller that expects a warning has
    // to check for it in the returned output.
    EXPECT_NE(r.out.find("INSTALLED"), std::string::npos) << r.out;
    // The callback runs between installation and removal, the one moment when the files the mod
    // wrote can be inspected.
    if (installed) installed();
    run({"--uninstall", "mod/mod.tp2"});
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    return r;
  }
};

// A spell number's thousands digit picks the prefix and its last three digits follow: 2112 gives
// SPWI112, 1101 gives SPPR101 and 4001 gives SPCL001. An unknown spell name is no error but gives
// -1 and an empty resource. SUBSTRING counts from 0 and cuts a length that is too long: start 5,
// length 10 in the seven characters of abcdefg gives fg, and start 7 gives an empty text.
TEST_F(Tp2FileFunctionsTest, NamesAndPaths) {
  // The script's output lines marked with "=> " are compared with printed, which holds them
  // without the mark.
  struct Case {
    const char* what;
    const char* body;
    const char* printed;
  } cases[] = {
      {"the parts of a file name",
       "OUTER_SPRINT f ~mod/dir\\sw1h01.itm~\n"
       "LAF RES_OF_FILESPEC STR_VAR filespec = EVAL ~%f%~ RET res END\n"
       "LAF EXT_OF_FILESPEC STR_VAR filespec = EVAL ~%f%~ RET ext END\n"
       "LAF FILE_OF_FILESPEC STR_VAR filespec = EVAL ~%f%~ RET file END\n"
       "LAF DIRECTORY_OF_FILESPEC STR_VAR filespec = EVAL ~%f%~ RET directory END\n"
       "PRINT ~=> [%res%] [%ext%] [%file%] [%directory%]~\n"
       "LAF RES_OF_FILESPEC STR_VAR filespec = ~a.b.c~ RET res END\n"
       "LAF EXT_OF_FILESPEC STR_VAR filespec = ~a.b.c~ RET ext END\n"
       "LAF DIRECTORY_OF_FILESPEC STR_VAR filespec = ~plain~ RET directory END\n"
       "LAF EXT_OF_FILESPEC STR_VAR filespec = ~plain~ RET ext END\n"
       "PRINT ~=> [%res%] [%ext%] [%directory%]~\n",
       "[sw1h01] [itm] [sw1h01.itm] [mod/dir]\n[a.b] [] []\n"},
      {"in patches, into other names",
       "COPY_EXISTING ~sword.itm~ ~override~\n"
       "  LPF RES_OF_FILESPEC STR_VAR filespec = EVAL ~%SOURCE_FILESPEC%~ RET name = res END\n"
       "  PATCH_PRINT ~=> %name%~\n",
       "sword\n"},
      {"SUBSTRING",
       "LAF SUBSTRING INT_VAR start = 2 length = 3 STR_VAR string = ~abcdefg~ RET substring END\n"
       "PRINT ~=> [%substring%]~\n"
       "LAF SUBSTRING INT_VAR start = 4 STR_VAR string = ~abcdefg~ RET substring END\n"
       "PRINT ~=> [%substring%]~\n"
       "LAF SUBSTRING INT_VAR start = 5 length = 10 STR_VAR string = ~abcdefg~ RET substring END\n"
       "PRINT ~=> [%substring%]~\n"
       "LAF SUBSTRING INT_VAR start = 7 STR_VAR string = ~abcdefg~ RET substring END\n"
       "PRINT ~=> [%substring%]~\n",
       "[cde]\n[efg]\n[fg]\n[]\n"},
      {"spell numbers and names",
       "LAF RES_NAME_OF_SPELL_NUM INT_VAR spell_num = 2112 RET spell_res END\n"
       "PRINT ~=> %spell_res%~\n"
       "LAF RES_NAME_OF_SPELL_NUM INT_VAR spell_num = 1101 RET spell_res END\n"
       "PRINT ~=> %spell_res%~\n"
       "LAF RES_NAME_OF_SPELL_NUM INT_VAR spell_num = 4001 RET spell_res END\n"
       "PRINT ~=> %spell_res%~\n"
       "LAF RES_NUM_OF_SPELL_NAME STR_VAR spell_name = WIZARD_SHIELD RET spell_res spell_num END\n"
       "PRINT ~=> %spell_num% %spell_res%~\n"
       "LAF RES_NUM_OF_SPELL_NAME STR_VAR spell_name = wizard_magic_missile RET spell_res spell_num END\n"
       "PRINT ~=> %spell_num% %spell_res%~\n"
       "LAF RES_NUM_OF_SPELL_NAME STR_VAR spell_name = NO_SUCH_SPELL RET spell_res spell_num END\n"
       "PRINT ~=> %spell_num% [%spell_res%]~\n",
       "SPWI112\nSPPR101\nSPCL001\n2001 SPWI001\n2112 SPWI112\n-1 []\n"},
      {"names the game does not use yet",
       "LAF GET_UNIQUE_FILE_NAME STR_VAR base = sword extension = itm RET filename END\n"
       "PRINT ~=> %filename%~\n"
       "COPY_EXISTING ~sword.itm~ ~override/%filename%.itm~\n"
       "LAF GET_UNIQUE_FILE_NAME STR_VAR base = sword extension = ~.itm~ RET filename END\n"
       "PRINT ~=> %filename%~\n"
       "LAF GET_UNIQUE_FILE_NAME STR_VAR base = sword extension = spl RET filename END\n"
       "PRINT ~=> %filename%~\n"
       "LAF GET_UNIQUE_FILE_NAME STR_VAR base = averylongname extension = itm RET filename END\n"
       "PRINT ~=> %filename%~\n",
       "sword1\nsword2\nsword\naverylo0\n"},
      {"a mod's own definition wins",
       "DEFINE_ACTION_FUNCTION SUBSTRING STR_VAR string = ~~ RET substring BEGIN\n"
       "  OUTER_SPRINT substring ~mine: %string%~\nEND\n"
       "LAF SUBSTRING INT_VAR start = 1 STR_VAR string = ~abc~ RET substring END\n"
       "PRINT ~=> %substring%~\n",
       "mine: abc\n"},
  };
  // In the unique name case the calls depend on each other: sword1 is copied into override, so the
  // next call gives sword2. No SWORD.SPL exists, so that name stays bare, and averylongname is cut
  // to seven characters to leave room for the digit in an eight-character name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = install_and_remove(c.body);
    EXPECT_EQ(marked_lines(r.out), c.printed) << r.out;
  }
}

TEST_F(Tp2FileFunctionsTest, Errors) {
  // The file begins with the OggS signature, so looking at the first four bytes is not enough to
  // reject it.
  mod("mod/audio/bad.ogg", "OggS but not really");
  // Each message ends with a line break, so the comparison covers the text up to the end of its
  // line.
  struct Case {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"a start past the end", "LAF SUBSTRING INT_VAR start = 4 STR_VAR string = ~abc~ RET substring END\n",
       "line 5: SUBSTRING: start 4 is outside the text of length 3\n"},
      {"a negative length", "LAF SUBSTRING INT_VAR start = 1 length = 0 - 1 STR_VAR string = ~abc~ END\n",
       "line 5: SUBSTRING: length -1 is negative\n"},
      {"no spell number", "LAF RES_NAME_OF_SPELL_NUM INT_VAR spell_num = 5000 RET spell_res END\n",
       "line 5: RES_NAME_OF_SPELL_NUM: 5000 is not a spell number (1000 to 4999)\n"},
      {"no extension", "LAF GET_UNIQUE_FILE_NAME STR_VAR base = x RET filename END\n",
       "line 5: GET_UNIQUE_FILE_NAME: no extension given\n"},
      {"an action function among patches",
       "COPY_EXISTING ~sword.itm~ ~override~\n  LPF HANDLE_AUDIO STR_VAR audio_path = mod END\n",
       "line 6: LAUNCH_PATCH_FUNCTION: HANDLE_AUDIO is an action function\n"},
      {"no audio folder", "LAF HANDLE_AUDIO STR_VAR audio_path = ~mod/none~ END\n",
       "line 5: HANDLE_AUDIO: no folder mod/none\n"},
      {"a damaged sound", "LAF HANDLE_AUDIO STR_VAR audio_path = ~mod/audio~ END\n",
       "line 5: HANDLE_AUDIO: mod/audio/bad.ogg: not an Ogg Vorbis file\n"},
      {"no translation folder",
       "LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ language = klingon END\n",
       "line 5: HANDLE_CHARSETS: no folder mod/lang/klingon\n"},
      {"an unknown character set",
       "ACTION_DEFINE_ASSOCIATIVE_ARRAY cs BEGIN french => martian END\n"
       "LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ language = french charset_table = cs END\n",
       "line 6: HANDLE_CHARSETS: unknown character set martian for french\n"},
      {"a text the code page lacks",
       "LAF HANDLE_CHARSETS INT_VAR from_utf8 = 1 STR_VAR tra_path = ~mod/lang~ language = english END\n",
       "line 5: HANDLE_CHARSETS: mod/lang/english/setup.tra cannot be converted from code page 65001 to 1252\n"},
      {"a texture function", "LAF HANDLE_TILESETS STR_VAR tisunpack_path = x END\n",
       "line 5: the built-in function HANDLE_TILESETS is not supported yet\n"},
  };
  // The french folder must exist for the case with the martian character set to get past the check
  // for a missing folder; klingon has no folder here.
  mod("mod/lang/french/setup.tra", "@1 = ~caf\xe9~\n");
  // These two bytes are the UTF-8 form of a Cyrillic letter, which code page 1252 does not
  // contain.
  mod("mod/lang/english/setup.tra", "@1 = ~\xd0\x94~\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mod("mod/mod.tp2", kHeader + c.body);
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(std::string("ERROR: [mod/mod.tp2] ") + c.message), std::string::npos) << r.out;
    // No uninstall has run at this point: the failed installation itself must have undone its
    // changes.
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    // A component that failed must not be recorded as installed either.
    EXPECT_EQ(log_entries(), "");
  }
}

// The translations a mod writes in its language's legacy code page: the
// enhanced editions read UTF-8.
TEST_F(Tp2FileFunctionsTest, HandleCharsets) {
  // Byte E9 is the same letter in code pages 1252 and 1250, but B3 is a superscript three in 1252
  // and a Polish letter in 1250. The output therefore shows which code page was used.
  const std::string setup = "@1 = ~=> caf\xe9 \xb3~\n";
  // Byte EF also differs between the two code pages: it becomes C3 AF from 1252 and C4 8F from
  // 1250.
  const std::string more = "@2 = ~na\xefve~\n";
  // This file is listed in noconvert, so it keeps its legacy bytes even where its neighbours are
  // converted; with out_path it is still copied.
  const std::string keep = "@3 = ~d\xe9j\xe0~\n";
  // The same word as in keep, but already in UTF-8. An enhanced edition must not convert it a
  // second time, while another game with from_utf8 turns it into the legacy bytes.
  const std::string utf8 = "@4 = ~d\xc3\xa9j\xc3\xa0~\n";
  // The text stops inside the parameter list, so a case can append its own parameters before END;
  // those need a trailing space to stay apart from it. The header names no translation file, so
  // the text of @1 printed later comes through reload_array.
  const std::string call =
      "ACTION_DEFINE_ARRAY noconvert BEGIN keep.tra END\n"
      "ACTION_DEFINE_ARRAY reload BEGIN setup.tra END\n"
      "LAF HANDLE_CHARSETS INT_VAR infer_charsets = 1 verbose = 0 STR_VAR tra_path = ~mod/lang~ "
      "language = french noconvert_array = noconvert reload_array = reload iconv_path = ~mod/iconv~ ";
  struct Case {
    const char* what;
    std::string game;
    std::string parameters;
    std::string printed;
    // Each file written (relative to the game) with its contents; nothing
    // else changes.
    std::vector<std::pair<std::string, std::string>> written;
  };
  // In place, just the files whose bytes change are listed. With out_path all four .tra files are
  // listed, converted or not, and the originals must stay untouched.
  const std::vector<Case> cases = {
      {"an enhanced edition, in place", "bg2ee", "",
       "caf\xc3\xa9 \xc2\xb3\n",
       {{"mod/lang/french/setup.tra", "@1 = ~=> caf\xc3\xa9 \xc2\xb3~\n"},
        {"mod/lang/french/sub/more.tra", "@2 = ~na\xc3\xafve~\n"}}},
      {"an enhanced edition, into out_path", "bgee", "out_path = ~mod/out~ ",
       "caf\xc3\xa9 \xc2\xb3\n",
       {{"mod/out/french/setup.tra", "@1 = ~=> caf\xc3\xa9 \xc2\xb3~\n"},
        {"mod/out/french/sub/more.tra", "@2 = ~na\xc3\xafve~\n"},
        {"mod/out/french/keep.tra", keep},
        {"mod/out/french/utf.tra", utf8}}},
      {"a charset table", "iwdee",
       "charset_table = cs ",
       "caf\xc3\xa9 \xc5\x82\n",
       {{"mod/lang/french/setup.tra", "@1 = ~=> caf\xc3\xa9 \xc5\x82~\n"},
        {"mod/lang/french/sub/more.tra", "@2 = ~na\xc4\x8fve~\n"}}},
      {"another game", "bg2", "", "caf\xe9 \xb3\n", {}},
      {"another game, into out_path", "bg2", "out_path = ~mod/out~ ", "caf\xe9 \xb3\n",
       {{"mod/out/french/setup.tra", setup},
        {"mod/out/french/sub/more.tra", more},
        {"mod/out/french/keep.tra", keep},
        {"mod/out/french/utf.tra", utf8}}},
      {"another game, from UTF-8", "bg2", "from_utf8 = 1 ", "caf\xe9 \xb3\n",
       {{"mod/lang/french/utf.tra", "@4 = ~d\xe9j\xe0~\n"}}},
      {"an enhanced edition, from UTF-8", "eet", "from_utf8 = 1 ", "caf\xe9 \xb3\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mod("mod/lang/french/setup.tra", setup);
    mod("mod/lang/french/sub/more.tra", more);
    mod("mod/lang/french/keep.tra", keep);
    mod("mod/lang/french/utf.tra", utf8);
    // This holds a legacy byte too, but it is not a .tra file, so no case lists it as written.
    mod("mod/lang/french/readme.txt", "caf\xe9");
    // The table is defined in every case but takes effect just where charset_table names it;
    // otherwise french is read as code page 1252.
    const std::string body = "ACTION_DEFINE_ASSOCIATIVE_ARRAY cs BEGIN french => ~CP1250~ END\n" +
                             call + c.parameters + "END\nPRINT @1\n";
    // install_and_remove writes the same script again. It is written here first so that mod_before
    // contains it and it does not show up as a difference.
    mod("mod/mod.tp2", kHeader + body);
    e2e::Snapshot mod_before = e2e::snapshot(dir_.path(), e2e::is_restorable_game_file);
    RunResult r = install_and_remove(body, {"--game-is", c.game}, [&] {
          e2e::Snapshot now = e2e::snapshot(dir_.path(), e2e::is_restorable_game_file);
          // Starting from the earlier state and replacing the listed files makes an unexpected
          // change fail as surely as a missing one.
          e2e::Snapshot expected = mod_before;
          for (const auto& [file, bytes] : c.written) expected[file] = bytes;
          EXPECT_EQ(e2e::differences(expected, now), "");
        });
    EXPECT_EQ(marked_lines(r.out), c.printed) << r.out;
    // The next case must start without this folder, even if the removal left it there empty.
    std::filesystem::remove_all(dir_.file("mod/out"));
  }

  // Without a LANGUAGE header, default_language names the folder.
  install_and_remove("LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ default_language = french END\n",
                     {"--game-is", "bg2ee"}, [&] {
                       // The file starts out in its legacy bytes again, since the last case's
                       // uninstall restored it.
                       EXPECT_EQ(read_file(dir_.file("mod/lang/french/setup.tra")),
                                 "@1 = ~=> caf\xc3\xa9 \xc2\xb3~\n");
                     });

  // A language whose code page is not known is left as it is, with a warning.
  mod("mod/lang/klingon/setup.tra", setup);
  RunResult r = install_and_remove(
      "LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ language = klingon END\n", {"--game-is", "bg2ee"},
      [&] { EXPECT_EQ(read_file(dir_.file("mod/lang/klingon/setup.tra")), setup); });
  EXPECT_NE(r.out.find("WARNING: HANDLE_CHARSETS: no character set known for the language klingon; "
                       "its files are left as they are\n"),
            std::string::npos)
      << r.out;
  // install_and_remove accepts an installation with or without warnings, so the status is checked
  // here.
  EXPECT_NE(r.out.find("INSTALLED WITH WARNINGS"), std::string::npos) << r.out;
}

TEST_F(Tp2FileFunctionsTest, HandleAudio) {
  const std::string mono = testing::make_ogg(1, 22050, 3000);
  const std::string stereo = testing::make_ogg(2, 44100, 4000);
  mod("mod/audio/hello.ogg", mono);
  // The upper-case extension must be recognised too, and the result keeps the case of the name:
  // Wind.wav.
  mod("mod/audio/Wind.OGG", stereo);
  mod("mod/audio/notes.txt", "not a sound");
  // The first case names a mod/tools folder that the test does not create, so the decoding has to
  // work without external programs.
  struct Case {
    const char* what;
    const char* parameters;
    const char* folder;
  } cases[] = {
      {"into override", "audio_path = ~mod/audio~ oggdec_path = ~mod/tools~ sox_path = ~mod/tools~", "override"},
      {"into output_path", "audio_path = ~mod/audio~ output_path = ~mod/sounds~", "mod/sounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is made before install_and_remove takes its snapshot, so it is part of the state
    // to be restored.
    std::filesystem::create_directories(dir_.file(c.folder));
    install_and_remove(std::string("LAF HANDLE_AUDIO STR_VAR ") + c.parameters + " END\n", {}, [&] {
      // The expected bytes come from calling ogg_to_wav directly. This checks that the right file
      // gets the decoder's output, not that the decoding itself is correct.
      EXPECT_EQ(read_file(dir_.file(std::string(c.folder) + "/hello.wav")), ogg_to_wav(mono).wav);
      EXPECT_EQ(read_file(dir_.file(std::string(c.folder) + "/Wind.wav")), ogg_to_wav(stereo).wav);
      EXPECT_FALSE(std::filesystem::exists(dir_.file(std::string(c.folder) + "/notes.wav")));
    });
  }
}

#ifndef _WIN32
// Killed, or out of disk space, at points spread over an installation that
// converts translations in place and decodes sounds, the next run (the
// removal) leads back to the game and the mod's folder as they were.
TEST_F(Tp2FileFunctionsTest, AnInterruptedInstallLeadsBack) {
  mod("mod/lang/french/setup.tra", "@1 = ~caf\xe9~\n");
  mod("mod/lang/french/more.tra", "@2 = ~na\xefve~\n");
  mod("mod/audio/one.ogg", testing::make_ogg(1, 22050, 2000));
  mod("mod/audio/two.ogg", testing::make_ogg(2, 22050, 2000));
  // The script mixes files changed in place with files newly created, so an interruption can leave
  // either kind half done. The run needs --game-is bg2ee, because on another game the translations
  // would not be converted.
  mod("mod/mod.tp2", kHeader +
                         "LAF HANDLE_CHARSETS STR_VAR tra_path = ~mod/lang~ language = french END\n"
                         "LAF HANDLE_AUDIO STR_VAR audio_path = ~mod/audio~ END\n"
                         "LAF GET_UNIQUE_FILE_NAME STR_VAR base = sword extension = itm RET filename END\n"
                         "COPY_EXISTING ~sword.itm~ ~override/%filename%.itm~\n");
  // Taken before the first installation, this one snapshot serves as the reference for all the
  // interruptions below.
  e2e::Snapshot before = game_files(dir_.path());
  auto install = [&](const std::string& variable, const std::string& value) {
    return run_with_fault({"--yes", "--game-is", "bg2ee", "mod/mod.tp2"}, variable, value);
  };
  auto remove = [&] { run({"--uninstall", "mod/mod.tp2"}); };
  // A run without a fault comes first, to prove that the script really converts; otherwise the
  // interrupted runs could pass without having changed anything.
  install("", "");
  EXPECT_EQ(read_file(dir_.file("mod/lang/french/setup.tra")), "@1 = ~caf\xc3\xa9~\n");
  remove();
  // The helper gets the three steps as callbacks: install with the fault it chooses, remove, then
  // check that the files match and the log is empty.
  e2e::interrupt_installation_at_spread_points(6, install, remove, [&] {
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  });
}
#endif

}  // namespace
}  // namespace ulvas
