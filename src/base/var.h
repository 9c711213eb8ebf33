// The installer's %name% text variables, and the commands registered to run
// when the run ends. The run owns one of each; both grow during the run and
// are never emptied.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/pattern.h"

namespace ulvas {

class Variables {
 public:
  // Defines a variable: occurrences of "%" + name + "%" are later replaced
  // by `value`, read as a replacement template (\0..\9 insert the matched
  // text or a group, \\ one backslash). The name is read as a regular
  // expression, so ordinary names match themselves. A later definition of
  // the same name goes in front of the earlier one and so wins. Fails
  // (Failure) when the name does not form a valid expression.
  void set(std::string_view name, std::string_view value);

  // Applies every definition, newest first, each replacing all
  // non-overlapping matches in the text that the previous ones left.
  std::string substitute(std::string_view text) const;

 private:
  struct Variable {
    Pattern pattern;
    std::string value;
  };
  // Oldest first: a definition is appended and the table is read
  // backwards, which keeps defining cheap however many kits and songs get
  // numbered.
  std::vector<Variable> table_;
};

// The commands to run at the end of the run (AT_EXIT).
class ExitCommands {
 public:
  // Newest first.
  const std::vector<std::string>& newest_first() const { return newest_first_; }
  // Puts a command at the front, unless an identical text is already listed
  // in the same form. An `exact` command is run as written (EXACT): no path
  // separator of it is converted.
  void add(std::string_view command, bool exact = false);
  // Whether the command at `index` of newest_first() is run as written.
  bool exact(size_t index) const { return exact_[index]; }

 private:
  std::vector<std::string> newest_first_;
  std::vector<bool> exact_;
  std::unordered_set<std::string> known_;
};

}  // namespace ulvas
