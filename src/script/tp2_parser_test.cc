/*
 * Checks the TP2 and log parsers by comparing whole trees, or the exact printed error reports,
 * with expected values. Helpers wrap a fragment in a minimal header and component and hand back
 * its actions or the condition of an ACTION_IF; the tests then build the expected tree by hand and
 * rely on the equality of the tree types. The error tests capture standard output, so they also
 * fix the moment at which a number is converted, which shows as the position in the report.
 */
#include "script/tp2_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/parse_common.h"
#include "script/script_test_support.h"

namespace ulvas {
namespace {

const char kHeader[] = "BACKUP ~bk~ AUTHOR ~me@x~\n";

Tp2File parse_tp2(std::string text) { return parse_tp2_text("t.tp2", std::move(text)); }

// The actions of the only component of `body` (written after a header).
std::vector<Tp2Action> component_actions(const std::string& body) {
  Tp2File file = parse_tp2(std::string(kHeader) + "BEGIN ~c~\n" + body);
  EXPECT_EQ(file.components.size(), 1u);
  // EXPECT_EQ records a failure but does not stop, so an input without components has to return
  // before the index below.
  if (file.components.empty()) return {};
  return file.components[0].actions;
}

// A literal without a female text: the parser then copies the text, and the sound, which is empty
// here, to the female fields. An expected value with an empty female text would not match.
LocalString text(std::string t) { return LocalString{t, "", t, ""}; }

TEST(Tp2ParserTest, HeaderOnly) {
  Tp2File file = parse_tp2("BACKUP ~backup~ AUTHOR ~a@b.c~");
  EXPECT_EQ(file.backup, "backup");
  EXPECT_EQ(file.author, "a@b.c");
  EXPECT_TRUE(file.flags.empty());
  EXPECT_TRUE(file.languages.empty());
  EXPECT_TRUE(file.components.empty());
  EXPECT_TRUE(file.allow_missing.empty());
}

TEST(Tp2ParserTest, ByteOrderMarkAtTheStartIsSkipped) {
  // The literal is split because a hex escape takes every hex digit that follows: joined to
  // BACKUP, the last escape would swallow B, A and C as well.
  Tp2File file = parse_tp2("\xEF\xBB\xBF" "BACKUP ~backup~ AUTHOR ~me~\nBEGIN ~c~\n");
  EXPECT_EQ(file.backup, "backup");
  ASSERT_EQ(file.components.size(), 1u);
  EXPECT_EQ(file.components[0].name, Lse(text("c")));
}

TEST(Tp2ParserTest, FullHeaderAndComponents) {
  // Mixes both header flags, gives ALLOW_MISSING a byte outside ASCII and leaves the second
  // language without tra files and the second component without actions, so that the optional
  // parts are seen both filled and empty.
  Tp2File file = parse_tp2(
      "BACKUP ~bk~ AUTHOR ~me~\n"
      "AUTO_TRA ~mod/%s~ MENU_STYLE ~1~ AUTO_TRA ~other~\n"
      "ALLOW_MISSING ~file.itm~ ~caf\xe9.bcs~\n"
      "LANGUAGE ~English~ ~english~ ~mod/english/setup.tra~ ~b.tra~\n"
      "LANGUAGE ~Deutsch~ ~german~\n"
      "BEGIN ~First~ PRINT ~hi~\n"
      "BEGIN @3\n");
  // The two kinds of flag are expected in one list in source order, with MENU_STYLE between the
  // two AUTO_TRA entries; the %s stays as written.
  std::vector<Tp2Flag> flags = {Tp2Flag::AutoTra{"mod/%s"}, Tp2Flag::MenuStyle{"1"},
                                Tp2Flag::AutoTra{"other"}};
  EXPECT_EQ(file.flags, flags);
  // Names are upper-cased as Latin-1, not just ASCII: byte E9 (é) becomes C9 (É).
  EXPECT_EQ(file.allow_missing, (std::vector<std::string>{"FILE.ITM", "CAF\xc9.BCS"}));
  std::vector<Tp2Language> languages = {
      {"English", "english", {"mod/english/setup.tra", "b.tra"}},
      {"Deutsch", "german", {}},
  };
  EXPECT_EQ(file.languages, languages);
  ASSERT_EQ(file.components.size(), 2u);
  EXPECT_EQ(file.components[0].name, Lse(text("First")));
  EXPECT_EQ(file.components[0].actions, std::vector<Tp2Action>{Tp2Action::Print{text("hi")}});
  EXPECT_EQ(file.components[1].name, Lse(TransRef{3}));
  EXPECT_TRUE(file.components[1].actions.empty());
}

TEST(Tp2ParserTest, CopyActionsPatchesAndConditions) {
  // Covers every kind of patch and copy condition in one action. The leading COPY has no operands
  // at all, which the grammar allows, and is ended by the next action keyword. I_S_I is read as
  // another spelling of IF_SIZE_IS.
  std::vector<Tp2Action> actions = component_actions(
      "COPY\n"
      "COPY_EXISTING ~a.itm~ ~override~ ~b.itm~ ~override/c.itm~\n"
      "  SAY ~NAME1~ ~Sword~\n"
      "  REPLACE ~old~ #12\n"
      "  REPLACE_TEXTUALLY ~x~ ~y~\n"
      "  REPLACE_BCS_BLOCK ~o.bcs~ ~n.bcs~\n"
      "  WRITE_BYTE 0x10 ~%v%~\n"
      "  WRITE_SHORT ~NAME2~ 5\n"
      "  WRITE_LONG 4 0xFFFFFFFF\n"
      "  WRITE_ASCII 8 ~ABC~\n"
      "  INSERT_BYTES 0x10 4\n"
      "  DELETE_BYTES 0b1 ~-2~\n"
      "  IF ~must~ UNLESS ~mustnot~ IF_SIZE_IS 0x20 I_S_I 7\n"
      "COPY_EXISTING_REGEXP ~^x.*~ ~override~\n");
  Tp2Action::Copy plain;
  Tp2Action::Copy existing;
  existing.existing = true;
  existing.pairs = {{"a.itm", "override"}, {"b.itm", "override/c.itm"}};
  // Operands of the WRITE patches are expected as the texts they were written as, while those of
  // INSERT_BYTES and DELETE_BYTES are numbers: 0x10 gives 16, 0b1 gives 1 and the quoted ~-2~
  // gives -2.
  existing.patches = {
      Tp2Patch::Say{"NAME1", text("Sword")},  Tp2Patch::Replace{"old", StringRef{12}},
      Tp2Patch::ReplaceTextually{"x", "y"},   Tp2Patch::ReplaceBcsBlock{"o.bcs", "n.bcs"},
      Tp2Patch::WriteByte{"0x10", "%v%"},     Tp2Patch::WriteShort{"NAME2", "5"},
      Tp2Patch::WriteLong{"4", "0xFFFFFFFF"}, Tp2Patch::WriteAscii{"8", "ABC"},
      Tp2Patch::InsertBytes{16, 4},           Tp2Patch::DeleteBytes{1, -2},
  };
  // The sizes 0x20 and 7 must land in the third and fourth conditions, which checks the indices
  // the parser keeps until the list has ended.
  existing.conditions = {CopyCondition::If{"must"}, CopyCondition::Unless{"mustnot"},
                         CopyCondition::IfSizeIs{32}, CopyCondition::IfSizeIs{7}};
  Tp2Action::Copy regexp;
  // The regexp form sets both flags, since it is also a copy of existing files.
  regexp.existing = regexp.regexp = true;
  regexp.pairs = {{"^x.*", "override"}};
  std::vector<Tp2Action> expected = {plain, existing, regexp};
  EXPECT_EQ(actions, expected);
}

TEST(Tp2ParserTest, OtherActions) {
  // EXTEND without a suffix is expected to give the same action as EXTEND_BOTTOM, and COMPILE is
  // tried with and without USING. The APPEND_COL text "$ x" must split into an empty value and
  // "x".
  std::vector<Tp2Action> actions = component_actions(
      "COMPILE ~a.d~ ~b.d~\n"
      "COMPILE ~c.d~ USING ~c.tra~ ~d.tra~\n"
      "MKDIR ~x~ ~y/z~\n"
      "REQUIRE_FILE ~f~ ~needed~\n"
      "FORBID_FILE ~g~ #3\n"
      "APPEND ~t.2da~ ~row~ UNLESS ~row~\n"
      "APPEND_COL ~t.2da~ ~$ x~ IF ~y~\n"
      "EXTEND_TOP ~s.bcs~ ~top.baf~ SAY ~1~ ~t~\n"
      "EXTEND_BOTTOM ~s.bcs~ ~bottom.baf~\n"
      "EXTEND ~s2.bcs~ ~b.baf~\n"
      "AT_EXIT ~e~ AT_INTERACTIVE_EXIT ~ie~ AT_UNINSTALL ~u~ AT_INTERACTIVE_UNINSTALL ~iu~\n"
      "ADD_MUSIC ~song~ ~song.mus~\n"
      "STRING_SET ~Hello~ @4\n"
      "FAIL ~no~ PRINT ~yes~\n");
  std::vector<Tp2Action> expected = {
      Tp2Action::Compile{{"a.d", "b.d"}, {}},
      Tp2Action::Compile{{"c.d"}, {"c.tra", "d.tra"}},
      Tp2Action::Mkdir{{"x", "y/z"}},
      Tp2Action::RequireFile{"f", text("needed")},
      Tp2Action::ForbidFile{"g", StringRef{3}},
      Tp2Action::Append{"t.2da", "row", {CopyCondition::Unless{"row"}}},
      Tp2Action::AppendCol{"t.2da", {"", "x"}, {CopyCondition::If{"y"}}},
      Tp2Action::ExtendTop{"s.bcs", "top.baf", {Tp2Patch::Say{"1", text("t")}}},
      Tp2Action::ExtendBottom{"s.bcs", "bottom.baf", {}},
      Tp2Action::ExtendBottom{"s2.bcs", "b.baf", {}},
      Tp2Action::AtExit{"e"},
      Tp2Action::AtInteractiveExit{"ie"},
      Tp2Action::AtUninstall{"u"},
      Tp2Action::AtInteractiveUninstall{"iu"},
      Tp2Action::AddMusic{"song", "song.mus"},
      Tp2Action::StringSet{"Hello", TransRef{4}},
      Tp2Action::Fail{text("no")},
      Tp2Action::Print{text("yes")},
  };
  EXPECT_EQ(actions, expected);
}

TEST(Tp2ParserTest, AddKit) {
  // The 14th text mixes spaces, a tab and a lone "$" and must split into "a", an empty value and
  // "b"; the blanks at its ends give nothing. The three SAY texts use a literal, a string
  // reference and a translation reference, one of each form.
  std::vector<Tp2Action> actions = component_actions(
      "ADD_KIT ~K1~ ~clasweap~ ~weapprof~ ~abclasrq~ ~abclsmod~ ~abdcdsrq~ ~abdcscrq~\n"
      "  ~alignmnt~ ~dualclas~ ~k1.spl~ ~tables~ ~tail~ ~ABBR~ ~ a\t$ b ~\n"
      "  SAY ~lower~ SAY #7 SAY @8\n");
  ASSERT_EQ(actions.size(), 1u);
  KitDefinition kit = actions[0].as<Tp2Action::AddKit>().kit;
  KitDefinition expected{"K1",         "clasweap", "weapprof", "abclasrq",     "abclsmod",
                         "abdcdsrq",   "abdcscrq", "alignmnt", "dualclas",     "k1.spl",
                         "tables",     "tail",     "ABBR",     {"a", "", "b"}, text("lower"),
                         StringRef{7}, TransRef{8}};
  EXPECT_EQ(kit, expected);
  // Thirteen texts are a syntax error at the SAY.
  EXPECT_EQ(error_report([] {
              // The bare numbers are read as plain texts. SAY stands where the 14th is expected,
              // at columns 64 to 66.
              parse_tp2_text("k.tp2",
                             "BACKUP a AUTHOR b BEGIN c ADD_KIT 1 2 3 4 5 6 7 8 9 10 11 12 13 SAY");
            }),
            parse_report("k.tp2", 1, 64, 66, "SAY", "syntax error"));
}

TEST(Tp2ParserTest, ActionIf) {
  // An absent ELSE and an empty branch both give an empty list. The last ACTION_IF sits inside an
  // ELSE branch, so the first END after it closes its own branch and the second the outer one.
  std::vector<Tp2Action> actions = component_actions(
      "ACTION_IF FILE_EXISTS ~a~ THEN BEGIN PRINT ~1~ END\n"
      "ACTION_IF FILE_EXISTS_IN_GAME ~b~ THEN BEGIN END ELSE BEGIN PRINT ~2~ "
      "  ACTION_IF FILE_SIZE ~c~ 0x10 THEN BEGIN END END\n");
  std::vector<Tp2Action> expected = {
      Tp2Action::If{ActionCondition::FileExists{"a"}, {Tp2Action::Print{text("1")}}, {}},
      Tp2Action::If{
          ActionCondition::FileExistsInGame{"b"},
          {},
          {Tp2Action::Print{text("2")}, Tp2Action::If{ActionCondition::FileSize{"c", 16}, {}, {}}}},
  };
  EXPECT_EQ(actions, expected);
}

// The condition of `ACTION_IF <condition> THEN BEGIN END`.
ActionCondition condition_of(const std::string& condition) {
  std::vector<Tp2Action> actions = component_actions("ACTION_IF " + condition + " THEN BEGIN END");
  EXPECT_EQ(actions.size(), 1u);
  // at() throws on an empty list, which ends the test with a failure; operator[] would be
  // undefined there, since the check above does not stop.
  return actions.at(0).as<Tp2Action::If>().condition;
}

// These builders keep the expected trees in the table below as short as the conditions they stand
// for.
ActionCondition E(const char* f) { return ActionCondition::FileExists{f}; }
ActionCondition And(ActionCondition a, ActionCondition b) {
  return ActionCondition::And{std::move(a), std::move(b)};
}
ActionCondition Or(ActionCondition a, ActionCondition b) {
  return ActionCondition::Or{std::move(a), std::move(b)};
}
ActionCondition Not(ActionCondition a) { return ActionCondition::Not{std::move(a)}; }

TEST(Tp2ParserTest, ConditionPrecedence) {
  // OR binds tighter than AND, contrary to what C++ readers expect: the second and third cases put
  // the Or inside the And without parentheses. The cases with three operands fix the grouping from
  // the left, and the doubled parentheses show that they add no node.
  struct Case {
    const char* text;
    ActionCondition expected;
  } cases[] = {
      {"NOT FILE_EXISTS x AND FILE_EXISTS y", And(Not(E("x")), E("y"))},
      {"FILE_EXISTS x AND FILE_EXISTS y OR FILE_EXISTS z", And(E("x"), Or(E("y"), E("z")))},
      {"FILE_EXISTS x OR FILE_EXISTS y AND FILE_EXISTS z", And(Or(E("x"), E("y")), E("z"))},
      {"FILE_EXISTS x AND FILE_EXISTS y AND FILE_EXISTS z", And(And(E("x"), E("y")), E("z"))},
      {"FILE_EXISTS x OR FILE_EXISTS y OR FILE_EXISTS z", Or(Or(E("x"), E("y")), E("z"))},
      {"NOT FILE_EXISTS x OR FILE_EXISTS y", Or(Not(E("x")), E("y"))},
      {"NOT NOT FILE_EXISTS x", Not(Not(E("x")))},
      {"NOT (FILE_EXISTS x AND FILE_EXISTS y)", Not(And(E("x"), E("y")))},
      {"(FILE_EXISTS x AND FILE_EXISTS y) OR FILE_EXISTS z", Or(And(E("x"), E("y")), E("z"))},
      {"((FILE_EXISTS x))", E("x")},
      {"FILE_CONTAINS ~f~ ~a.*b~ AND FILE_SIZE f ~-3~",
       And(ActionCondition::FileContains{"f", "a.*b"}, ActionCondition::FileSize{"f", -3})},
  };
  for (const Case& c : cases) EXPECT_EQ(condition_of(c.text), c.expected) << c.text;
}

TEST(Tp2ParserTest, SplitColumnValues) {
  // Runs of blanks count as one separator, texts that are empty or all blank give no values, and
  // "$$" stays as written because only a lone "$" means the empty text.
  struct Case {
    std::string text;
    std::vector<std::string> values;
  } cases[] = {
      {"a $ b", {"a", "", "b"}},  {"$ x", {"", "x"}},   {"", {}}, {" \t ", {}},
      {"  a\t\tb  ", {"a", "b"}}, {"$$ $", {"$$", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_column_values(c.text), c.values) << c.text;
}

// The input must fail: error_report records a test failure when no ParseError is thrown.
std::string tp2_error(std::string text) {
  return error_report([&] { parse_tp2_text("e.tp2", std::move(text)); });
}

TEST(Tp2ParserTest, ErrorReports) {
  struct Case {
    const char* name;
    std::string input;
    std::string report;
  } cases[] = {
      {"AUTHOR before BACKUP", "AUTHOR a BACKUP b",
       parse_report("e.tp2", 1, 0, 5, "AUTHOR", "syntax error")},
      {"AUTO_TRA after LANGUAGE", "BACKUP a AUTHOR b\nLANGUAGE x y\nAUTO_TRA z",
       parse_report("e.tp2", 3, 1, 8, "AUTO_TRA", "syntax error")},
      {"two ALLOW_MISSING", "BACKUP a AUTHOR b ALLOW_MISSING x ALLOW_MISSING y",
       parse_report("e.tp2", 1, 34, 46, "ALLOW_MISSING", "syntax error")},
      {"action outside a component", "BACKUP a AUTHOR b\nPRINT ~x~",
       parse_report("e.tp2", 2, 1, 5, "PRINT", "syntax error")},
      {"component without END but END given", "BACKUP a AUTHOR b\nBEGIN c PRINT ~x~ END",
       parse_report("e.tp2", 2, 19, 21, "END", "syntax error")},
      {"FILE_SIZE not an integer", "BACKUP a AUTHOR b BEGIN c\nACTION_IF FILE_SIZE f big THEN",
       parse_report("e.tp2", 2, 23, 25, "big", "Not An Integer")},
      // The numbers of a patch list are converted when the list has ended:
      // the report shows the token after it.
      {"INSERT_BYTES ten", "BACKUP a AUTHOR b BEGIN c\nCOPY x y INSERT_BYTES ten 4\nBEGIN d",
       parse_report("e.tp2", 3, 1, 5, "BEGIN", "Not An Integer")},
      {"DELETE_BYTES then a word", "BACKUP a AUTHOR b BEGIN c\nCOPY x y DELETE_BYTES 1 bad z",
       parse_report("e.tp2", 2, 29, 29, "z", "syntax error")},
      {"DELETE_BYTES at the end of the input",
       "BACKUP a AUTHOR b BEGIN c\nCOPY x y DELETE_BYTES 1 bad\n",
       parse_report("e.tp2", 3, 1, 0, "", "Not An Integer")},
      {"IF_SIZE_IS then another action",
       "BACKUP a AUTHOR b BEGIN c\nAPPEND x y IF_SIZE_IS q PRINT ~p~",
       parse_report("e.tp2", 2, 25, 29, "PRINT", "Not An Integer")},
      // A token that cannot follow the list is the syntax error, before any
      // conversion.
      {"INSERT_BYTES then a wrong token",
       "BACKUP a AUTHOR b BEGIN c\nCOPY x y INSERT_BYTES ten 4 ELSE",
       parse_report("e.tp2", 2, 29, 32, "ELSE", "syntax error")},
      {"EXTEND patch list then IF converts first",
       "BACKUP a AUTHOR b BEGIN c\nEXTEND_TOP a b INSERT_BYTES ten 4 IF ~x~",
       parse_report("e.tp2", 2, 35, 36, "IF", "Not An Integer")},
      {"EXTEND patch list then IF",
       "BACKUP a AUTHOR b BEGIN c\nEXTEND_TOP a b INSERT_BYTES 1 4 IF ~x~",
       parse_report("e.tp2", 2, 33, 34, "IF", "syntax error")},
      {"missing THEN", "BACKUP a AUTHOR b BEGIN c ACTION_IF FILE_EXISTS x BEGIN",
       parse_report("e.tp2", 1, 50, 54, "BEGIN", "syntax error")},
      {"unbalanced parenthesis", "BACKUP a AUTHOR b BEGIN c ACTION_IF (FILE_EXISTS x THEN",
       parse_report("e.tp2", 1, 51, 54, "THEN", "syntax error")},
      {"unquoted file name", "BACKUP a AUTHOR b BEGIN c COPY setup.tra",
       lexer_report("e.tp2", 1, 31, 35, ".", "invalid character [.]")},
  };
  // The case name is printed on a mismatch, since all cases share this one check.
  for (const Case& c : cases) EXPECT_EQ(tp2_error(c.input), c.report) << c.name;
}

TEST(Tp2ParserTest, EmptyFileIsASyntaxErrorAtTheEnd) {
  // Each input keeps its own position: one that fails before recording
  // anything reports its own start, whatever was read before it.
  parse_log_text("prev.log", "~a.tp2~ #0 #12");
  EXPECT_EQ(tp2_error(""), parse_report("e.tp2", 1, 0, -1, "???", "syntax error"));
}

TEST(Tp2ParserTest, LiteralCollectorSeesTp2Texts) {
  LiteralCollector collector;
  ParseHooks hooks;
  // The hooks hold only a pointer, so the collector must outlive the parse and is filled even
  // though the hooks themselves are passed by value.
  hooks.literals = &collector;
  parse_tp2_text("t.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~Name~ PRINT ~Hi~ COPY ~x~ ~y~ SAY 1 ~Name~",
                 hooks);
  // "Name" occurs as the component name and again as the SAY value but is kept once, at its first
  // place. The texts of BACKUP, AUTHOR and COPY and the 1 after SAY are absent, because they are
  // not read as text expressions.
  EXPECT_EQ(collector.values(), (std::vector<LocalString>{text("Name"), text("Hi")}));
}

TEST(LogParserTest, EntriesAndCommentLines) {
  // Comments must be skipped both as whole lines and after an entry; the entry quoted in the
  // "Recently Uninstalled" line is part of a comment and must not appear. The case of a file name
  // is kept.
  std::vector<LogEntry> entries =
      parse_log_text("Ulvas.log",
                     "// Log of Currently Installed Ulvas Mods\n"
                     "// The top of the file is the 'oldest' mod\n"
                     "// ~TP2_File~ #language_number #component_number\n"
                     "~a.tp2~ #0 #3\n"
                     "\n"
                     "// Recently Uninstalled: ~c.tp2~ #0 #1\n"
                     "  ~B.TP2~   #1 #0 // trailing comment");
  std::vector<LogEntry> expected = {{"a.tp2", 0, 3}, {"B.TP2", 1, 0}};
  EXPECT_EQ(entries, expected);
  // A log without entries is valid, unlike a TP2 file, which needs its header.
  EXPECT_TRUE(parse_log_text("Ulvas.log", "// only\n// comments\n").empty());
  EXPECT_TRUE(parse_log_text("Ulvas.log", "").empty());
}

TEST(LogParserTest, NumbersWithoutHashAreASyntaxError) {
  EXPECT_EQ(error_report([] { parse_log_text("Ulvas.log", "// header\n~a.tp2~ 0 3\n"); }),
            parse_report("Ulvas.log", 2, 9, 9, "0", "syntax error"));
}

}  // namespace
}  // namespace ulvas
