// D text output of a dialogue, optionally with a coupled TRA file, and the
// REPLACE block of the states that differ between two versions of one
// dialogue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/arch.h"
#include "dialogue/dlg.h"
#include "dialogue/emit_settings.h"
#include "game/tlk.h"

namespace ulvas {

// Where emitted text goes: a file, a string, or anything else a caller
// wraps (the comparison tools write to their text output).
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view text) = 0;
  virtual void close() = 0;
  // The string the sink collects its text in, when it does: a writer may
  // append to it directly rather than build pieces and write() them.
  virtual std::string* collected() { return nullptr; }
};

// Writes to an open File; close() closes it.
class FileSink final : public TextSink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  void write(std::string_view text) override { file_.write(text); }
  void close() override { file_.close(); }

 private:
  File& file_;
};

// Writes to a stream the caller owns (standard output, say); close() only
// flushes it.
class StdioSink final : public TextSink {
 public:
  explicit StdioSink(std::FILE* stream) : stream_(stream) {}
  void write(std::string_view text) override;
  void close() override;

 private:
  std::FILE* stream_;
};

// Collects the text; close() only records that it happened.
class StringSink final : public TextSink {
 public:
  void write(std::string_view text) override { text_ += text; }
  void close() override { closed_ = true; }
  std::string* collected() override { return &text_; }
  const std::string& text() const { return text_; }
  bool closed() const { return closed_; }

 private:
  std::string text_;
  bool closed_ = false;
};

// The run-wide numbering of texts in coupled TRA output: a display form
// keeps the number it was first given, across every dialogue of the run.
struct TranslationNumbering {
  int32_t counter = 0;
  std::unordered_map<std::string, int32_t> numbers;
};

// What the D output of one run keeps from one dialogue to the next: the
// comment switches, the "// from:" index that loading DLG files fills, and
// the numbering of coupled TRA output.
struct DecompileRun {
  EmitSettings settings;
  FromIndex sources;
  TranslationNumbering numbering;

  // The index load_dialogue records into: none while from comments are off.
  FromIndex* sources_to_record() { return settings.from_comments ? &sources : nullptr; }
};

// Writes the D text of `dialogue` to `d_out` (and every new text to
// `tra_out`, when given), under the settings of `run`. Without a
// state number: the whole dialogue, the "created from" message, and d_out
// is closed. With one: only that state's block. tra_out is closed in both
// cases. Timed as "emit D". A failure leaves what was written so far.
void emit_d(DecompileRun& run, const Dialogue& dialogue, std::string_view d_file_name,
            const StringTable& male, const std::optional<StringTable>& female, TextSink& d_out,
            TextSink* tra_out,
            std::optional<int32_t> state_number = std::nullopt);

// "REPLACE ~OLD~", then each state of `new_dialogue` that differs from the
// state of the same number in `old_dialogue`, then "END". Fails with
// "different number of states" when the numbers of states differ.
void emit_changed_states(DecompileRun& run, TextSink& out, const Dialogue& old_dialogue,
                         const Dialogue& new_dialogue, const StringTable& male,
                         const std::optional<StringTable>& female);

}  // namespace ulvas
