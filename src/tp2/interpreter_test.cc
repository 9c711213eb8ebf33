#include "tp2/interpreter.h"

#include <gtest/gtest.h>

#include <map>

#include "base/failure.h"
#include "tp2/commands.h"
#include "tp2/lower.h"
#include "tp2/parser.h"

namespace ulvas::tp2 {
namespace {

// A game of one resource and no disk: what the interpreter asks is answered
// from memory, and the writes are kept.
class MemoryHost final : public InstallHost {
 public:
  std::string read_file(const std::string& path) override { fail("no file " + path); }
  int64_t file_size(const std::string&) override { return 0; }
  bool directory_exists(const std::string&) override { return false; }
  std::vector<std::string> list_directory(const std::string&) override { return {}; }
  std::optional<std::string> fetch_resource(const std::string& name) override {
    if (name == "x.itm" || name == "X.ITM") return std::string(0x72, '\0');
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> copy_pairs(
      bool, bool, const std::vector<std::pair<std::string, std::string>>& pairs) override {
    return pairs;
  }
  void write_file(const std::string& path, std::string_view bytes) override {
    written[path] = std::string(bytes);
  }
  void make_directory(const std::string&) override {}
  std::optional<int32_t> symbolic_location(const std::string& name) override {
    if (name == "NAME1") return 8;
    return std::nullopt;
  }
  int32_t resolve_string(const Lse&) override { return 7; }
  std::string display_text(const Lse&) override { return "text"; }
  std::string string_text(int32_t) override { return "text"; }
  std::string female_string_text(int32_t) override { return "her text"; }
  std::string string_sound(int32_t) override { return "SOUND"; }
  bool component_installed(const std::string&, int32_t) override { return false; }
  void run_older_action(const Tp2Action&) override { ++older_actions; }
  void load_translations(const std::string&) override {}
  void with_translations(const std::vector<std::string>&, const std::function<void()>& body) override {
    body();
  }
  std::optional<std::string> read_line() override { return std::nullopt; }
  std::optional<int32_t> existing_string(const Lse&) override { return 7; }
  int32_t next_string_reference() override { return 9; }
  bool translation_defined(int32_t number, const std::vector<std::string>&) override {
    return number == 1;
  }
  bool valid_script_text(const std::string&, bool) override { return true; }
  std::optional<int32_t> label_number(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::string decompile_script(const std::string&, std::string_view) override { fail("no scripts"); }
  std::string compile_script(const std::string&, std::string_view) override { fail("no scripts"); }
  std::string decompile_dialogue(const std::string&, std::string_view) override { fail("no dialogues"); }
  std::string compile_dialogue(const std::string&, std::string_view) override { fail("no dialogues"); }

  std::map<std::string, std::string> written;
  int older_actions = 0;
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
  EXPECT_EQ(run_actions("COPY_EXISTING ~x.itm~ ~override~\n  LPF UPDATE_PVRZ_INDICES END", host),
            "[t.tp2] line 5: the built-in function UPDATE_PVRZ_INDICES is not supported yet");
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

}  // namespace
}  // namespace ulvas::tp2
