// End-to-end tests of the newer TP2 language's actions on the game's
// archives (MAKE_BIFF, DECOMPRESS_BIFF) and of the patch EDIT_SAV_FILE:
// each small mod is installed on a small game (what it prints, the files
// and the index it leaves, what a later run finds in them), then removed,
// which must give the game back byte for byte; failures roll back
// everything the component did.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fields.h"
#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::marked_lines;
using e2e::read_file;
using e2e::RunResult;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\n";

// The item is 0x72 bytes long: 8 of signature, 105 zeros and the mark as the last byte, at offset
// 0x71. Reading that byte tells which copy of an item was found: '1' prints as 49, 'S' as 83 and
// 'p' as 112.
std::string item(char mark) { return std::string("ITM V1  ") + std::string(0x72 - 9, '\0') + mark; }

// A TIS file of `tiles` palette tiles, with its header.
std::string tis_file(int tiles) {
  // The signature and four numbers make a header of 24 bytes. Each tile is filled with its own
  // letter, so lost or swapped tiles would show.
  std::string out = "TIS V1  " + encode_i32(tiles) + encode_i32(5120) + encode_i32(24) +
                    encode_i32(64);
  for (int i = 0; i < tiles; ++i) out += std::string(5120, static_cast<char>('a' + i));
  return out;
}

// A SAV V1.0 image, each file compressed at level 6.
std::string sav_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out = "SAV V1.0";
  for (const auto& [name, bytes] : files) {
    const std::string packed = testing::zlib_compress(bytes);
    // The stored name length counts the closing zero byte, so AR0200.are is written with length
    // 11.
    out += encode_i32(static_cast<int64_t>(name.size()) + 1) + name + '\0';
    out += encode_i32(static_cast<int64_t>(bytes.size())) +
           encode_i32(static_cast<int64_t>(packed.size())) + packed;
  }
  return out;
}

// The plain archive the chunks of a BIFC V1.0 image hold, expanded here.
std::string plain_of_bifc(const std::string& image) {
  std::string plain;
  // The chunks start after a header of 12 bytes. Each has two sizes, expanded and compressed, and
  // then its data; the loop ends when fewer than 8 bytes remain for another pair of sizes.
  for (size_t at = 12; at + 8 <= image.size();) {
    const int32_t expanded = read_i32_at(image, static_cast<int64_t>(at));
    const int32_t compressed = read_i32_at(image, static_cast<int64_t>(at) + 4);
    std::string chunk(static_cast<size_t>(expanded), '\0');
    // uncompress takes the room in the buffer through this variable and writes back the number of
    // bytes it produced, so it has to be set anew for each chunk.
    uLongf size = static_cast<uLongf>(expanded);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(chunk.data()), &size,
                         reinterpret_cast<const Bytef*>(image.data() + at + 8),
                         static_cast<uLong>(compressed)),
              Z_OK);
    plain += chunk;
    at += 8 + static_cast<size_t>(compressed);
  }
  return plain;
}

