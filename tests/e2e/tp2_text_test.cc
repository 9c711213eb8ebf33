// End-to-end tests of the text patches of the newer TP2 language: regexp
// replacement, 2DA tables, strings, nested buffers, and dialogues and
// scripts patched as D and BAF text, on a small game.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "baf/baf_test_support.h"
#include "dialogue/dlg.h"
#include "e2e/install_fixture.h"
#include "support/e2e_harness.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using e2e::read_file;
using e2e::RunResult;

const std::string kHeader = "BACKUP ~mod/backup~\nAUTHOR ~me~\nBEGIN ~Text~\nOUTER_SET newer = 1\n";

// Two rows have three entries; the signature line and the column heading have two, and the * line
// one. Counting rows of at least 3 entries thus gives 2, and of at least 2 gives 4. The uneven
// spaces and CRLF ends show whether a patch keeps the layout.
const std::string kTable =
    "2DA V1.0\r\n*\r\n     A    B\r\nR1   1    2\r\nR2   3    4\r\n";

constexpr const char* kGuardBaf =
    "IF\n"
    "  See([PC])\n"
    "  !Global(\"Greeted\",\"LOCALS\",1)\n"
    "THEN\n"
    "  RESPONSE #100\n"
    "    SetGlobal(\"Greeted\",\"LOCALS\",1)\n"
    "    DisplayString(Myself,12)\n"
    "END\n\n";

// The compiled script of kGuardBaf, with the variable's name given.
std::string guard_bcs(const std::string& variable) {
  // The compiled form joins scope and name into one string, "LOCALS" + variable, once in the
  // trigger and once in the action. Tests compare whole files with this, so the spacing must stay
  // as it is.
  return "SC\nCR\nCO\n"
         "TR\n2 0 0 0 0 \"\" \"\" OB\n2 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
         "TR\n16399 1 1 0 0 \"LOCALS" + variable + "\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
         "CO\nRS\nRE\n100"
         "AC\n30OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n1 0 0 0 0\"LOCALS" + variable + "\" \"\" AC\n"
         "AC\n151OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\nOB\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n12 0 0 0 0\"\" \"\" AC\n"
         "RE\nRS\nCR\nSC\n";
}

// GUARD: one state saying #1 with the replies #2 (or `first_reply`) and #3.
std::string guard_dlg(int32_t first_reply = 2) {
  // Makes a reply that ends the dialogue, with no trigger or action, so two guard dialogues differ
  // only in the string number of their first reply.
  auto reply_exit = [](int32_t reply) {
    Transition t;
    t.reply = StringRef{reply};
    t.target = Exit{};
    return t;
  };
  Dialogue guard{"GUARD", {}, 0};
  guard.states.push_back(new_state(StringRef{1}, "0", {reply_exit(first_reply), reply_exit(3)}));
  return marshal_dialogue(guard);
}

// KEEPER: one state saying #1, its reply #2 offered when the trigger holds.
std::string keeper_dlg() {
  Transition t;
  t.reply = StringRef{2};
  t.trigger = std::string("Global(\"Asked\",\"LOCALS\",0)");
  t.target = Exit{};
  Dialogue keeper{"KEEPER", {}, 0};
  keeper.states.push_back(new_state(StringRef{1}, "0", {t}));
  return marshal_dialogue(keeper);
}

// ASKER: as KEEPER, the reply also setting the variable its trigger reads.
std::string asker_dlg() {
  Transition t;
  t.reply = StringRef{2};
  t.trigger = std::string("Global(\"Asked\",\"LOCALS\",0)");
  // Trigger and action both contain "Asked", so a replacement in the actions that also touched the
  // triggers would show.
  t.action = std::string("SetGlobal(\"Asked\",\"LOCALS\",1)");
  t.target = Exit{};
  Dialogue asker{"ASKER", {}, 0};
  asker.states.push_back(new_state(StringRef{1}, "0", {t}));
  return marshal_dialogue(asker);
}

