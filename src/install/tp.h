// The install driver: runs one parsed TP2 file against the game. It lets
// the user choose a language, offers every component in order, installs,
// skips, removes or re-installs each according to the answer, rolls a
// failed component back, re-installs the components that had to be taken
// out temporarily, and writes the installation log.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "install/tp_context.h"

namespace ulvas {

struct GameContext;
struct Tp2File;

// The end of the console input at a question of the installer: the run
// fails, since what the user meant for the rest is not known.
class UnansweredQuestion : public Failure {
 public:
  explicit UnansweredQuestion(std::string text);
};
// At the language question: no language can be chosen, so the run ends
// before anything is installed.
class UnansweredLanguageQuestion : public UnansweredQuestion {
 public:
  explicit UnansweredLanguageQuestion(const std::string& tp2_name);
};
// At a component's question: that component and the ones after it are
// skipped, the components taken out are put back and the log is written,
// and then the run ends with this failure.
class UnansweredComponentQuestion : public UnansweredQuestion {
 public:
  UnansweredComponentQuestion(const std::string& tp2_name, int component,
                              const std::string& name);
};

// Runs one TP2 file with the automatic answers of `flags` (--yes,
// --uninstall): `tp2_name` is the name under which its components are
// recorded in the installation log. The installer's list must have been
// read (read_install_log) before; the installer's record, log and summary
// are updated as components are handled. Returns when every component has been
// handled and the log has been written. Failures of single components are
// reported and do not end the run; a failure while a component's name is
// resolved or its question is asked, a --language the file has no
// language for, the end of the console input at a question (an
// UnansweredQuestion; at a component's question only once the log is
// written), and a failure writing the log pass on.
// The result counts the components that ended in a failure.
InstallOutcome run_tp2_file(GameContext& game, Installer& installer, const TpCallbacks& callbacks,
                            const InstallFlags& flags, const std::string& tp2_name,
                            const Tp2File& tp2);

// One TP2 input of the run: nothing when the file is missing or empty;
// otherwise it is parsed with `callbacks.parse_tp2_file` and run. A failure
// of either prints "ERROR: problem parsing TP file [path]: failure" and
// passes on (it ends the run); an unanswered language question passes on
// without that message, its own text being the whole story.
InstallOutcome run_tp2_input(GameContext& game, Installer& installer,
                             const TpCallbacks& callbacks, const InstallFlags& flags,
                             const std::string& path);

// The installer's operations on the run's D compiler: TRA and D files are
// loaded into `compiler`, its dialogues saved with the recorder given, and
// TP2 files parsed with `parse_tp2_file`.
TpCallbacks compiler_callbacks(DCompiler& compiler,
                               std::function<Tp2File(const std::string& path)> parse_tp2_file);

}  // namespace ulvas
