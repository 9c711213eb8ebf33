// The fixture of the D compiler's tests: a game whose dialogues are loose
// DLG files in a temporary search directory, ten existing strings, and D
// sources compiled with the messages captured.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"
#include "dcompile/dc.h"
#include "dcompile/translation.h"
#include "script/dparser.h"
#include "support/game_builder.h"

namespace ulvas {

inline Transition reply_transition(int32_t reply, std::optional<std::string> trigger = std::nullopt) {
  Transition t;
  t.reply = StringRef{reply};
  t.trigger = std::move(trigger);
  t.target = Exit{};
  return t;
}

// A dialogue as the game has it: state i says #i and has `counts[i]`
// transitions whose replies are #(100 i + j).
inline Dialogue game_dialogue(const std::string& name, const std::vector<int>& counts) {
  Dialogue d;
  d.name = name;
  for (size_t i = 0; i < counts.size(); ++i) {
    DialogueState s;
    s.say = StringRef{static_cast<int32_t>(i)};
    s.label = std::to_string(i);
    for (int j = 0; j < counts[i]; ++j) {
      s.transitions.push_back(reply_transition(static_cast<int32_t>(100 * i + j)));
    }
    d.states.push_back(std::move(s));
  }
  return d;
}

inline std::vector<int32_t> replies(const DialogueState& s) {
  std::vector<int32_t> out;
  for (const Transition& t : s.transitions) {
    out.push_back(t.reply ? std::get<StringRef>(*t.reply).index : -1);
  }
  return out;
}

class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.settings.search_dirs = {dir_.path()};
    context_.game_dir = dir_.path();
    for (int i = 0; i < 10; ++i) {
      StringEntry e;
      e.text = "existing " + std::to_string(i);
      context_.male_table.push_back(e);
    }
    compiler_.translations.strings().set_next_number(
        static_cast<int32_t>(context_.male_table.size()));
  }

  // Puts a dialogue into the game as a loose DLG file.
  void add_game_dialogue(Dialogue d) {
    std::string bytes = marshal_dialogue(d);
    ::ulvas::testing::write_file_in(dir_.path(), d.name + ".DLG", bytes);
  }

  // Parses the D texts (each as one file) into one list and processes it;
  // returns what was printed.
  std::string compile(const std::vector<std::string>& sources) {
    std::vector<DAction> actions;
    ::testing::internal::CaptureStdout();
    try {
      for (const std::string& source : sources) {
        ParseHooks hooks;
        hooks.chain_labels = &compiler_.chain_labels;
        for (DAction& a : parse_d_text("test.d", source, hooks)) actions.push_back(std::move(a));
      }
      process_actions(compiler_, context_, actions);
    } catch (...) {
      output_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
    output_ = ::testing::internal::GetCapturedStdout();
    return output_;
  }
  std::string compile(const std::string& source) { return compile(std::vector{source}); }

  // Compiles and expects a failure with the given message; returns what was
  // printed.
  std::string compile_failing(const std::string& source, const std::string& message) {
    try {
      compile(source);
      ADD_FAILURE() << "no failure; output:\n" << output_;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message(), message) << failure.text() << "\n" << output_;
    }
    return output_;
  }

  const Dialogue& processed(const std::string& name) {
    const Dialogue* d = compiler_.processed.find(name);
    if (!d) throw std::runtime_error("not processed: " + name);
    return *d;
  }

  ::ulvas::testing::TempDir dir_;
  GameContext context_;
  DCompiler compiler_;
  std::string output_;
};

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace ulvas
