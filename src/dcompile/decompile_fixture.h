// The compiler fixture with the D that a compiled dialogue decompiles to:
// the tests of the newer D forms read their results as D.
#pragma once

#include <string>

#include "dcompile/compile_fixture.h"
#include "dcompile/d_files.h"
#include "dialogue/d_emit.h"

namespace ulvas {

class DecompileTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    decompile_.settings.comments = false;
    decompile_.settings.from_comments = false;
    decompile_.settings.text_instead_of_numbers = true;
  }

  // A fresh compiler and game, as SetUp left them, for the next case of a
  // table of cases.
  void start_again() {
    compiler_ = DCompiler();
    context_ = GameContext();
    decompile_ = DecompileRun();
    SetUp();
  }

  // The processed dialogue saved and loaded as the game would, then
  // written as D with its texts; the new strings of the run are added to
  // the string table first.
  std::string decompiled(const std::string& name, size_t from_state = 0) {
    ::testing::internal::CaptureStdout();
    commit_new_strings(compiler_.translations.strings(), context_);
    Dialogue copy = processed(name);
    Dialogue d = load_dialogue(name, marshal_dialogue(copy));
    std::string text;
    for (size_t i = from_state; i < d.states.size(); ++i) {
      StringSink sink;
      emit_d(decompile_, d, name + ".D", context_.male_table, context_.female_table, sink, nullptr,
             static_cast<int32_t>(i));
      text += sink.text();
    }
    ::testing::internal::GetCapturedStdout();
    return text;
  }

  // Compiles the source and gives the D of one dialogue's states from
  // `from_state` on.
  std::string compiled(const std::string& source, const std::string& name,
                       size_t from_state = 0) {
    compile(source);
    return decompiled(name, from_state);
  }

  DecompileRun decompile_;
};

}  // namespace ulvas
