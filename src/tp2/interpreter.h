// The interpreter of the newer TP2 language over its lowered form (ir.h).
// One interpreter serves one run of a file: the variables, functions and
// included files it has seen stay from component to component.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "tp2/environment.h"
#include "tp2/ir.h"
#include "tp2/patch_buffer.h"
#include "tp2/program.h"
#include "tp2/script.h"

namespace ulvas::tp2::ir {

// Loops stop with an error past this many iterations, calls past this depth.
inline constexpr uint64_t kMaxIterations = 10000000;
inline constexpr int kMaxDepth = 1000;

// "[file] line N: message".
std::string message_at(const Place& place, std::string_view message);
// Prints "ERROR: [file] line N: message" and fails with that text.
[[noreturn]] void fail_at(const Place& place, std::string_view message);
// The error of a construct of the language that this system does not run
// yet: "CONSTRUCT is not supported yet", at its place.
[[noreturn]] void not_supported(const Place& place, std::string_view construct);

// A failure that ACTION_TRY and PATCH_TRY pass on: a construct not
// supported yet (trying something else would hide what is missing) and
// ABORT.
class Stop : public Failure {
 public:
  explicit Stop(std::string message) : Failure(Failure::failure(std::move(message))) {}
};

class Interpreter final : public Runner {
 public:
  Interpreter(const Script& script, InstallHost& host, RunFacts facts);

  std::optional<std::string> refusal(size_t index) override;
  bool install(size_t index) override;
  void before_removal(size_t index) override;
  std::optional<std::string> readme() override;

  // Runs statements (actions, or patches on the current buffer).
  void run(const Block& block);
  // Runs patches with `buffer` as the current buffer; the one before is
  // current again when they end, also by a failure.
  void run_on(PatchBuffer& buffer, const Block& patches);
  Environment& environment() { return env_; }
  int32_t evaluate(const Expr& e);
  std::string text(const Text& t);

 private:
  friend class GameData;
  friend class FileActionRun;
  friend class ArchiveActions;
  friend class GameActionRun;
  void set_always_variables();
  void execute(const Statement& s);
  void execute_simple(const Statement& s);
  Lse lse(const Text& t);
  std::string name_of(const Expr& target);
  std::vector<std::string> key_of(const Expr& ref);
  std::string value_text(const Expr& e);
  bool is_text_operand(const Expr& e) const;
  int32_t number_of_text(const std::string& text, const Expr& e, std::string_view what);
  int32_t index_of(const Expr& e);
  int32_t ids_of_symbol(const std::string& file, const std::string& symbol);
  // The value functions that ask the game or the installation (queries.cc).
  int32_t query(const Expr& e);
  int32_t at_reference(const Text& t);
  int32_t state_which_says(const Expr& e);
  int32_t id_of_label(const Expr& e);
  PatchBuffer& buffer(const Place& place);
  void assign(const Assignment& a);
  int32_t combined(const Assignment& a, const std::string& name, const Variable* slot = nullptr);
  Variable& word_slot(const Expr& e);
  void set_target_text(const Expr& target, std::string value);
  void set_target_integer(const Expr& target, int32_t value);
  void count_iteration(uint64_t& count, const Place& place);
  void local(const Expr& target);
  void end_macro();
  void write(const Statement& s);
  void offset_array(const Statement& s);
  void php_each(const Statement& s);
  void bash_for(const Statement& s);
  Tp2Action older_action(const Statement& s);
  void match(const Statement& s);
  // Runs the first case that takes `value` (values equal to it, ANY
  // conditions, WHEN guards); false when none does.
  bool run_case(const Statement& s, const std::string& value);
  void try_block(const Statement& s);
  [[noreturn]] void reraise(const Statement& s);
  void call(const Statement& s);
  using Arguments = std::vector<std::pair<std::string, Variable>>;
  struct ReturnedArray {
    std::string name;
    std::vector<std::vector<std::string>> keys;
    std::vector<Variable> values;
  };
  struct Returned {
    std::vector<std::pair<std::string, Variable>> variables;
    std::vector<ReturnedArray> arrays;
  };
  const Function& callee(const Statement& s);
  [[noreturn]] void too_deep(const Statement& s);
  Arguments evaluate_arguments(const Statement& s);
  void enter(const Function& function, Arguments& arguments);
  Returned collect_returns(const Call& call);
  void deliver(Returned& returned);
  void with_tra(const Statement& s);
  [[noreturn]] void runaway_loop(const Place& place);
  void include(const Statement& s);
  std::string read_source(const std::string& path);
  void copy(const Statement& s);
  void copy_one(const Statement& s, const Copy& c, const std::string& source,
                const std::string& destination);
  void set_copy_variables(const std::string& source, const std::string& target, int32_t size);
  // The text, table, string, nested-buffer and script patches (patch_text.cc).
  void text_patch(const Statement& s);
  void zlib_patch(const Statement& s);  // patch_zlib.cc

  const Script& script_;
  InstallHost& host_;
  RunFacts facts_;
  Environment env_;
  InlineFiles inline_files_;
  std::unordered_map<std::string, std::shared_ptr<const Function>> functions_;
  std::unordered_map<std::string, std::shared_ptr<const Block>> includes_;
  PatchBuffer* buffer_ = nullptr;
  std::vector<int32_t> this_stack_;
  // The LOCAL_SET/LOCAL_SPRINT variables of each running macro, with what
  // they held before.
  std::vector<std::vector<std::pair<std::string, Variable>>> locals_;
  int depth_ = 0;
  // The errors the running *_TRY cases handle, innermost last.
  std::vector<std::exception_ptr> handling_;
  bool silent_ = false;
  bool warned_ = false;
  std::mt19937 random_{std::random_device{}()};
  // SET_2DA_ENTRY_LATER's queued changes of each array name, in order.
  struct Later2daEntry {
    int32_t row = 0;
    int32_t column = 0;
    std::string value;
  };
  std::unordered_map<std::string, std::vector<Later2daEntry>> later_2da_entries_;
};

}  // namespace ulvas::tp2::ir