// The lines a mod printed with PRINT ~=> ...~, in order.
std::string marked_lines(const std::string& out) {
  std::string lines;
  size_t at = 0;
  // Skips the 3 characters of the mark and takes the rest of the line: "x\n=> a b\n" gives "a
  // b\n". The search goes on from the line's end, so a second mark in the same line is part of the
  // first one's text. If the output ends without a newline, substr takes what is left and the next
  // find from npos ends the loop.
  while ((at = out.find("=> ", at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    lines += out.substr(at + 3, end - at - 3) + "\n";
    at = end;
  }
  return lines;
}

class Tp2TextTest : public InstallGameTest {
 protected:
  Tp2TextTest() {
    // Added in this order the strings get the numbers 0 to 3, which the cases rely on: REPLACE
    // turns ~Two~ into 2, and GET_STRREF 3 reads "Three".
    for (const char* text : {"Zero", "One", "Two", "Three"}) builder_.add_string(text);
    for (const auto& [name, text] : testing::script_ids_files()) builder_.add_resource(name, "IDS", text);
    builder_.add_resource("GUARD", "BCS", guard_bcs("Greeted"));
    builder_.add_resource("GUARD", "DLG", guard_dlg());
    builder_.add_resource("KEEPER", "DLG", keeper_dlg());
    builder_.add_resource("ASKER", "DLG", asker_dlg());
    builder_.add_resource("TABLE", "2DA", kTable);
    // The length is given because the bytes end in NULs, at which a plain literal would be cut.
    // The name at offset 8 is what READ_ASCII 8 and the sword replacement work on.
    builder_.add_resource("SWORD", "ITM", std::string("ITM V1  SW1H01\0\0", 16));
    builder_.add_override("KEEP.TXT", "an override directory");
    builder_.write();
    mod("mod/t.2da", kTable);
    mod("mod/part.txt", "PART");
    mod("mod/v.txt", "v=%v%");
    // Two dialogues in one D text, for the error of COMPILE_D_TO_DLG, which makes one file and so
    // accepts one dialogue.
    mod("mod/two.d",
        "BEGIN ~ONE~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n"
        "BEGIN ~TWO~ IF ~~ THEN BEGIN b SAY #2 IF ~~ THEN EXIT END\n");
    mod("mod/guard.baf", kGuardBaf);
  }

  RunResult install(const std::string& body, int expected_exit = 0) {
    mod("mod/mod.tp2", kHeader + body);
    return run({"--yes", "mod/mod.tp2"}, "", expected_exit);
  }
};

struct PrintCase {
  const char* what;
  const char* body;
  const char* printed;
};

TEST_F(Tp2TextTest, TextPatchesOnTexts) {
  // COUNT_REGEXP_INSTANCES finds 4 times a in "banana a.b.", three in the first word and one after
  // it, and 2 literal dots. The files case grows "ab" to "abPART", then to "aPARTbPART" by the
  // insertion at 1, and ends with v.txt after %v% has become 5. EVALUATE_BUFFER starts from the
  // five characters v=%v%, so the length printed before it is 5. After INNER_PATCH_FILE the length
  // is 3, that of "abc": the outer buffer is current again.
  const PrintCase cases[] = {
      {"a regexp with a group",
       "OUTER_PATCH_SAVE r ~abc xabc~ BEGIN REPLACE_TEXTUALLY ~a\\(b\\)c~ ~<\\1>~ END\nPRINT ~=> %r%~\n",
       "<b> x<b>\n"},
      {"case-sensitive unless asked",
       "OUTER_PATCH_SAVE r ~abc ABC~ BEGIN REPLACE_TEXTUALLY ~ABC~ ~x~ END\n"
       "OUTER_PATCH_SAVE s ~abc ABC~ BEGIN REPLACE_TEXTUALLY CASE_INSENSITIVE ~ABC~ ~x~ END\n"
       "OUTER_PATCH_SAVE t ~abc ABC~ BEGIN REPLACE_TEXTUALLY CASE_SENSITIVE ~abc~ ~x~ END\n"
       "PRINT ~=> %r%|%s%|%t%~\n",
       "abc x|x x|x ABC\n"},
      {"EXACT_MATCH takes the text literally",
       "OUTER_PATCH_SAVE r ~abc a.c~ BEGIN REPLACE_TEXTUALLY EXACT_MATCH ~a.c~ ~x~ END\n"
       "OUTER_PATCH_SAVE s ~A.C a.c~ BEGIN REPLACE_TEXTUALLY CASE_INSENSITIVE EXACT_MATCH ~a.c~ ~x~ END\n"
       "OUTER_PATCH_SAVE t ~abc~ BEGIN REPLACE_TEXTUALLY EVALUATE_REGEXP ~a.c~ ~x~ END\n"
       "PRINT ~=> %r%|%s%|%t%~\n",
       "abc x|x x|x\n"},
      {"variables in the regexp and MATCHn in the replacement",
       "OUTER_SPRINT digits ~[0-9]+~\n"
       "OUTER_PATCH_SAVE r ~a1 b22~ BEGIN REPLACE_TEXTUALLY ~\\(%digits%\\)~ ~n%MATCH1%~ END\n"
       "PRINT ~=> %r%~\n",
       "an1 bn22\n"},
      {"a length pads with NULs or cuts",
       "OUTER_PATCH_SAVE r ~abc~ BEGIN REPLACE_TEXTUALLY ~abc~ ~xy~ (4) END\n"
       "OUTER_PATCH_SAVE s ~abc~ BEGIN REPLACE_TEXTUALLY ~abc~ ~xy~ (1) END\n"
       "OUTER_SET n = STRING_LENGTH ~%r%~\nPRINT ~=> %n% %s%~\n",
       "4 x\n"},
      {"REPLACE_EVALUATE runs its patches for each match",
       "OUTER_PATCH_SAVE r ~a1 b20~ BEGIN\n"
       "  REPLACE_EVALUATE ~\\([a-z]\\)\\([0-9]+\\)~ BEGIN SET v = MATCH2 * 2 END ~%MATCH1%=%v%~\n"
       "END\nPRINT ~=> %r%~\n",
       "a=2 b=40\n"},
      {"COUNT_REGEXP_INSTANCES",
       "OUTER_PATCH ~banana a.b.~ BEGIN\n"
       "  COUNT_REGEXP_INSTANCES ~a~ a\n"
       "  COUNT_REGEXP_INSTANCES CASE_INSENSITIVE ~A~ b\n"
       "  COUNT_REGEXP_INSTANCES EXACT_MATCH ~.~ c\n"
       "  COUNT_REGEXP_INSTANCES ~z~ d\n"
       "END\nPRINT ~=> %a% %b% %c% %d%~\n",
       "4 4 2 0\n"},
      {"SPACES and QUOTE",
       "OUTER_PATCH ~~ BEGIN SPACES s ~abc~ QUOTE q ~a.b*[c]$~ END\nPRINT ~=> [%s%] %q%~\n",
       "[   ] a\\.b\\*\\[c\\]\\$\n"},
      {"REPLACE writes the string's number",
       "OUTER_PATCH_SAVE r ~say NAME, NAME~ BEGIN REPLACE ~NAME~ ~Two~ END\nPRINT ~=> %r%~\n",
       "say 2, 2\n"},
      {"EVALUATE_BUFFER substitutes in the buffer",
       "OUTER_SET v = 5\nOUTER_TEXT_SPRINT t ~v=%v%~\n"
       "OUTER_PATCH_SAVE r ~%t%~ BEGIN SET n = BUFFER_LENGTH PATCH_PRINT ~=> %n%~ EVALUATE_BUFFER END\n"
       "PRINT ~=> %r%~\n",
       "5\nv=5\n"},
      {"files added to the buffer",
       "OUTER_SET v = 5\nOUTER_PATCH_SAVE r ~ab~ BEGIN\n"
       "  APPEND_FILE ~mod/part.txt~ INSERT_FILE 1 ~mod/part.txt~ APPEND_FILE_EVALUATE ~mod/v.txt~\n"
       "END\nPRINT ~=> %r%~\n",
       "aPARTbPARTv=5\n"},
      {"STRING_SET in patches",
       "OUTER_PATCH ~~ BEGIN STRING_SET 3 ~Changed~ GET_STRREF 3 s END\nPRINT ~=> %s%~\n",
       "Changed\n"},
      {"GET_STRREF and INNER_PATCH_FILE",
       "OUTER_PATCH ~abc~ BEGIN\n"
       "  GET_STRREF 3 s\n"
       "  INNER_PATCH_FILE ~sword.itm~ BEGIN READ_ASCII 8 name END\n"
       "  SET n = BUFFER_LENGTH\n"
       "END\nPRINT ~=> %s% %name% %n%~\n",
       "Three SW1H01 3\n"},
  };
  for (const PrintCase& c : cases) {
    // Each case installs over the one before it in the same game. STRING_SET changes #3 to
    // "Changed", yet the next case reads "Three" from it, so the reinstallation has to undo the
    // change first.
    RunResult r = install(c.body);
    EXPECT_EQ(marked_lines(r.out), c.printed) << c.what << "\n" << r.out;
  }
}

TEST_F(Tp2TextTest, TableReads) {
  // The arguments are row, column and the least number of entries a row needs to be counted. With
  // 3, row 1 is the R2 line and its column 2 holds 4. With 2, the signature and the heading are
  // rows 0 and 1, so row 2 is the R1 line and its column 1 holds 1.
  const PrintCase cases[] = {
      {"an entry among the rows of enough entries",
       "READ_2DA_ENTRY 1 2 3 v READ_2DA_ENTRY 2 1 2 w PATCH_PRINT ~=> %v% %w%~\n", "4 1\n"},
      {"counts", "COUNT_2DA_ROWS 3 n COUNT_2DA_ROWS 2 m COUNT_2DA_COLS c PATCH_PRINT ~=> %n% %m% %c%~\n",
       "2 4 3\n"},
      {"the whole table read once",
       "READ_2DA_ENTRIES_NOW t 3 READ_2DA_ENTRY_FORMER t 1 2 v READ_2DA_ENTRY_FORMER t 0 0 w\n"
       "PATCH_PRINT ~=> %t% %v% %w% %t_1_1%~\n",
       "2 4 R1 3\n"},
  };
  for (const PrintCase& c : cases) {
    // BUT_ONLY ends the patches and keeps the copy only if they changed it, which these reads do
    // not.
    RunResult r = install(std::string("COPY ~mod/t.2da~ ~override/t.2da~\n") + c.body + "BUT_ONLY\n");
    EXPECT_EQ(marked_lines(r.out), c.printed) << c.what << "\n" << r.out;
  }
}

TEST_F(Tp2TextTest, TableChanges) {
  struct FileCase {
    const char* what;
    const char* patches;
    // The whole file expected. Replaced entries leave the spaces around them alone, and inserted
    // rows go in as written. In the insertion case the first new row makes three rows, so 3 is
    // then the place after the last. PRETTY_PRINT_2DA sets the columns by their widest entry,
    // LONGNAME here, and starts the heading, which has one entry less, at the second column.
    std::string table;
  } cases[] = {
      {"one entry", "SET_2DA_ENTRY 1 2 3 ~99~",
       "2DA V1.0\r\n*\r\n     A    B\r\nR1   1    2\r\nR2   3    99\r\n"},
      {"entries queued, the last change of an entry winning",
       "SET_2DA_ENTRY_LATER q 0 1 ~x~ SET_2DA_ENTRY_LATER q 1 0 ~R22~ SET_2DA_ENTRY_LATER q 0 1 ~y~\n"
       "SET_2DA_ENTRIES_NOW q 3",
       "2DA V1.0\r\n*\r\n     A    B\r\nR1   y    2\r\nR22   3    4\r\n"},
      {"rows inserted before a row and at the end",
       "INSERT_2DA_ROW 1 3 ~R9 7 8~ INSERT_2DA_ROW 3 3 ~R10 5 6~",
       "2DA V1.0\r\n*\r\n     A    B\r\nR1   1    2\r\nR9 7 8\r\nR2   3    4\r\nR10 5 6\r\n"},
      {"a row removed", "REMOVE_2DA_ROW 0 3", "2DA V1.0\r\n*\r\n     A    B\r\nR2   3    4\r\n"},
      {"laid out again", "SET_2DA_ENTRY 0 0 3 ~LONGNAME~ PRETTY_PRINT_2DA",
       "2DA V1.0\r\n*\r\n         A B\r\nLONGNAME 1 2\r\nR2       3 4\r\n"},
  };
  for (const FileCase& c : cases) {
    // The source is the untouched mod/t.2da, so no case sees the changes of the one before.
    install(std::string("COPY ~mod/t.2da~ ~override/t.2da~\n") + c.patches + "\n");
    EXPECT_EQ(read_file(dir_.file("override/t.2da")), c.table) << c.what;
  }
}

TEST_F(Tp2TextTest, ScriptsAsBafText) {
  // The order matters: guard.baf is made from the game's script before the second action replaces
  // that script. The other way round, the text would already say Welcomed.
  install(
      "COPY_EXISTING ~guard.bcs~ ~override/guard.baf~ DECOMPILE_BCS_TO_BAF\n"
      "COPY_EXISTING ~guard.bcs~ ~override~\n"
      "  DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~Greeted~ ~Welcomed~ END\n"
      "COPY ~mod/guard.baf~ ~override/again.bcs~ COMPILE_BAF_TO_BCS\n");
  EXPECT_EQ(read_file(dir_.file("override/guard.bcs")), guard_bcs("Welcomed"));
  EXPECT_EQ(read_file(dir_.file("override/guard.baf")), kGuardBaf);
  EXPECT_EQ(read_file(dir_.file("override/again.bcs")), guard_bcs("Greeted"));
}

TEST_F(Tp2TextTest, DialoguesAsDText) {
  // The D text is the one the command line writes for the dialogue.
  run({"--noheader", "--out", "cli", "guard.dlg"});
  // The first two copies must come before the patch, as they are checked against the unpatched
  // dialogue. same.dlg goes to D text and back and has to come out with the same bytes.
  install(
      "COPY_EXISTING ~guard.dlg~ ~override/guard.d~ DECOMPILE_DLG_TO_D\n"
      "COPY_EXISTING ~guard.dlg~ ~override/same.dlg~ DECOMPILE_DLG_TO_D COMPILE_D_TO_DLG\n"
      "COPY_EXISTING ~guard.dlg~ ~override~\n"
      "  DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~REPLY #2~ ~REPLY #1~ END\n");
  EXPECT_EQ(read_file(dir_.file("override/guard.d")), read_file(dir_.file("cli/GUARD.D")));
  EXPECT_EQ(read_file(dir_.file("override/guard.dlg")), guard_dlg(1));
  EXPECT_EQ(read_file(dir_.file("override/same.dlg")), guard_dlg());
}

TEST_F(Tp2TextTest, ScriptBlocksAndDialogueTriggersReplaced) {
  // 7 is the length of "Greeted". Only its first occurrence, in the trigger, becomes %who%; the
  // action keeps the old name.
  mod("mod/new.baf", std::string(kGuardBaf).replace(std::string(kGuardBaf).find("Greeted"), 7, "%who%"));
  // absent.bcs comes first, while guard.bcs still has its old block, and the block sought there is
  // new.baf, which the script does not contain. The second copy finds guard.baf's block and, with
  // EVALUATE_BUFFER, puts in new.baf with %who% turned into Welcomed. The last action's group
  // carries "ed" over, so "Asked" becomes "Answered".
  RunResult r = install(
      "OUTER_SPRINT who ~Welcomed~\n"
      "COPY_EXISTING ~guard.bcs~ ~override/absent.bcs~\n"
      "  REPLACE_BCS_BLOCK ~mod/new.baf~ ~mod/guard.baf~\n"
      "COPY_EXISTING ~guard.bcs~ ~override~\n"
      "  REPLACE_BCS_BLOCK ~mod/guard.baf~ ~mod/new.baf~ EVALUATE_BUFFER\n"
      "REPLACE_TRIGGER_TEXT ~keeper~ ~\"Asked\"~ ~\"Told\"~\n"
      "R_A_T ~asker.dlg~ ~\"Ask\\(ed\\)\"~ ~\"Answer\\1\"~\n");
  // The first block is not in the script: a warning, and the script as it was.
  EXPECT_NE(r.out.find("WARNING: cannot find block matching [mod/new.baf]\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir_.file("override/absent.bcs")), guard_bcs("Greeted"));
  // Only the block's first trigger and action named the variable.
  std::string welcomed = guard_bcs("Greeted");
  // 13 is the length of "LOCALSGreeted", and find stops at the first, the trigger's. The action's
  // name stays, matching the single %who% in new.baf.
  welcomed.replace(welcomed.find("LOCALSGreeted"), 13, "LOCALSWelcomed");
  EXPECT_EQ(read_file(dir_.file("override/guard.bcs")), welcomed);
  std::string keeper = read_file(dir_.file("override/KEEPER.DLG"));
  EXPECT_NE(keeper.find("Global(\"Told\",\"LOCALS\",0)"), std::string::npos);
  EXPECT_EQ(keeper.find("Asked"), std::string::npos);
  // The action changes; the trigger stays.
  std::string asker = read_file(dir_.file("override/ASKER.DLG"));
  EXPECT_NE(asker.find("SetGlobal(\"Answered\",\"LOCALS\",1)"), std::string::npos) << asker;
  // The final 0 tells the trigger from the action: SetGlobal("Asked",...) would contain
  // Global("Asked" too, but ends in 1.
  EXPECT_NE(asker.find("Global(\"Asked\",\"LOCALS\",0)"), std::string::npos) << asker;
}

// Each error stops the component, which is rolled back.
// A range of the buffer compressed into a zlib stream in place, and a
// stream expanded in place, its size checked.
TEST_F(Tp2TextTest, ZlibStreamsCompressedAndExpandedInPlace) {
  const std::string plain = std::string(200, 'a') + "xyz";
  std::string packed(compressBound(plain.size()), '\0');
  // Goes in as the room in the buffer, for which compressBound gives the worst case, and comes out
  // as the stream's real length, to which the buffer is then cut.
  uLongf size = packed.size();
  // Level 9 is also what the first COPY asks for, so the two streams can be compared byte for
  // byte. ASSERT, because everything below depends on this stream.
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9),
            Z_OK);
  packed.resize(size);
  mod("mod/plain.bin", "HEAD" + plain + "TAIL");
  mod("mod/stored.bin", "HEAD" + packed + "TAIL");
  // HEAD fills bytes 0 to 3, so the range starts at 4; TAIL shows that what follows moves along
  // when the range changes its length. Level 0 stores without shrinking, and the length of that
  // stream is not known here, so the third copy computes it as BUFFER_LENGTH less the 8 bytes of
  // HEAD and TAIL.
  mod("mod/mod.tp2", kHeader +
      "COPY ~mod/plain.bin~ ~override/packed.bin~\n"
      "  COMPRESS_REPLACE_FILE 4 203 9\n"
      "  SET n = BUFFER_LENGTH PATCH_PRINT ~=> %n%~\n"
      "COPY ~mod/stored.bin~ ~override/plain.bin~\n"
      "  DECOMPRESS_REPLACE_FILE 4 " + std::to_string(packed.size()) + " 203\n"
      "COPY ~mod/plain.bin~ ~override/stored.bin~\n"
      "  COMPRESS_REPLACE_FILE 4 203 0\n"
      "  DECOMPRESS_REPLACE_FILE 4 BUFFER_LENGTH - 8 203\n");
  e2e::Snapshot before = game_files(dir_.path());
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(marked_lines(r.out), std::to_string(packed.size() + 8) + "\n") << r.out;
  // Compared inside EXPECT_TRUE, so a mismatch does not print the binary contents.
  EXPECT_TRUE(read_file(dir_.file("override/packed.bin")) == "HEAD" + packed + "TAIL");
  EXPECT_TRUE(read_file(dir_.file("override/plain.bin")) == "HEAD" + plain + "TAIL");
  EXPECT_TRUE(read_file(dir_.file("override/stored.bin")) == "HEAD" + plain + "TAIL");
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
}

TEST_F(Tp2TextTest, ErrorsStopTheComponentAndChangeNothing) {
  struct ErrorCase {
    const char* what;
    const char* body;
    const char* message;
  } cases[] = {
      {"a row past the table", "COPY ~mod/t.2da~ ~override~ READ_2DA_ENTRY 2 0 3 v\n",
       "ERROR: [mod/mod.tp2] line 6: READ_2DA_ENTRY: no row 2 among the 2 rows of at least 3 entries\n"},
      {"a row inserted past the row after the last", "COPY ~mod/t.2da~ ~override~ INSERT_2DA_ROW 3 3 ~x~\n",
       "ERROR: [mod/mod.tp2] line 6: INSERT_2DA_ROW: no row 3 among the 2 rows of at least 3 entries\n"},
      {"a column past the row", "COPY ~mod/t.2da~ ~override~ SET_2DA_ENTRY 0 3 3 ~x~\n",
       "ERROR: [mod/mod.tp2] line 6: SET_2DA_ENTRY: row 0 has no column 3 (it has 3 entries)\n"},
      {"an entry never read", "COPY ~mod/t.2da~ ~override~ READ_2DA_ENTRY_FORMER t 0 0 v\n",
       "ERROR: [mod/mod.tp2] line 6: READ_2DA_ENTRY_FORMER: [t] holds no entry at row 0, column 0\n"},
      {"a malformed regexp", "COPY ~mod/t.2da~ ~override~ REPLACE_TEXTUALLY ~\\(~ ~x~\n",
       "ERROR: [mod/mod.tp2] line 6: REPLACE_TEXTUALLY: "},
      {"neither dialogue nor script",
       "COPY_EXISTING ~sword.itm~ ~override~ DECOMPILE_AND_PATCH BEGIN END\n",
       "ERROR: [mod/mod.tp2] line 6: DECOMPILE_AND_PATCH: [sword] is neither a dialogue (DLG) nor "
       "a compiled script (BCS)\n"},
      {"a missing resource", "OUTER_PATCH ~~ BEGIN INNER_PATCH_FILE ~none.itm~ BEGIN END END\n",
       "ERROR: [mod/mod.tp2] line 6: INNER_PATCH_FILE: the game has no resource [none.itm]\n"},
      {"D text of two dialogues", "COPY ~mod/two.d~ ~override/x.dlg~ COMPILE_D_TO_DLG\n",
       "ERROR: [mod/mod.tp2] line 6: COMPILE_D_TO_DLG: the D text of [two] makes 2 dialogues, not "
       "one\n"},
      {"a trigger replaced in a missing dialogue", "REPLACE_TRIGGER_TEXT ~nobody~ ~a~ ~b~\n",
       "ERROR: [mod/mod.tp2] line 6: REPLACE_TRIGGER_TEXT: resource NOBODY.DLG not found\n"},
      {"an action replaced in a missing dialogue", "REPLACE_ACTION_TEXT ~nobody~ ~a~ ~b~\n",
       "ERROR: [mod/mod.tp2] line 6: REPLACE_ACTION_TEXT: resource NOBODY.DLG not found\n"},
      {"bytes that are no zlib stream", "COPY ~mod/part.txt~ ~override~ DECOMPRESS_REPLACE_FILE 0 4 9\n",
       "ERROR: [mod/mod.tp2] line 6: DECOMPRESS_REPLACE_FILE: the 4 bytes at 0 are no zlib stream"},
      {"a stream of another size",
       "COPY ~mod/part.txt~ ~override~ COMPRESS_REPLACE_FILE 0 4 9 DECOMPRESS_REPLACE_FILE 0 BUFFER_LENGTH 5\n",
       "ERROR: [mod/mod.tp2] line 6: DECOMPRESS_REPLACE_FILE: the stream at 0 expands to 4 bytes, not 5\n"},
      {"a level past 9", "COPY ~mod/part.txt~ ~override~ COMPRESS_REPLACE_FILE 0 4 10\n",
       "ERROR: [mod/mod.tp2] line 6: COMPRESS_REPLACE_FILE: the level 10 is not from 0 to 9\n"},
      {"a range past the buffer", "COPY ~mod/part.txt~ ~override~ COMPRESS_REPLACE_FILE 2 4 9\n",
       "COMPRESS_REPLACE_FILE: offset 0x2 (2) + 4 is outside the buffer of 4 bytes"},
      {"BAF that does not compile", "COPY ~mod/part.txt~ ~override/x.bcs~ COMPILE_BAF_TO_BCS\n",
       "ERROR: [part] line 1: IF expected at the start of a block, found [PART]\n"
       "ERROR: [mod/mod.tp2] line 6: COMPILE_BAF_TO_BCS: [part] line 1: IF expected at the start "
       "of a block, found [PART]\n"},
  };
  for (const ErrorCase& c : cases) {
    // The first copy succeeds, so the rollback has a file to take away and the comparison below
    // proves more than that nothing was written.
    mod("mod/mod.tp2", kHeader + "COPY_EXISTING ~sword.itm~ ~override/first.itm~\n" + c.body);
    e2e::Snapshot before = game_files(dir_.path());
    RunResult r = run({"--yes", "mod/mod.tp2"}, "", 4);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR Installing [Text], rolling back"), std::string::npos) << c.what;
    EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "") << c.what;
  }
}

// A mod using the patches of every family on the game's own files installs,
// and its removal leaves the game's files as they were, byte for byte (the
// string table keeps its new string, as after any other component).
TEST_F(Tp2TextTest, InstallAndUninstallLeaveTheGameAsItWas) {
  // rows is 2, so the new row goes after the last and entry 1 of row 0 becomes 2. The replacement
  // for REPLY #2 is in double quotes because it contains tildes itself, and its text is new to the
  // string table.
  const std::string body =
      "COPY_EXISTING ~table.2da~ ~override~\n"
      "  COUNT_2DA_ROWS 3 rows\n"
      "  INSERT_2DA_ROW rows 3 ~R3 5 6~\n"
      "  SET_2DA_ENTRY 0 1 3 ~%rows%~\n"
      "  PRETTY_PRINT_2DA\n"
      "COPY_EXISTING ~guard.bcs~ ~override~\n"
      "  DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~Greeted~ ~Welcomed~ END\n"
      "COPY_EXISTING ~guard.dlg~ ~override~\n"
      "  DECOMPILE_AND_PATCH BEGIN REPLACE_TEXTUALLY ~REPLY #2~ \"REPLY ~New reply~\" END\n"
      "COPY_EXISTING ~sword.itm~ ~override~\n"
      "  REPLACE_TEXTUALLY CASE_INSENSITIVE ~sw1h01~ ~SW2H2~ (6)\n";
  mod("mod/mod.tp2", kHeader + body);
  e2e::Snapshot before = game_files(dir_.path());
  RunResult r = run({"--yes", "mod/mod.tp2"});
  EXPECT_EQ(read_file(dir_.file("override/table.2da")),
            "2DA V1.0\r\n*\r\n   A B\r\nR1 2 2\r\nR2 3 4\r\nR3 5 6\r\n");
  EXPECT_EQ(read_file(dir_.file("override/guard.bcs")), guard_bcs("Welcomed"));
  // The length (6) pads the five characters SW2H2 with one NUL, which with the two already there
  // makes three and keeps the file at 16 bytes.
  EXPECT_EQ(read_file(dir_.file("override/sword.itm")), std::string("ITM V1  SW2H2\0\0\0", 16));
  // Only the change is checked here; the new text itself is looked for in the string table on the
  // next line.
  EXPECT_NE(read_file(dir_.file("override/guard.dlg")), guard_dlg());
  EXPECT_NE(read_file(dir_.file("DIALOG.TLK")).find("New reply"), std::string::npos);
  EXPECT_NE(log_entries(), "") << r.out;
  run({"--uninstall", "mod/mod.tp2"});
  EXPECT_EQ(e2e::differences(before, game_files(dir_.path())), "");
  EXPECT_EQ(log_entries(), "");
}

}  // namespace
}  // namespace ulvas