// Every test starts from a game built anew by the constructor. The helpers write and install a
// one-component mod and look into the resulting archives through a separate run of the program.
class Tp2ArchivesTest : public InstallGameTest {
 protected:
  Tp2ArchivesTest() {
    // SWORD exists twice, as 's' in an archive and as 'S' in the override directory. Once the
    // override copy is packed, reading 'S' shows that the index points to the new archive and no
    // longer to the old one.
    builder_.add_resource("SWORD", "ITM", item('s'));
    builder_.add_resource("PACKED", "ITM", item('p'), builder_.compressed_archive());
    builder_.add_override("OVR1.ITM", item('1'));
    builder_.add_override("OVR2.SPL", "SPL V1  an override spell");
    builder_.add_override("SWORD.ITM", item('S'));
    builder_.add_override("AR0100.TIS", tis_file(2));
    builder_.add_override("KEEP.TXT", "an override directory");
    // The name has ten characters, while the game's index has room for eight, so this file cannot
    // be packed and must stay where it is.
    builder_.add_override("LONGNAME12.ITM", item('L'));
    builder_.write();
    std::filesystem::create_directories(dir_.path() + "/mod/backup");
    mod("mod/audio/A.WAV", "RIFF a sound");
    mod("mod/audio/b.wav", "RIFF b sound");
    mod("mod/notes.txt", "notes");
    // The areas are 17 and 16 bytes long and the middle file 3000, the lengths the EDIT_SAV_FILE
    // case prints. The third name has its extension in small letters, which must come through
    // unchanged.
    mod("mod/save/BALDUR.SAV",
        sav_of({{"AR0100.ARE", "AREAV1.0 the area"}, {"BALDUR.TOH", std::string(3000, 't')},
                {"AR0200.are", "AREAV1.0 another"}}));
    // The first entry starts at offset 8 and its sizes would end at offset 31, so cutting at 30
    // bytes takes the last byte of the compressed size.
    mod("mod/save/BAD.SAV", sav_of({{"AR0100.ARE", "AREAV1.0 the area"}}).substr(0, 30));
  }

  // Overwrites the TP2 file on each call, so a second call in the same test is a reinstallation of
  // the component, possibly with another body.
  RunResult install(const std::string& body, int expected_exit = 0) {
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n" + body);
    return run({"--yes", "mod/mod.tp2"}, "", expected_exit);
  }

  // The resource as a later run extracts it from the game's archives
  // (none when it cannot).
  std::optional<std::string> from_archives(const std::string& resource) {
    // The folder is emptied first, so that a file extracted by an earlier call cannot pass for the
    // result of this one.
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::create_directories(dir_.file("out"));
    e2e::RunOptions options;
    options.working_dir = dir_.path();
    // The program is started directly and its exit code ignored, because a resource that is not in
    // the archives is an expected answer here.
    options.args = {"--biff-get", resource, "--out", "out"};
    e2e::run_ulvas(options);
    // One resource was asked for, so the first file found is the result, whatever letter case its
    // name was written in.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("out"))) {
      return read_file(entry.path().string());
    }
    return std::nullopt;
  }
};

// The game's files but the mod's TP2 file and the extraction folder.
e2e::Snapshot game_without_tp2(const std::string& dir) {
  // Each installation rewrites the TP2 file and from_archives leaves its folder behind. Neither is
  // part of what a removal must restore, so both are dropped before snapshots are compared.
  e2e::Snapshot files = game_files(dir);
  files.erase("mod/mod.tp2");
  for (auto it = files.begin(); it != files.end();) {
    // rfind with position 0 matches only at the start of the path. Erasing gives the iterator to
    // the next entry, which keeps the loop valid while the map shrinks.
    it = it->first.rfind("out/", 0) == 0 ? files.erase(it) : std::next(it);
  }
  return files;
}

struct Found {
  const char* resource;
  std::optional<std::string> bytes;  // none: not in the archives
};

// The body is put after the BEGIN line. The expected print holds only the lines the mod marks with
// "=> ", without that mark.
struct ArchiveCase {
  const char* what;
  const char* body;
  const char* printed;
  // The check is plain absence after the installation, so a file that must not be created, such as
  // data/empty.bif, is listed here as well.
  std::vector<const char*> gone;  // files the component removed
  std::vector<const char*> kept;  // files it left
  std::vector<Found> found;       // in the archives, for a later run
};

