// The installation log: which components of which TP2 files are installed,
// oldest first, kept in the run's list and in the file "Ulvas.log"
// of the game directory. The order is what makes removal possible: a
// component is removed only after every newer one is out of the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/disk.h"

namespace ulvas {

struct LogEntry;

enum class ComponentState {
  Installed,
  // Removed only so that an older component could be removed; re-installed
  // before the run ends.
  Temporarily_Uninstalled,
  // Removed for good in this run.
  Permanently_Uninstalled,
};

// The state's name as the list report shows it.
const char* component_state_name(ComponentState state);

struct InstalledComponent {
  // The TP2 file name as given at installation (compared exactly).
  std::string tp2_file;
  // Zero-based index into the file's LANGUAGE list (0 without languages).
  int language = 0;
  // Zero-based position among the file's BEGIN sections.
  int component = 0;
  ComponentState state = ComponentState::Installed;
  // Written after the entry as "// comment" (a newer TP2 file's component
  // name and VERSION); read back from the log, so that later runs keep it.
  std::string comment = {};

  bool operator==(const InstalledComponent&) const = default;
};

using InstallationList = std::vector<InstalledComponent>;

inline constexpr const char* install_log_name = "Ulvas.log";

// The installation state of the run: the list, and what the last read left
// for the next write.
struct InstallLog {
  // Oldest first; empty until the log is read.
  InstallationList list;
  // The text of a log that exists but could not be read as a log, until the
  // next write: that write keeps it beside the new log instead of
  // destroying the only record of what was installed.
  std::optional<std::string> damaged_text;
  // Why the last read found the log damaged (its failure text).
  std::optional<std::string> damaged_reason;
};

// True when an entry for (file, component) is not Permanently_Uninstalled.
// The language is not compared.
bool is_installed(const InstallationList& list, std::string_view tp2_file, int component);
// True when an entry for (file, component) is Temporarily_Uninstalled.
bool is_temporarily_uninstalled(const InstallationList& list, std::string_view tp2_file,
                                int component);
// The first Temporarily_Uninstalled entry for (file, component) becomes
// Permanently_Uninstalled.
void make_permanent(InstallationList& list, std::string_view tp2_file, int component);
// Adds an Installed entry at the newest position.
void append_installed(InstallationList& list, std::string_view tp2_file, int language,
                      int component);
// Reports every entry as "file language component state" (log or console).
void report_installation_list(const InstallationList& list);

// The log text of a list: the three header lines, then one line per entry.
// A Temporarily_Uninstalled entry is not written; an internal error is
// printed for it instead.
// With `keep_temporary` (a log written while a run is under way), a
// Temporarily_Uninstalled entry is written as the comment
// "// Temporarily Uninstalled: ~file~ #language #component", which a later
// read turns back into such an entry, so that the next run re-installs it.
std::string install_log_text(const InstallationList& list, bool keep_temporary = false);
// Writes the log's list to `path` (text mode). The log is written directly, never
// through the component record, so that removing the last component of a
// run cannot put an old log back. A log that the last read found damaged is
// first kept as "<path>.damaged" (or .damaged.2, ...), with a warning, so
// that its entries can still be recovered by hand. Failures propagate.
// The new log is written beside the old one and renamed over it, durably,
// so that an interruption leaves either the old or the new log.
void write_install_log(Disk& disk, InstallLog& log, const std::string& path = install_log_name,
                       bool keep_temporary = false);

// The list that a parsed log gives: every entry Installed, in file order.
InstallationList installation_list_of(const std::vector<LogEntry>& entries);
// The entries that "Temporarily Uninstalled" comment lines of a log text
// stand for, in text order.
InstallationList temporarily_uninstalled_in(std::string_view text);
// Replaces the log's list with the entries of the log at `path` (then the
// entries of its "Temporarily Uninstalled" comments); a missing,
// unreadable or malformed log gives an empty list after the message
// "[log] failure" (and keeps the text of a damaged one for the next write).
void read_install_log(Disk& disk, InstallLog& log, const std::string& path = install_log_name);

}  // namespace ulvas
