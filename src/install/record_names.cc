#include "install/record_names.h"

#include "base/case.h"
#include "base/util.h"

namespace ulvas {

std::string claim_backup_name(const std::string& base, std::unordered_set<std::string>& taken) {
  std::string candidate = base;
  for (int n = 2; taken.count(latin1_upper(candidate)); ++n) {
    candidate = base + "." + std::to_string(n);
  }
  taken.insert(latin1_upper(candidate));
  return candidate;
}

std::vector<std::string> record_file_names(int component_number) {
  std::string record = "UNINSTALL." + std::to_string(component_number);
  return {record, record + ".EXISTED", record + ".STRINGS"};
}

std::vector<std::string> backup_names_for_record(const std::vector<std::string>& paths,
                                                 int component_number) {
  std::unordered_set<std::string> taken;
  for (const std::string& name : record_file_names(component_number)) {
    taken.insert(latin1_upper(name));
  }
  std::unordered_set<std::string> seen;
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const std::string& path : paths) {
    // A line written twice in one record (hand-edited records) keeps its
    // name. Lines that differ, if only in case, are files of their own: the
    // recorders write one line per file.
    if (!seen.insert(path).second) {
      names.push_back(base_name_of(path));
      continue;
    }
    names.push_back(claim_backup_name(base_name_of(path), taken));
  }
  return names;
}

}  // namespace ulvas
