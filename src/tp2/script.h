// A lowered file of the newer TP2 language (see ir.h): its ALWAYS actions,
// its components with their flags and predicates, and the inline files it
// holds. The installer runs it through make_runner (program.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tp2/ir.h"
#include "tp2/program.h"

namespace ulvas::tp2::ir {

struct ScriptComponent {
  std::vector<Predicate> predicates;
  std::optional<Expr> group_condition;
  std::optional<Expr> subcomponent_condition;
  Block actions;
};

// The inline files of a run (name as written -> contents).
using InlineFiles = std::unordered_map<std::string, std::string>;

// Lowers an included file (TPA, TPH or TPP) into statements: `patches` for
// PATCH_INCLUDE. Its inline files are added to `inline_files`. Fails with the
// parse report of the front end.
using LibraryLoader = std::function<Block(const std::string& path, const std::string& text,
                                          bool patches, InlineFiles& inline_files)>;

class Script final : public Program {
 public:
  const std::vector<ComponentHeader>& headers() const override { return headers_; }
  const std::string& version() const override { return version_; }

  std::string path;  // the TP2 file as given
  std::string version_;
  std::vector<Text> readmes;
  Block always;
  std::vector<ComponentHeader> headers_;
  std::vector<ScriptComponent> components;
  InlineFiles inline_files;
  LibraryLoader load_library;
};

}  // namespace ulvas::tp2::ir
