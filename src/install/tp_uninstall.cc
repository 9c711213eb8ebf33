#include "install/tp_uninstall.h"

#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/util.h"
#include "install/tp_log.h"
#include "script/tp2_tree.h"

namespace ulvas {
namespace {

// The paths of an UNINSTALL record: its LF-separated lines, empty ones
// ignored.
std::vector<std::string> record_paths(std::string_view record) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= record.size()) {
    size_t end = record.find('\n', start);
    if (end == std::string_view::npos) end = record.size();
    if (end > start) paths.emplace_back(record.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

void run_uninstall_command(const std::string& command) {
  run_command(to_backslash_path(expand_view_command(command)));
}

// Writes a restored file as it was, byte for byte. It bypasses
// open_for_writing: a restore must neither be recorded nor backed up.
void write_restored_file(const std::string& path, std::string_view bytes) {
  File out = File::open(path, "wb");
  out.write(bytes);
  out.close();
}

const char* const kTooOld =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
    "Upgrade to the newest versions of this mod and that one and try again.\n";

}  // namespace

void remove_from_backup(const Tp2File& tp, std::string_view tp2_name, int component,
                        bool interactive) {
  std::string dir = tp.backup + "/" + std::to_string(component);
  std::string record_path = dir + "/UNINSTALL." + std::to_string(component);
  try {
    std::vector<std::string> paths = record_paths(read_whole_file(record_path));
    int64_t count = static_cast<int64_t>(paths.size());
    to_console_and_log("Will uninstall %d files for [%s] component %d.\n", count, tp2_name,
                       component);
    // The copies are named as the recording named them, so two files with
    // the same base name find their own copies.
    std::vector<std::string> names = backup_names_for_record(paths, component);
    std::vector<std::string> used_copies;
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = paths[i];
      std::string copy = dir + "/" + names[i];
      if (size_of_file(copy) > 0) {
        to_log_or_console("  Restoring backed-up [%s]\n", copy);
        write_restored_file(path, read_whole_file(copy));
        used_copies.push_back(std::move(copy));
      } else {
        to_log_or_console("  Deleting [%s] (to restore original game condition)\n", path);
        try {
          remove_file(path);
        } catch (const Failure& failure) {
          to_log_or_console("Unable to Unlink [%s]: %s", path, failure.text());
        }
      }
    }
    // The copies go only once every file is back, so that a removal that
    // stops half-way leaves every copy it has not finished with.
    for (const std::string& copy : used_copies) remove_file(copy);
    remove_file(record_path);
    if (component < 0 || static_cast<size_t>(component) >= tp.components.size()) {
      fail(format("no component %d in [%s]", component, tp2_name));
    }
    for (const Tp2Action& action : tp.components[static_cast<size_t>(component)].actions) {
      if (const auto* at = std::get_if<Tp2Action::AtUninstall>(&action.value)) {
        run_uninstall_command(at->command);
      } else if (const auto* at_interactive =
                     std::get_if<Tp2Action::AtInteractiveUninstall>(&action.value)) {
        if (interactive) run_uninstall_command(at_interactive->command);
      }
    }
    to_console_and_log("Uninstalled    %d files for [%s] component %d.\n", count, tp2_name,
                       component);
  } catch (const std::exception& error) {
    to_console_and_log("Error Uninstalling [%s] component %d:\n%s\n", tp2_name, component,
                       failure_text_of(error));
  }
}

bool uninstall_component(const TpCallbacks& callbacks, InstallationList& list,
                         const std::string& tp2_name, int component, bool interactive) {
  to_log_or_console("uninstall: %s %d\n", tp2_name, component);
  if (!is_installed(list, tp2_name, component)) {
    to_console_and_log("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                       tp2_name, component);
    return false;
  }
  if (is_temporarily_uninstalled(list, tp2_name, component)) {
    to_log_or_console("uninstall: %s %d already temporarily uninstalled\n", tp2_name, component);
    make_permanent(list, tp2_name, component);
    return true;
  }

  // Newest first: every newer installed component is taken out before the
  // one asked for, since it may have changed the same files since.
  for (size_t i = list.size(); i-- > 0;) {
    InstalledComponent& entry = list[i];
    bool target = entry.component == component && entry.tp2_file == tp2_name;
    if (!target) {
      if (entry.state != ComponentState::Installed) continue;
      to_log_or_console("We must temporarily uninstall [%s] component %d\n", entry.tp2_file,
                        entry.component);
      try {
        Tp2File other = callbacks.parse_tp2_file(entry.tp2_file);
        remove_from_backup(other, entry.tp2_file, entry.component, false);
      } catch (const std::exception& error) {
        to_console_and_log("%s[%s]\n", kTooOld, failure_text_of(error));
        return false;
      }
      // The list may not be touched by the callback, but take no chances
      // with the reference.
      list[i].state = ComponentState::Temporarily_Uninstalled;
      continue;
    }
    switch (entry.state) {
      case ComponentState::Installed: {
        try {
          Tp2File tp = callbacks.parse_tp2_file(tp2_name);
          remove_from_backup(tp, tp2_name, component, interactive);
        } catch (const std::exception&) {
          to_console_and_log("%s", kTooOld);
          return false;
        }
        list[i].state = ComponentState::Permanently_Uninstalled;
        break;
      }
      case ComponentState::Temporarily_Uninstalled:
        entry.state = ComponentState::Permanently_Uninstalled;
        break;
      case ComponentState::Permanently_Uninstalled:
        to_console_and_log("Internal Error: mod component [%s] %d already uninstalled\n",
                           tp2_name, component);
        break;
    }
    return true;
  }
  return true;
}

}  // namespace ulvas