TEST_F(Tp2ArchivesTest, EachActionsGameAndTheRemovalGivesItBack) {
  // An archive holds the tiles without the file's header, so the extracted bytes are compared with
  // what follows the first 24.
  const std::string tiles = tis_file(2).substr(24);
  // The regexps are matched without regard to case: ^ovr takes OVR1.ITM and OVR2.SPL. Actions
  // after MAKE_BIFF in the same body read the packed files again, which shows that the running
  // installation uses the new index, while from_archives shows the same for a later run.
  const ArchiveCase cases[] = {
      {"MAKE_BIFF from override: the files leave it, the index points into the archive",
       "MAKE_BIFF ~mymod~ BEGIN ~override~ ~^ovr~ ~override~ ~\\.tis$~ ~override~ ~sword~ END\n"
       "COPY_EXISTING - ~ovr1.itm~ ~override~ ~sword.itm~ ~override~\n"
       "  READ_BYTE 0x71 b PATCH_PRINT ~=> %SOURCE_FILE% %b%~\n"
       "ACTION_IF FILE_EXISTS_IN_GAME ~ovr2.spl~ BEGIN PRINT ~=> ovr2.spl found~ END\n"
       "COPY_EXISTING ~ovr1.itm~ ~override/copy.itm~\n",
       "ovr1.itm 49\nsword.itm 83\novr2.spl found\n",
       {"override/OVR1.ITM", "override/OVR2.SPL", "override/SWORD.ITM", "override/AR0100.TIS"},
       {"data/mymod.bif", "override/copy.itm", "override/KEEP.TXT", "override/LONGNAME12.ITM"},
       {{"ovr1.itm", item('1')}, {"ovr2.spl", "SPL V1  an override spell"},
        {"sword.itm", item('S')}, {"ar0100.tis", tiles}, {"packed.itm", item('p')}}},
      {"MAKE_BIFF from the mod's folder leaves its files; .bif may be written",
       "MAKE_BIFF ~sounds.bif~ BEGIN ~mod/audio~ ~.*~ END\n", "",
       {},
       {"data/sounds.bif", "mod/audio/A.WAV", "mod/audio/b.wav"},
       {{"a.wav", "RIFF a sound"}, {"b.wav", "RIFF b sound"}}},
      {"MAKE_BIFF leaves what the index cannot list, and a name found twice",
       "MAKE_BIFF ~mixed~ BEGIN ~override~ ~\\.\\(txt\\|itm\\)$~ ~mod/audio~ ~^a~ ~mod/audio~ ~^a~ END\n",
       "", {"override/OVR1.ITM"},
       {"override/KEEP.TXT", "override/LONGNAME12.ITM", "mod/audio/A.WAV"},
       {{"ovr1.itm", item('1')}, {"longname12.itm", std::nullopt}}},
      {"MAKE_BIFF of no file makes no archive", "MAKE_BIFF ~empty~ BEGIN ~override~ ~^none~ END\n",
       "", {"data/empty.bif"}, {}, {}},
      {"DECOMPRESS_BIFF by path and by the index's name, then of a plain archive",
       "DECOMPRESS_BIFF ~data/Compressed.bif~\nDECOMPRESS_BIFF ~compressed.bif~ ~PLAIN.BIF~\n"
       "COPY_EXISTING - ~packed.itm~ ~override~ READ_BYTE 0x71 b PATCH_PRINT ~=> %b%~\n",
       "112\n", {}, {"data/Compressed.bif"}, {{"packed.itm", item('p')}}},
      {"EDIT_SAV_FILE",
       "COPY ~mod/save/baldur.sav~ ~override~\n"
       "  EDIT_SAV_FILE 9 BEGIN\n"
       "    SET n = BUFFER_LENGTH PATCH_PRINT ~=> %SAV_FILE% %SAV_RES% %SAV_EXT% %n%~\n"
       "    PATCH_IF ~%SAV_EXT%~ STRING_EQUAL_CASE ~ARE~ BEGIN WRITE_ASCII 9 ~changed~ END\n"
       "  END\n",
       "AR0100.ARE AR0100 ARE 17\nBALDUR.TOH BALDUR TOH 3000\nAR0200.are AR0200 are 16\n", {},
       {"override/baldur.sav"}, {}},
  };
  // Taken once, before the first case. Each case must bring the game back to this state, so
  // anything a removal leaves behind also fails the cases after it.
  const e2e::Snapshot before = game_without_tp2(dir_.path());
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = install(c.body);
    EXPECT_NE(r.out.find("SUCCESSFULLY INSTALLED"), std::string::npos) << r.out;
    EXPECT_EQ(marked_lines(r.out), c.printed) << r.out;
    for (const char* gone : c.gone) EXPECT_FALSE(std::filesystem::exists(dir_.file(gone))) << gone;
    for (const char* kept : c.kept) EXPECT_TRUE(std::filesystem::exists(dir_.file(kept))) << kept;
    for (const Found& f : c.found) {
      std::optional<std::string> bytes = from_archives(f.resource);
      // Presence is compared on its own, so both an unexpected resource and a missing one are
      // reported; the bytes are compared only when there are two sides.
      EXPECT_EQ(bytes.has_value(), f.bytes.has_value()) << f.resource;
      if (bytes && f.bytes) {
        // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the message when the
        // check fails.
        EXPECT_TRUE(*bytes == *f.bytes) << f.resource;
      }
    }
    RunResult removed = run({"--uninstall", "mod/mod.tp2"});
    EXPECT_EQ(e2e::differences(before, game_without_tp2(dir_.path())), "") << removed.out;
    EXPECT_EQ(log_entries(), "");
  }
}

