#include "dialogue/d_emit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <vector>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/var.h"
#include "game/tlk_layout.h"

namespace ulvas {

using namespace std::string_view_literals;

namespace {

void to_console_only(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void append_int(std::string& out, int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // By length: the iterator-pair append goes through the general replace.
  out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

// The text normalisation for D: variables substituted, then whitespace
// after ")" reduced to one newline.
void append_normalised_d_text(std::string& out, std::string_view text,
                              const Variables* variables) {
  if (!variables) {
    append_normalised_parens(out, text, "\n");
    return;
  }
  append_normalised_parens(out, variables->substitute(text), "\n");
}

constexpr std::string_view kWeightWarning =
    "//////////////////////////////////////////////////\n"
    "// WARNING: this file contains non-trivial WEIGHTs\n"
    "//////////////////////////////////////////////////\n";

// Finds, for a state, the later triggered states with a smaller weight, in
// increasing state order, in time proportional to the answer (times log n):
// a segment tree of minimum weights prunes every range with none smaller.
class LaterSmallerWeights {
 public:
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

  explicit LaterSmallerWeights(const std::vector<int64_t>& weights)
      : size_(weights.size()), tree_(2 * std::max<size_t>(1, weights.size()), kNone) {
    if (size_ > 0) build(1, 0, size_, weights);
  }

  // Appends to `out` every position p >= from whose weight is below w.
  void collect(size_t from, int64_t w, std::vector<int32_t>& out) const {
    if (from < size_) collect(1, 0, size_, from, w, out);
  }

 private:
  // A tree over [lo, hi) stored in preorder; node n has children n+1 and
  // n + 2*(mid-lo), which keeps it within 2n entries.
  void build(size_t node, size_t lo, size_t hi, const std::vector<int64_t>& weights) {
    if (hi - lo == 1) {
      tree_[node - 1] = weights[lo];
      return;
    }
    size_t mid = lo + (hi - lo) / 2;
    size_t left = node + 1, right = node + 2 * (mid - lo);
    build(left, lo, mid, weights);
    build(right, mid, hi, weights);
    tree_[node - 1] = std::min(tree_[left - 1], tree_[right - 1]);
  }

  void collect(size_t node, size_t lo, size_t hi, size_t from, int64_t w,
               std::vector<int32_t>& out) const {
    if (hi <= from || tree_[node - 1] >= w) return;
    if (hi - lo == 1) {
      out.push_back(static_cast<int32_t>(lo));
      return;
    }
    size_t mid = lo + (hi - lo) / 2;
    collect(node + 1, lo, mid, from, w, out);
    collect(node + 2 * (mid - lo), mid, hi, from, w, out);
  }

  size_t size_;
  std::vector<int64_t> tree_;
};

class Emitter {
 public:
  Emitter(DecompileRun& run, const Dialogue& dialogue, const StringTable& male,
          const std::optional<StringTable>& female, TextSink* tra_out)
      : run_(run),
        dialogue_(dialogue),
        upper_name_(latin1_upper(dialogue.name)),
        male_(male),
        female_(female),
        tra_out_(tra_out),
        settings_(run.settings) {
    int64_t running_max = 0;
    for (const DialogueState& state : dialogue.states) {
      if (!state.weight) continue;
      if (*state.weight < running_max) {
        non_trivial_ = true;
      } else {
        running_max = *state.weight;
      }
    }
    if (non_trivial_ && settings_.comments) {
      std::vector<int64_t> weights;
      weights.reserve(dialogue.states.size());
      for (const DialogueState& state : dialogue.states) {
        weights.push_back(!state.trigger.empty() && state.weight ? *state.weight
                                                                 : LaterSmallerWeights::kNone);
      }
      later_.emplace(weights);
    }
  }

  bool non_trivial_weights() const { return non_trivial_; }

  // Starts reading, ahead of their use, the string table entries that
  // state i shows: the entry records when `records`, else their texts
  // (whose places are in the records, so these come a state later). The
  // tables are file images of megabytes read in no order, and each text
  // otherwise waits for two reads from memory, one after the other.
  void prefetch(int32_t i, bool records) const {
    if (i < 0 || static_cast<size_t>(i) >= dialogue_.states.size()) return;
    const DialogueState& state = dialogue_.states[static_cast<size_t>(i)];
    prefetch(state.say, records);
    for (const Transition& t : state.transitions) {
      if (t.reply) prefetch(*t.reply, records);
      if (t.journal) prefetch(*t.journal, records);
    }
  }

  // Writes state i to `out`. New TRA lines go to the TRA output as soon as
  // the state is done, or when it fails, so that nothing numbered is lost.
  void emit_state(int32_t i, TextSink& out) {
    // Straight into a sink that collects a string; else built apart.
    std::string* collected = out.collected();
    std::string& text = collected ? *collected : state_text_;
    if (!collected) text.clear();
    try {
      write_state(i, text);
    } catch (const std::exception& error) {
      if (!collected) out.write(text);
      flush_tra();
      to_console_only(format("ERROR: problem emitting state %d: %s\n", i, failure_text_of(error)));
      throw;
    }
    if (!collected) out.write(text);
    flush_tra();
  }

 private:
  void write_state(int32_t i, std::string& out) {
    const DialogueState& state = dialogue_.states.at(static_cast<size_t>(i));
    out += "\nIF "sv;
    if (non_trivial_ && !state.trigger.empty() && state.weight) {
      out += "WEIGHT #"sv;
      append_int(out, *state.weight);
      out += ' ';
      if (settings_.comments) {
        later_after_.clear();
        later_->collect(static_cast<size_t>(i) + 1, *state.weight, later_after_);
        if (!later_after_.empty()) {
          out += "/* Triggers after states #:"sv;
          for (int32_t j : later_after_) {
            out += ' ';
            append_int(out, j);
          }
          out += " even though they appear after this state */\n"sv;
        }
      }
    }
    out += '~';
    append_normalised_d_text(out, state.trigger, settings_.variables);
    out += "~ THEN BEGIN "sv;
    append_int(out, i);
    if (settings_.comments && settings_.from_comments) {
      out += " // from:"sv;
      run_.sources.for_each_recent(upper_name_, i, [&](const FromEntry& source) {
        out += ' ';
        if (source.dialogue != dialogue_.name) {
          out += source.dialogue;
          out += ':';
        }
        append_int(out, source.state);
        out += '.';
        append_int(out, source.transition);
      });
    }
    out += "\n  SAY "sv;
    append_text_expression(out, state.say);
    out += '\n';
    for (size_t k = 0; k < state.transitions.size(); ++k) {
      reporting_failure([&] {
                          // A failing transition leaves no half line.
                          const size_t line_start = out.size();
                          try {
                            write_transition(state.transitions[k], out);
                          } catch (...) {
                            out.resize(line_start);
                            throw;
                          }
                        },
                        [&](const std::string& failure) {
                          to_console_only(
                              format("ERROR: problem emitting trans %d: %s\n", k, failure));
                        });
    }
    out += "END\n"sv;
  }

  void write_transition(const Transition& t, std::string& out) {
    out += "  IF ~"sv;
    if (t.trigger) append_normalised_d_text(out, *t.trigger, settings_.variables);
    out += "~ THEN"sv;
    if (t.reply) {
      out += " REPLY "sv;
      append_text_expression(out, *t.reply);
    }
    if (t.action) {
      out += " DO ~"sv;
      append_normalised_d_text(out, *t.action, settings_.variables);
      out += '~';
    }
    if (t.journal) {
      out += " JOURNAL "sv;
      append_text_expression(out, *t.journal);
    }
    if (t.flags != 0) {
      out += " FLAGS "sv;
      append_int(out, t.flags);
    }
    if (std::holds_alternative<Exit>(t.target)) {
      out += " EXIT\n"sv;
      return;
    }
    if (const auto* target = std::get_if<Absolute>(&t.target)) {
      if (target->dialogue == dialogue_.name) {
        out += " GOTO "sv;
      } else {
        out += " EXTERN ~"sv;
        out += target->dialogue;
        out += "~ "sv;
      }
      append_int(out, target->state);
      out += '\n';
      return;
    }
    if (symbolic_target(t.target)) fail("emit_d : symbolic next");
    fail("emit_d : unresolved COPY_TRANS");
  }

  void append_text_expression(std::string& out, const Lse& text) {
    if (std::holds_alternative<Literal>(text)) fail("emit_d:ts: lse");
    if (std::holds_alternative<TransRef>(text)) fail("emit_d:ts: ts");
    const int32_t n = std::get<StringRef>(text).index;
    // The display forms are written straight from the tables: a dialogue
    // shows hundreds of texts, and building each form first would copy
    // every text twice.
    const std::optional<StringEntryView> male = entry_of(male_, n);
    std::optional<StringEntryView> female;
    bool both = false;
    if (female_) {
      female = entry_of(*female_, n);
      // Two invalid references show the same form; otherwise the forms
      // differ when one is invalid or the texts or sounds differ.
      both = male.has_value() != female.has_value() ||
             (male && (male->text != female->text || male->sound != female->sound));
    }
    auto append_shown = [&](std::string& to) {
      append_form(to, male_, male, n);
      if (both) {
        to += ' ';
        append_form(to, *female_, female, n);
      }
    };
    if (!tra_out_) {
      if (settings_.text_instead_of_numbers) {
        append_shown(out);
        if (settings_.comments) {
          out += " /* #"sv;
          append_int(out, n);
          out += " */"sv;
        }
      } else {
        out += '#';
        append_int(out, n);
        if (settings_.comments) {
          out += " /* "sv;
          append_shown(out);
          out += " */"sv;
        }
      }
      return;
    }
    // Coupled TRA output numbers texts by their male form.
    std::string& m = male_form_;
    m.clear();
    append_form(m, male_, male, n);
    TranslationNumbering& numbering = run_.numbering;
    auto [it, is_new] = numbering.numbers.try_emplace(m, 0);
    if (is_new) {
      it->second = ++numbering.counter;
      pending_tra_ += format("@%-3d = ", it->second);
      if (settings_.numbers_in_tra) pending_tra_ += format("#%d /* ", n);
      append_shown(pending_tra_);
      if (settings_.numbers_in_tra) pending_tra_ += " */";
      pending_tra_ += '\n';
    }
    out += '@';
    append_int(out, it->second);
    if (settings_.comments) {
      out += " /* "sv;
      out += m;
      out += " #"sv;
      append_int(out, n);
      out += " */"sv;
    }
  }

  void prefetch(const Lse& text, bool records) const {
    const auto* ref = std::get_if<StringRef>(&text);
    if (!ref || ref->index < 0) return;
    const size_t n = static_cast<size_t>(ref->index);
    prefetch_entry(male_, n, records);
    if (female_) prefetch_entry(*female_, n, records);
  }

  static void prefetch_entry(const StringTable& table, size_t n, bool records) {
    namespace layout = tlk_layout;
    const std::string_view image = table.image_bytes();
    if (records) {
      const size_t at = static_cast<size_t>(layout::kHeaderSize + layout::kEntrySize * static_cast<int64_t>(n));
      if (n < table.size() && at + layout::kEntrySize <= image.size()) {
        __builtin_prefetch(image.data() + at);
        __builtin_prefetch(image.data() + at + layout::kEntrySize - 1);
      }
      return;
    }
    if (n >= table.size()) return;
    if (const std::optional<size_t> start = table.image_text_offset(n)) {
      // The first lines of the text: most texts are a sentence or two.
      __builtin_prefetch(image.data() + *start);
      if (*start + 64 < image.size()) __builtin_prefetch(image.data() + *start + 64);
    }
  }

  static std::optional<StringEntryView> entry_of(const StringTable& table, int32_t n) {
    if (n < 0 || static_cast<size_t>(n) >= table.size()) return std::nullopt;
    return table[static_cast<size_t>(n)];
  }

  // The display form of entry n of `table`, read as `entry`.
  static void append_form(std::string& out, const StringTable& table,
                          const std::optional<StringEntryView>& entry, int32_t n) {
    if (entry) {
      append_display_form(out, *entry);
    } else {
      append_display_form(out, table, n);
    }
  }

  void flush_tra() {
    if (tra_out_ && !pending_tra_.empty()) tra_out_->write(pending_tra_);
    pending_tra_.clear();
  }

  DecompileRun& run_;
  const Dialogue& dialogue_;
  std::string upper_name_;
  const StringTable& male_;
  const std::optional<StringTable>& female_;
  TextSink* tra_out_;
  const EmitSettings& settings_;
  bool non_trivial_ = false;
  std::optional<LaterSmallerWeights> later_;
  std::vector<int32_t> later_after_;
  std::string pending_tra_;
  std::string male_form_;
  // The text of the state being written, kept for its capacity.
  std::string state_text_;
};

}  // namespace

void StdioSink::write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    throw Failure::sys_error("write failed");
  }
}

void StdioSink::close() { std::fflush(stream_); }

void emit_d(DecompileRun& run, const Dialogue& dialogue, std::string_view d_file_name,
            const StringTable& male, const std::optional<StringTable>& female, TextSink& d_out,
            TextSink* tra_out, std::optional<int32_t> state_number) {
  time_step("emit D", [&] {
    const EmitSettings& settings = run.settings;
    if (tra_out && settings.comments) {
      tra_out->write(format("// %s translation file\n", dialogue.name));
    }
    Emitter emitter(run, dialogue, male, female, tra_out);
    if (!state_number) {
      if (dialogue.flags == 0) {
        d_out.write(format("BEGIN ~%s~\n", dialogue.name));
      } else if (settings.comments) {
        d_out.write(format("BEGIN ~%s~ %d // non-zero flags may indicate non-pausing dialogue\n",
                           dialogue.name, dialogue.flags));
      } else {
        d_out.write(format("BEGIN ~%s~ %d\n", dialogue.name, dialogue.flags));
      }
      if (settings.comments && emitter.non_trivial_weights()) d_out.write(kWeightWarning);
      emitter.prefetch(0, true);
      emitter.prefetch(1, true);
      emitter.prefetch(0, false);
      for (size_t i = 0; i < dialogue.states.size(); ++i) {
        emitter.prefetch(static_cast<int32_t>(i) + 2, true);
        emitter.prefetch(static_cast<int32_t>(i) + 1, false);
        emitter.emit_state(static_cast<int32_t>(i), d_out);
      }
      to_log_or_console("[%s] created from [%s.DLG]\n", d_file_name, dialogue.name);
      d_out.close();
    } else {
      emitter.emit_state(*state_number, d_out);
    }
    if (tra_out) tra_out->close();
  });
}

void emit_changed_states(DecompileRun& run, TextSink& out, const Dialogue& old_dialogue,
                         const Dialogue& new_dialogue, const StringTable& male,
                         const std::optional<StringTable>& female) {
  if (old_dialogue.states.size() != new_dialogue.states.size()) {
    fail("different number of states");
  }
  out.write(format("REPLACE ~%s~\n\n", old_dialogue.name));
  // One emitter for all changed states: the weight check is made once.
  std::optional<Emitter> emitter;
  for (size_t i = 0; i < new_dialogue.states.size(); ++i) {
    if (old_dialogue.states[i] == new_dialogue.states[i]) continue;
    if (!emitter) emitter.emplace(run, new_dialogue, male, female, nullptr);
    time_step("emit D", [&] { emitter->emit_state(static_cast<int32_t>(i), out); });
  }
  out.write("\nEND\n");
}

}  // namespace ulvas
