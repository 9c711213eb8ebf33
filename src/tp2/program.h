// A file of the newer TP2 language as the installer runs it. The install
// driver sees its header and components through the Tp2File made from it
// (backup, author, languages, each component's name and number), and runs
// it through a Runner: one per run of the file, holding its variables and
// functions from component to component.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogue/lse.h"
#include "script/tp2_tree.h"
#include "tp2/host.h"

namespace ulvas::tp2 {

// The facts of a run that the always-set variables hold.
struct RunFacts {
  std::string tp2_path;       // as written in the log
  std::string language_dir;   // the chosen language's directory word
  std::string backup_dir;
  bool interactive = true;
  std::vector<std::string> game;  // the names GAME_IS answers to
};

// What the driver shows of one component.
struct ComponentHeader {
  int32_t number = 0;          // DESIGNATED, else its position
  Lse name;
  std::string label;
  std::optional<Lse> group;         // GROUP title
  std::optional<Lse> subcomponent;  // SUBCOMPONENT title
  bool forced_subcomponent = false;
  bool install_by_default = false;
  bool no_log_record = false;
  std::optional<Lse> deprecated;
};

class Program : public Tp2Program {
 public:
  virtual const std::vector<ComponentHeader>& headers() const = 0;
  // VERSION's text (empty without one).
  virtual const std::string& version() const = 0;
};

class Runner {
 public:
  virtual ~Runner() = default;
  // Why component `index` is not offered (the text its failed predicate
  // gives), or none when it may be.
  virtual std::optional<std::string> refusal(size_t index) = 0;
  // Installs component `index`: the ALWAYS actions, then its own. A
  // failure passes on (the driver rolls the component back). True when a
  // WARN ran (the component is installed with warnings).
  virtual bool install(size_t index) = 0;
  // The first file of README that exists (its names substituted), if any.
  virtual std::optional<std::string> readme() = 0;
};

// A runner for `program`, working on the game through `host`.
std::unique_ptr<Runner> make_runner(const Program& program, InstallHost& host, RunFacts facts);

}  // namespace ulvas::tp2