// The archive made plain is the plain archive the compressed one held,
// and a saved game's changed file is compressed again while the others
// keep their bytes.
TEST_F(Tp2ArchivesTest, ThePlainArchiveAndTheSavedGameHoldWhatTheyShould) {
  const int compressed = builder_.compressed_archive();
  // With one argument the archive is made plain under its own name, so the result is read from
  // data/Compressed.bif. The condition picks the third entry of the saved game alone.
  install("DECOMPRESS_BIFF ~compressed.bif~\n"
          "COPY ~mod/save/baldur.sav~ ~override~\n"
          "  EDIT_SAV_FILE 1 BEGIN PATCH_IF ~%SAV_FILE%~ STRING_EQUAL ~AR0200.are~ BEGIN\n"
          "    WRITE_ASCII 9 ~changed~ END END\n");
  std::string plain = read_file(dir_.file("data/Compressed.bif"));
  EXPECT_EQ(plain.substr(0, 8), "BIFFV1  ");
  EXPECT_TRUE(plain == plain_of_bifc(builder_.archive_bytes(compressed)));
  const std::string original = read_file(dir_.file("mod/save/BALDUR.SAV"));
  const std::string edited = read_file(dir_.file("override/baldur.sav"));
  // Entries follow each other without gaps, so an image of the first two is exactly the beginning
  // of the full one, and the changed entry starts where this image ends.
  const std::string unchanged =
      sav_of({{"AR0100.ARE", "AREAV1.0 the area"}, {"BALDUR.TOH", std::string(3000, 't')}});
  EXPECT_TRUE(edited.substr(0, unchanged.size()) == original.substr(0, unchanged.size()));
  EXPECT_NE(edited, original);
  const std::string tail = edited.substr(unchanged.size());
  // The fields before the compressed data take 4 + 11 + 4 + 4 = 23 bytes. The test stops here if
  // the rest is shorter, since the reads below rely on them.
  ASSERT_GT(tail.size(), 23u);
  // The explicit length 11 includes the closing zero byte of the literal.
  EXPECT_EQ(tail.substr(0, 15), encode_i32(11) + std::string("AR0200.are", 11));
  // The size stays 16, because "changed" overwrites "another", a word of the same seven letters.
  EXPECT_EQ(read_i32_at(tail, 15), 16);
  const int32_t packed = read_i32_at(tail, 19);
  ASSERT_EQ(tail.size(), 23u + static_cast<size_t>(packed));
  // The entry is compressed at level 1, the level given to EDIT_SAV_FILE, while the saved game was
  // made at level 6.
  EXPECT_EQ(tail.substr(23), testing::zlib_compress("AREAV1.0 changed", 1));
}

