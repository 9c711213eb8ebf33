// --list-components and --list-components-json: the components of a TP2
// file, read in the reading it chooses, with their names in the chosen
// language; nothing is installed and no game is needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ulvas::tp2 {

struct ListedComponent {
  int number = 0;  // DESIGNATED, else the component's position from 0
  std::string label;
  std::string name;
  std::string group;
  std::string subcomponent;
  bool operator==(const ListedComponent&) const = default;
};

// The components of the TP2 file at `path`, named in language `language`
// (an index into its LANGUAGE list; none: the first). A file that does not
// parse prints its errors and throws ParseError; a translation file that
// cannot be read or parsed fails likewise.
std::vector<ListedComponent> list_components(const std::string& path,
                                             std::optional<int> language);

// One line per component: number, label, name, group and subcomponent
// title, separated by tabs (an absent one is empty).
std::string components_text(const std::vector<ListedComponent>& components);
// The same as a JSON array of objects with the keys "number", "label",
// "name", "group" and "subcomponent" (absent ones null).
std::string components_json(const std::vector<ListedComponent>& components);

}  // namespace ulvas::tp2
