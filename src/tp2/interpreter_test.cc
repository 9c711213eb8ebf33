#include "tp2/interpreter.h"

#include <gtest/gtest.h>

#include <array>

#include "base/failure.h"
#include "tp2/commands.h"
#include "tp2/lower.h"
#include "tp2/parser.h"
#include "tp2/tp2_test_support.h"

namespace ulvas::tp2 {
namespace {

// A game of one resource, x.itm, and no disk.
class MemoryHost final : public testing::InMemoryHost {
 public:
  MemoryHost() { resources["x.itm"] = resources["X.ITM"] = std::string(0x72, '\0'); }
};

// Runs one component's actions of a TP2 text; the failure text, or "" when
// they ran.
std::string run_actions(const std::string& actions, MemoryHost& host) {
  std::string text = "BACKUP ~b~ AUTHOR ~a~\nBEGIN ~c~\nOUTER_SET newer = 1\n" + actions + "\n";
  Diagnostics diagnostics(false);
  std::optional<Script> tree = parse_script("t.tp2", text, ScriptKind::kTp2, diagnostics);
  if (!tree) return "parse: " + (diagnostics.all().empty() ? "" : diagnostics.all()[0].message);
  std::shared_ptr<ir::Script> program = lower_script(*tree);
  Tp2File file = tp2_file_of(*tree, program);
  std::unique_ptr<Runner> runner = make_runner(*program, host, RunFacts{});
  try {
    runner->install(0);
  } catch (const Failure& failure) {
    return failure.message();
  }
  return "";
}

// Arguments for a command's shape: a number for each expression, a word for
// each text or name, one entry of each repetition, no optional parts.
void write_arguments(const std::vector<ShapeItem>& items, std::string& out) {
  for (const ShapeItem& item : items) {
    switch (item.kind) {
      case ItemKind::kExpr: out += " 1"; break;
      case ItemKind::kString:
      case ItemKind::kStrings:
      case ItemKind::kStringsPlus: out += " ~x.itm~"; break;
      case ItemKind::kName: out += " v"; break;
      case ItemKind::kNumber: out += " #1"; break;
      case ItemKind::kWord:
      case ItemKind::kPunct: out += " " + std::string(item.text); break;
      case ItemKind::kRepeat: write_arguments(item.items, out); break;
      case ItemKind::kPatches:
      case ItemKind::kActions:
      case ItemKind::kOptional:
      case ItemKind::kChoice: break;
    }
  }
}

// Every simple action and patch of the command table, written with
// arguments of its shape, is lowered and run: it runs, or it stops with an
// error (most often "not supported yet"); it never crashes the installer.
TEST(Tp2Interpreter, EveryCommandRunsOrStopsWithAnError) {
  int ran = 0;
  int stopped = 0;
  for (int i = 1; i < static_cast<int>(Cmd::kCount); ++i) {
    const CommandInfo& info = command_info(static_cast<Cmd>(i));
    const bool action = has(info.context, Context::kAction);
    const bool patch = has(info.context, Context::kPatch);
    if ((!action && !patch) || info.own_rule()) continue;
    std::string statement(info.word);
    write_arguments(info.shape.items, statement);
    std::string body = action ? statement
                              : "COPY_EXISTING ~x.itm~ ~override~\n" + statement;
    MemoryHost host;
    std::string result = run_actions(body, host);
    EXPECT_EQ(result.rfind("parse: ", 0), std::string::npos) << statement << ": " << result;
    (result.empty() ? ran : stopped)++;
  }
  EXPECT_GT(ran, 20);
  EXPECT_GT(stopped, 20);
  // The value functions, in an expression.
  for (int i = 1; i < static_cast<int>(Cmd::kCount); ++i) {
    const CommandInfo& info = command_info(static_cast<Cmd>(i));
    if (!has(info.context, Context::kValue)) continue;
    std::string value(info.word);
    write_arguments(info.shape.items, value);
    MemoryHost host;
    std::string result = run_actions("OUTER_SET r = " + value, host);
    EXPECT_EQ(result.rfind("parse: ", 0), std::string::npos) << value << ": " << result;
  }
}

TEST(Tp2Interpreter, NotSupportedNamesTheConstructAndItsPlace) {
  MemoryHost host;
  EXPECT_EQ(run_actions("LAF HANDLE_TILESETS END", host),
            "[t.tp2] line 4: the built-in function HANDLE_TILESETS is not supported yet");
  EXPECT_EQ(run_actions("COPY_EXISTING ~x.itm~ ~override~\n  LPF HANDLE_TILESETS END", host),
            "[t.tp2] line 5: the built-in function HANDLE_TILESETS is not supported yet");
  EXPECT_TRUE(host.written.empty());
}

TEST(Tp2Interpreter, CopiesWriteThroughTheHost) {
  MemoryHost host;
  EXPECT_EQ(run_actions("COPY_EXISTING ~x.itm~ ~override/y.itm~\n  WRITE_LONG NAME1 0x01020304\n"
                        "  SAY 0x10 ~hello~",
                        host),
            "");
  ASSERT_EQ(host.written.count("override/y.itm"), 1u);
  const std::string& bytes = host.written["override/y.itm"];
  EXPECT_EQ(bytes.substr(8, 4), "\x04\x03\x02\x01");
  EXPECT_EQ(bytes[0x10], 7);
  EXPECT_EQ(run_actions("APPEND ~t.2da~ ~row~", host), "");
  EXPECT_EQ(host.older_actions, 1);
}

// SUBSTRING's start at the bottom of the range fails before the default
// length (the text's length less the start) is taken from it.
TEST(Tp2Interpreter, SubstringStartFarBeforeTheText) {
  MemoryHost host;
  EXPECT_EQ(run_actions("LAF SUBSTRING INT_VAR start = 0 - 2147483647 - 1 STR_VAR string = ~abc~ "
                        "RET substring END",
                        host),
            "[t.tp2] line 4: SUBSTRING: start -2147483648 is outside the text of length 3");
}

// COPY_KIT numbering its row after the highest number a line can have.
TEST(Tp2Interpreter, CopyKitAfterTheLastLineNumber) {
  MemoryHost host;
  host.resources["KITLIST.2DA"] =
      "2DA V1.0\n*\n ROWNAME LOWER MIXED HELP FILE PROF UNUSABLE CLASS\n"
      "2147483647 BERSERKER 1 2 3 CLABFI02 21 0 2\n";
  EXPECT_EQ(run_actions("COPY_KIT ~BERSERKER~ ~BERSERK2~", host),
            "[t.tp2] line 4: COPY_KIT: no line number follows 2147483647 in KITLIST.2DA");
  EXPECT_TRUE(host.written.empty());
}

// The bytes of a file: `size` bytes starting with `signature`, then the
// (offset, size, value) numbers written little-endian, then `tail`.
std::string file_bytes(std::string_view signature, size_t size,
                       std::initializer_list<std::array<int32_t, 3>> numbers, std::string_view tail = "") {
  std::string b(signature);
  b.resize(size, '\0');
  for (const auto& [at, width, value] : numbers) {
    for (int32_t i = 0; i < width; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>(value >> (8 * i));
  }
  return b + std::string(tail);
}

// The structured patches and functions on damaged files, and offset arrays
// of damaged counts: each stops with an error and writes nothing.
TEST(Tp2Interpreter, PatchesOfDamagedFilesStopWithAnError) {
  // A creature whose first weapon is its one item, of which 8 bytes remain.
  const std::string slots(0x50, '\xff');
  std::string creature = file_bytes("CRE V1.0", 0x2d4, {{0x2b8, 4, 0x2d4}, {0x2bc, 4, 0x324}, {0x2c0, 4, 1}},
                                    slots + std::string("SWORD\0\0\0", 8));
  creature[0x2d4 + 9 * 2] = creature[0x2d4 + 9 * 2 + 1] = '\0';
  struct Case {
    const char* what;
    std::string bytes;
    const char* patch;
    const char* error;
  } cases[] = {
      {"an item's global effect past the end",
       file_bytes("ITM V1  ", 0x72, {{0x6a, 4, 0x72}, {0x6e, 2, 5}, {0x70, 2, 1}}),
       "LPF CLONE_EFFECT INT_VAR opcode = 3 END", "index out of bounds"},
      {"a creature's item cut short", creature, "REPLACE_CRE_ITEM ~DAGGER~ #1 #0 #0 ~NONE~ ~WEAPON1~",
       "index out of bounds"},
      {"a store's item cut short",
       file_bytes("STORV1.0", 0x9c, {{0x34, 4, 0x9c}, {0x38, 4, 1}}, std::string("AAA\0\0\0\0\0\1\0\2\0", 12)),
       "ADD_STORE_ITEM + ~AAA~ #0 #0 #0 ~NONE~ #1", "index out of bounds"},
      {"an area's container whose items start at the top index",
       file_bytes("AREAV1.0", 0x11c, {{0x70, 4, 0x11c}, {0x74, 2, 1}, {0x78, 4, 0x1dc}},
                  file_bytes("", 0xc0, {{0x40, 4, 0x7fffffff}, {0x44, 4, 1}})),
       "LPF fj_are_structure INT_VAR fj_con_itm_idx = 0 STR_VAR fj_structure_type = item fj_name = GEM END",
       "index out of bounds"},
      {"a creature with a negative count of effects",
       file_bytes("CRE V1.0", 0x2d4, {{0x2c4, 4, 0x2d4}, {0x2c8, 4, -1}}),
       "LPF DELETE_CRE_EFFECT INT_VAR opcode_to_delete = 233 END", "index out of bounds"},
      {"an ability offset at the top of the range",
       file_bytes("ITM V1  ", 0x72, {{0x64, 4, 0x7fffffff}}),
       "READ_LONG 0x64 o GET_OFFSET_ARRAY2 a o ITM_V10_HEAD_EFFECTS",
       "GET_OFFSET_ARRAY2: offset 0x8000001d (-2147483619) + 2 is outside the buffer of 114 bytes"},
      {"an item said to have 65535 abilities",
       file_bytes("ITM V1  ", 0x72, {{0x64, 4, 0x72}, {0x68, 2, 0xffff}}), "GET_OFFSET_ARRAY a ITM_V10_HEADERS",
       "[t.tp2] line 5: GET_OFFSET_ARRAY: 65535 entries of 56 bytes do not fit in the buffer of 114 bytes"},
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.resources["d.res"] = c.bytes;
    EXPECT_EQ(run_actions(std::string("COPY_EXISTING ~d.res~ ~override~\n  ") + c.patch, host), c.error)
        << c.what;
    EXPECT_TRUE(host.written.empty()) << c.what;
  }
}

}  // namespace
}  // namespace ulvas::tp2
