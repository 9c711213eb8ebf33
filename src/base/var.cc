#include "base/var.h"

#include <unordered_set>
#include <utility>

#include "base/pattern.h"

namespace ulvas {
namespace {

struct Variable {
  Pattern pattern;
  std::string value;
};

// Oldest first: a definition is appended and the table is read backwards,
// which keeps defining cheap however many kits and songs get numbered.
std::vector<Variable>& variables() {
  static std::vector<Variable> table;
  return table;
}

struct ExitCommands {
  std::vector<std::string> newest_first;
  std::unordered_set<std::string> known;
};

ExitCommands& exit_command_list() {
  static ExitCommands list;
  return list;
}

}  // namespace

void set_variable(std::string_view name, std::string_view value) {
  std::string expression = "%";
  expression += name;
  expression += "%";
  variables().push_back(Variable{Pattern(expression, PatternMode::kCaseSensitive), std::string(value)});
}

std::string substitute_variables(std::string_view text) {
  const std::vector<Variable>& table = variables();
  std::string result(text);
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    result = it->pattern.replace_all(result, it->value);
  }
  return result;
}

const std::vector<std::string>& exit_commands() { return exit_command_list().newest_first; }

void add_exit_command(std::string_view command) {
  ExitCommands& list = exit_command_list();
  if (!list.known.insert(std::string(command)).second) return;
  list.newest_first.insert(list.newest_first.begin(), std::string(command));
}

}  // namespace ulvas