// A reinstallation in one run removes the archive and puts the index back
// first; the installation then sees the game as the disk holds it, packs
// again, and its later actions find the resources in the new archive.
TEST_F(Tp2ArchivesTest, AReinstallationPacksAgain) {
  const e2e::Snapshot before = game_without_tp2(dir_.path());
  // The first two actions look at the game before packing. The sword must be read as 83 from the
  // override directory, and a.wav must not be found; it would print a line if the index still
  // listed the old archive during a reinstallation.
  const std::string body =
      "COPY_EXISTING - ~sword.itm~ ~override~ READ_BYTE 0x71 b PATCH_PRINT ~=> before %b%~\n"
      "ACTION_IF FILE_EXISTS_IN_GAME ~a.wav~ BEGIN PRINT ~=> a.wav before~ END\n"
      "MAKE_BIFF ~mymod~ BEGIN ~override~ ~^ovr~ ~override~ ~^sword~ ~mod/audio~ ~^a~ END\n"
      "COPY_EXISTING - ~ovr1.itm~ ~override~ ~sword.itm~ ~override~\n"
      "  READ_BYTE 0x71 b PATCH_PRINT ~=> %SOURCE_FILE% %b%~\n";
  EXPECT_EQ(marked_lines(install(body).out), "before 83\novr1.itm 49\nsword.itm 83\n");
  RunResult again = install(body);
  EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("SUCCESSFULLY REMOVED OLD [Test]"), std::string::npos) << again.out;
  // The output equals that of the first installation, so the second one started from the same
  // game.
  EXPECT_EQ(marked_lines(again.out), "before 83\novr1.itm 49\nsword.itm 83\n") << again.out;
  EXPECT_TRUE(from_archives("sword.itm") == item('S'));
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(e2e::differences(before, game_without_tp2(dir_.path())), "");
}

// A record that no log lists is put back before the component installs
// anew: the index it puts back is the one the installation then reads.
TEST_F(Tp2ArchivesTest, AnUnloggedRecordPutBackLeavesTheIndexAsTheDiskHoldsIt) {
  const std::string body =
      "MAKE_BIFF ~mymod~ BEGIN ~override~ ~^ovr~ ~override~ ~^sword~ END\n"
      "COPY_EXISTING - ~ovr1.itm~ ~override~ ~sword.itm~ ~override~\n"
      "  READ_BYTE 0x71 b PATCH_PRINT ~=> %SOURCE_FILE% %b%~\n";
  EXPECT_EQ(marked_lines(install(body).out), "ovr1.itm 49\nsword.itm 83\n");
  // Without the log the program no longer knows the component as installed, but the backup and the
  // changed game remain. The next run therefore has to put the files back by the record and not by
  // a logged removal.
  std::filesystem::remove(dir_.file("Ulvas.log"));
  RunResult again = install(body);
  EXPECT_NE(again.out.find("Putting back the files of an earlier installation"), std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
  // The files under ^ovr and ^sword had left the override directory, so packing them again works
  // only after they have been put back.
  EXPECT_EQ(marked_lines(again.out), "ovr1.itm 49\nsword.itm 83\n") << again.out;
  EXPECT_TRUE(from_archives("sword.itm") == item('S'));
}

// Errors stop the component; what it packed, deleted and wrote before is
// back.
TEST_F(Tp2ArchivesTest, ErrorsRollBackEverything) {
  struct ErrorCase {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"a missing directory", "MAKE_BIFF ~x~ BEGIN ~mod/none~ ~.*~ END\n",
       "ERROR: [mod/mod.tp2] line 6: MAKE_BIFF: there is no directory [mod/none]\n"},
      {"a bad regexp", "MAKE_BIFF ~x~ BEGIN ~override~ ~\\(~ END\n",
       "ERROR: [mod/mod.tp2] line 6: MAKE_BIFF: the regexp [\\(] is malformed"},
      {"a directory without its regexp", "MAKE_BIFF ~x~ BEGIN ~override~ END\n",
       "ERROR: [mod/mod.tp2] line 6: MAKE_BIFF: the directory [override] has no regexp\n"},
      {"a path for a name", "MAKE_BIFF ~../x~ BEGIN ~override~ ~.*~ END\n",
       "ERROR: [mod/mod.tp2] line 6: MAKE_BIFF: [../x] is not the name of an archive"},
      {"an archive the index lists", "MAKE_BIFF ~plain~ BEGIN ~mod/audio~ ~.*~ END\n",
       "ERROR: [mod/mod.tp2] line 6: MAKE_BIFF: the index lists an archive [data\\Plain.bif] "
       "already\n"},
      {"a file that is no archive", "DECOMPRESS_BIFF ~mod/notes.txt~\n",
       "ERROR: [mod/mod.tp2] line 6: DECOMPRESS_BIFF: [mod/notes.txt] is no BIFF archive\n"},
      {"an archive that is not there", "DECOMPRESS_BIFF ~none.bif~\n",
       "ERROR: [mod/mod.tp2] line 6: DECOMPRESS_BIFF: there is no archive [none.bif]\n"},
      {"a damaged saved game", "COPY ~mod/save/bad.sav~ ~override~ EDIT_SAV_FILE 1 BEGIN END\n",
       "ERROR: [mod/mod.tp2] line 6: EDIT_SAV_FILE: [bad.sav]: the entry 0 at offset 8 is cut "
       "short\n"},
      {"a level out of range", "COPY ~mod/save/baldur.sav~ ~override~ EDIT_SAV_FILE 10 BEGIN END\n",
       "ERROR: [mod/mod.tp2] line 6: EDIT_SAV_FILE: the level 10 is not from 0 to 9\n"},
      {"a patch that fails inside",
       "COPY ~mod/save/baldur.sav~ ~override~ EDIT_SAV_FILE 1 BEGIN WRITE_LONG 4000 0 END\n",
       "WRITE_LONG: offset 0xfa0 (4000) + 4 is outside the buffer of 17 bytes"},
  };
  // Some cases depend on the sample files: the name plain clashes with data\Plain.bif although
  // case and extension differ, and offset 4000 lies outside the 17 bytes of the saved game's first
  // entry.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n" +
                           "MAKE_BIFF ~first~ BEGIN ~override~ ~^ovr~ END\n"
                           "DECOMPRESS_BIFF ~compressed.bif~\n" + c.body);
    // The TP2 file is already written at this point, so the whole game can be compared without
    // leaving anything out.
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [Test], rolling back"), std::string::npos);
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  }
}

