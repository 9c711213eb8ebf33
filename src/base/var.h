// The installer's %name% text variables, and the commands registered to run
// when the run ends. Both are process-wide lists that grow during the run
// and are never emptied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

// Defines a variable: occurrences of "%" + name + "%" are later replaced by
// `value`, read as a replacement template (\0..\9 insert the matched text or
// a group, \\ one backslash). The name is read as a regular expression, so
// ordinary names match themselves. A later definition of the same name goes
// in front of the earlier one and so wins. Fails (Failure) when the name
// does not form a valid expression.
void set_variable(std::string_view name, std::string_view value);

// Applies every definition, newest first, each replacing all
// non-overlapping matches in the text that the previous ones left.
std::string substitute_variables(std::string_view text);

// The commands to run at the end of the run (AT_EXIT), newest first.
const std::vector<std::string>& exit_commands();
// Puts a command at the front, unless an identical text is already listed.
void add_exit_command(std::string_view command);

}  // namespace ulvas
