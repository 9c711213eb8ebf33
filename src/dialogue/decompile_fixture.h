// The compiler fixture with the D that a compiled dialogue decompiles to:
// the tests of the newer D forms read their results as D.
#pragma once

#include <string>

#include "dialogue/compile_fixture.h"
#include "dialogue/d_emit.h"
#include "dialogue/emit_settings.h"

namespace ulvas {

class DecompileTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    emit_settings() = EmitSettings();
    emit_settings().comments = false;
    emit_settings().from_comments = false;
    emit_settings().text_instead_of_numbers = true;
  }
  void TearDown() override {
    emit_settings() = EmitSettings();
    CompileTest::TearDown();
  }

  // The processed dialogue saved and loaded as the game would, then
  // written as D with its texts; the new strings of the run are added to
  // the string table first.
  std::string decompiled(const std::string& name, size_t from_state = 0) {
    ::testing::internal::CaptureStdout();
    if (strings_to_add().size() > strings_to_add().committed()) {
      std::vector<StringsToAdd::Entry> fresh(
          strings_to_add().entries().begin() +
              static_cast<std::ptrdiff_t>(strings_to_add().committed()),
          strings_to_add().entries().end());
      append_strings(context_, fresh);
      strings_to_add().set_committed(strings_to_add().size());
    }
    Dialogue copy = processed(name);
    Dialogue d = load_dialogue(name, marshal_dialogue(copy));
    std::string text;
    for (size_t i = from_state; i < d.states.size(); ++i) {
      StringSink sink;
      emit_d(d, name + ".D", context_.male_table, context_.female_table, sink, nullptr,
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
};

}  // namespace ulvas