#ifndef _WIN32
// Killed, or out of disk space, at points spread over an installation that
// packs override files into a new archive and makes another plain, the
// next run (the removal) leads back to the game as it was.
TEST_F(Tp2ArchivesTest, AnInterruptedInstallLeadsBack) {
  // The body deletes override files, creates an archive, rewrites another and changes the index.
  // The last copy needs the packed ovr1.itm, so it also depends on the earlier steps.
  mod("mod/mod.tp2", kHeader + "BEGIN ~Test~\n" +
                         "MAKE_BIFF ~mymod~ BEGIN ~override~ ~^ovr~ ~override~ ~\\.tis$~ "
                         "~mod/audio~ ~.*~ END\n"
                         "DECOMPRESS_BIFF ~compressed.bif~\n"
                         "COPY_EXISTING ~ovr1.itm~ ~override/copy.itm~\n");
  e2e::Snapshot before = game_files(dir_.path());
  // This lambda hides the fixture's install: the TP2 file stays as written above, and the run gets
  // the variable and value that set the fault.
  auto install = [&](const std::string& variable, const std::string& value) {
    return run_with_fault({"--yes", "mod/mod.tp2"}, variable, value);
  };
  auto remove = [&] { run({"--uninstall", "mod/mod.tp2"}); };
  // A run with no fault comes first, to prove that the installation really packs the files;
  // otherwise interrupting it would show nothing.
  install("", "");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("override/OVR1.ITM")));
  remove();
  // The last function states what must hold once the removal has led back: the same files as
  // before the installation, and no entry in the log.
  e2e::interrupt_installation_at_spread_points(6, install, remove, [&] {
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
    EXPECT_EQ(log_entries(), "");
  });
}
#endif

}  // namespace
}  // namespace ulvas
