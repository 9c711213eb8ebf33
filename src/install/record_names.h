// The names of the files of a component's record in its backup folder: the
// record files themselves and the backup copies of the recorded files.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace ulvas {

// The first free backup name for `base` among the upper-cased `taken`
// names (base, base.2, base.3, ...); marks it taken.
std::string claim_backup_name(const std::string& base, std::unordered_set<std::string>& taken);
// The files of the record of component `component_number` beside its
// backup copies: the UNINSTALL record itself, then the facts about each
// recorded file before its first write (.EXISTED) and the string-table
// entries its STRING_SET replaced (.STRINGS). No backup copy takes these
// names.
std::vector<std::string> record_file_names(int component_number);

// The names of the backup copies of the files of one UNINSTALL record, in
// record order. Each file's copy is named after its base name; a later file
// whose base name is already taken in the record (or is the record's own
// name) gets a distinct name, so that no copy replaces another.
std::vector<std::string> backup_names_for_record(const std::vector<std::string>& paths,
                                                 int component_number);

}  // namespace ulvas
