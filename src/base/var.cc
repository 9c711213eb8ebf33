#include "base/var.h"

#include <utility>

namespace ulvas {

void Variables::set(std::string_view name, std::string_view value) {
  std::string expression = "%";
  expression += name;
  expression += "%";
  table_.push_back(Variable{Pattern(expression, PatternMode::kCaseSensitive), std::string(value)});
}

std::string Variables::substitute(std::string_view text) const {
  std::string result(text);
  for (auto it = table_.rbegin(); it != table_.rend(); ++it) {
    result = it->pattern.replace_all(result, it->value);
  }
  return result;
}

void ExitCommands::add(std::string_view command, bool exact) {
  // The form is part of the key: "x" and "x" EXACT are different commands.
  if (!known_.insert((exact ? "1" : "0") + std::string(command)).second) return;
  newest_first_.insert(newest_first_.begin(), std::string(command));
  exact_.insert(exact_.begin(), exact);
}

}  // namespace ulvas
