#include "install/tp_log.h"

#include <cstdio>
#include <optional>

#include "base/arch.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "script/tp2_parser.h"
#include "script/tp2_tree.h"

namespace ulvas {
namespace {

void keep_damaged_log(Disk& disk, std::optional<std::string>& damaged, const std::string& path) {
  if (!damaged) return;
  std::string kept = path + ".damaged";
  for (int n = 2; size_of_file(disk, kept) > 0; ++n) kept = path + ".damaged." + std::to_string(n);
  File copy = disk.open_file(kept, "wb");
  copy.write(*damaged);
  copy.close();
  to_console_and_log("WARNING: [%s] could not be read; its old contents are kept in [%s]\n", path,
                     kept);
  damaged.reset();
}

// The comment of a log written while a run was under way for a component
// that run had taken out only to put it back.
constexpr const char* kTemporaryComment = "// Temporarily Uninstalled: ";

// Calls `each` with every line of a log text, without its line end.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
  }
}

// The match is exact, including letter case, and the language plays no part. The same component
// installed in another language is therefore the same component.
bool same_component(const InstalledComponent& entry, std::string_view tp2_file, int component) {
  return entry.component == component && entry.tp2_file == tp2_file;
}

}  // namespace

const char* component_state_name(ComponentState state) {
  switch (state) {
    case ComponentState::Installed:
      return "Installed";
    case ComponentState::Temporarily_Uninstalled:
      return "Temporarily_Uninstalled";
    case ComponentState::Permanently_Uninstalled:
      return "Permanently_Uninstalled";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "Installed";
}

bool is_installed(const InstallationList& list, std::string_view tp2_file, int component) {
  for (const InstalledComponent& entry : list) {
    // A match that was permanently removed does not end the search, because the component may have
    // been installed again further down the list.
    if (same_component(entry, tp2_file, component) &&
        entry.state != ComponentState::Permanently_Uninstalled) {
      return true;
    }
  }
  return false;
}

bool is_temporarily_uninstalled(const InstallationList& list, std::string_view tp2_file,
                                int component) {
  for (const InstalledComponent& entry : list) {
    if (same_component(entry, tp2_file, component) &&
        entry.state == ComponentState::Temporarily_Uninstalled) {
      return true;
    }
  }
  return false;
}

void make_permanent(InstallationList& list, std::string_view tp2_file, int component) {
  for (InstalledComponent& entry : list) {
    if (same_component(entry, tp2_file, component) &&
        entry.state == ComponentState::Temporarily_Uninstalled) {
      entry.state = ComponentState::Permanently_Uninstalled;
      // Stops at the first match; a second temporary entry for the same component keeps its state.
      return;
    }
  }
}

void append_installed(InstallationList& list, std::string_view tp2_file, int language,
                      int component) {
  list.push_back(
      {std::string(tp2_file), language, component, ComponentState::Installed});
}

void report_installation_list(const InstallationList& list) {
  for (const InstalledComponent& entry : list) {
    to_log_or_console("%s %d %d %s\n", entry.tp2_file, entry.language, entry.component,
                      component_state_name(entry.state));
  }
}

std::string install_log_text(const InstallationList& list, bool keep_temporary) {
  std::string text =
      "// Log of Currently Installed Ulvas Mods\n"
      "// The top of the file is the 'oldest' mod\n"
      "// ~TP2_File~ #language_number #component_number\n";
  for (const InstalledComponent& entry : list) {
    switch (entry.state) {
      case ComponentState::Installed:
        // Text in tildes cannot hold a tilde, so a name with one (a short
        // name such as MYMOD~1.TP2) goes in double quotes; written in
        // tildes it would make the whole log unreadable on the next run.
        if (entry.tp2_file.find('~') != std::string::npos &&
            entry.tp2_file.find('"') == std::string::npos) {
          text += format("\"%s\" #%d #%d", entry.tp2_file, entry.language, entry.component);
        } else {
          text += format("~%s~ #%d #%d", entry.tp2_file, entry.language, entry.component);
        }
        if (!entry.comment.empty()) text += " // " + entry.comment;
        text += '\n';
        break;
      case ComponentState::Permanently_Uninstalled:
        text += format("// Recently Uninstalled: ~%s~ #%d #%d\n", entry.tp2_file, entry.language,
                       entry.component);
        break;
      case ComponentState::Temporarily_Uninstalled:
        if (keep_temporary) {
          text += format("%s~%s~ #%d #%d\n", kTemporaryComment, entry.tp2_file, entry.language,
                         entry.component);
          break;
        }
        to_console_and_log(
            "Internal Error: saving a log with temporarily uninstalled module [%s] %d %d\n",
            entry.tp2_file, entry.language, entry.component);
        break;
    }
  }
  return text;
}

void write_install_log(Disk& disk, InstallLog& log, const std::string& path, bool keep_temporary) {
  std::string text = install_log_text(log.list, keep_temporary);
  keep_damaged_log(disk, log.damaged_text, path);
  // The old log stays until the new one is complete: a write that fails
  // part way must not forget the installed mods.
  write_file_durably(disk, path, text, false);
}

InstallationList temporarily_uninstalled_in(std::string_view text) {
  InstallationList list;
  const std::string_view prefix = kTemporaryComment;
  for_each_line(text, [&](std::string_view line) {
    if (line.substr(0, prefix.size()) != prefix) return;
    line.remove_prefix(prefix.size());
    size_t close = line.find('~', 1);
    if (line.empty() || line[0] != '~' || close == std::string_view::npos) return;
    std::string file(line.substr(1, close - 1));
    int language = 0;
    int component = 0;
    std::string rest(line.substr(close + 1));
    if (std::sscanf(rest.c_str(), " #%d #%d", &language, &component) != 2) return;
    list.push_back({file, language, component, ComponentState::Temporarily_Uninstalled});
  });
  return list;
}

namespace {

// The comments this system writes after entries ("~file~ #L #C // comment",
// or the file in double quotes), in text order: only lines exactly of that
// form count, so that a comment written by hand is forgotten as before. A
// comment holds no line end, so one line holds at most one.
InstallationList entry_comments_in(std::string_view text) {
  InstallationList found;
  for_each_line(text, [&](std::string_view line) {
    if (line.empty() || (line[0] != '~' && line[0] != '"')) return;
    size_t close = line.find(line[0], 1);
    if (close == std::string_view::npos) return;
    size_t slashes = line.find(" // ", close);
    if (slashes == std::string_view::npos) return;
    int language = 0;
    int component = 0;
    std::string numbers(line.substr(close + 1, slashes - close - 1));
    if (std::sscanf(numbers.c_str(), " #%d #%d", &language, &component) != 2 ||
        numbers != format(" #%d #%d", language, component)) {
      return;
    }
    found.push_back({std::string(line.substr(1, close - 1)), language, component,
                     ComponentState::Installed, std::string(line.substr(slashes + 4))});
  });
  return found;
}

}  // namespace

InstallationList installation_list_of(const std::vector<LogEntry>& entries) {
  InstallationList list;
  list.reserve(entries.size());
  for (const LogEntry& entry : entries) {
    // The log stores no state for its entries: being listed means Installed.
    list.push_back({entry.tp2_file, entry.language, entry.component, ComponentState::Installed});
  }
  return list;
}

void read_install_log(Disk& disk, InstallLog& log, const std::string& path) {
  log.damaged_text.reset();
  log.damaged_reason.reset();
  try {
    std::string text = disk.read_text(path);
    std::vector<LogEntry> entries =
        time_step("parsing .log files", [&] { return parse_log_text(path, text); });
    to_log_or_console("[%s] parsed\n", path);
    log.list = installation_list_of(entries);
    // Each comment goes back to the first entry it was written for.
    InstallationList comments = entry_comments_in(text);
    size_t next = 0;
    for (InstalledComponent& entry : log.list) {
      if (next < comments.size() && comments[next].tp2_file == entry.tp2_file &&
          comments[next].language == entry.language && comments[next].component == entry.component) {
        entry.comment = std::move(comments[next++].comment);
      }
    }
    for (InstalledComponent& entry : temporarily_uninstalled_in(text)) {
      log.list.push_back(std::move(entry));
    }
  } catch (const std::exception& error) {
    to_log_or_console("[%s] %s\n", path, failure_text_of(error));
    log.list.clear();
    if (size_of_file(disk, path) > 0) {
      log.damaged_reason = failure_text_of(error);
      try {
        log.damaged_text = disk.read_text(path);
      } catch (const std::exception&) {
        // Unreadable as well: the write that follows cannot lose more.
      }
    }
  }
}

}  // namespace ulvas
