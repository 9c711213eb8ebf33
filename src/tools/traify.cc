#include "tools/traify.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/stats.h"
#include "base/util.h"
#include "script/dparser.h"
#include "script/parse_common.h"
#include "script/tp2_parser.h"

namespace ulvas {
namespace {

// ---- Reading the source as the lexer does --------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_word_char(char c) { return is_letter_or_digit(c) || c == '_' || c == '#' || c == '-'; }

// Whether the lexer could read the text as one bare word.
bool is_word(std::string_view text) {
  if (text.empty() || !is_letter_or_digit(text[0])) return false;
  return std::all_of(text.begin(), text.end(), is_word_char);
}

constexpr size_t npos = std::string_view::npos;

// The position after the blanks and comments (nested block comments, line
// comments) at `p`; npos inside an unterminated block comment.
size_t skip_blanks(std::string_view s, size_t p) {
  for (;;) {
    while (p < s.size() && is_blank(s[p])) ++p;
    if (p + 1 < s.size() && s[p] == '/' && s[p + 1] == '/') {
      p = s.find('\n', p);
      if (p == npos) return s.size();
      continue;
    }
    if (p + 1 < s.size() && s[p] == '/' && s[p + 1] == '*') {
      int depth = 1;
      p += 2;
      while (depth > 0) {
        if (p + 1 >= s.size()) return npos;
        if (s[p] == '/' && s[p + 1] == '*') {
          ++depth;
          p += 2;
        } else if (s[p] == '*' && s[p + 1] == '/') {
          --depth;
          p += 2;
        } else {
          ++p;
        }
      }
      continue;
    }
    return p;
  }
}

// A text or sound of the source and the position after it.
struct Piece {
  std::string_view text;
  size_t end = 0;
};

// A text at `p` as the lexer reads one: in tildes, in double quotes, or a
// bare word.
bool read_text_at(std::string_view s, size_t p, Piece* piece) {
  if (p >= s.size()) return false;
  if (s[p] == '~' || s[p] == '"') {
    size_t close = s.find(s[p], p + 1);
    if (close == npos) return false;
    *piece = Piece{s.substr(p + 1, close - p - 1), close + 1};
    return true;
  }
  if (!is_letter_or_digit(s[p])) return false;
  size_t end = p;
  while (end < s.size() && is_word_char(s[end])) ++end;
  *piece = Piece{s.substr(p, end - p), end};
  return true;
}

// A sound "[...]" at `p`.
bool read_sound_at(std::string_view s, size_t p, Piece* piece) {
  if (p >= s.size() || s[p] != '[') return false;
  size_t close = s.find(']', p + 1);
  if (close == npos) return false;
  *piece = Piece{s.substr(p + 1, close - p - 1), close + 1};
  return true;
}

// What follows the male text of a pair in the source: its sound, the female
// text and the female sound (absent sounds are empty), and the end of all.
struct PairRest {
  std::string_view sound;
  std::string_view female_text;
  std::string_view female_sound;
  size_t end = 0;
};

// The rest of a pair written after a male text that ends at `p`, with the
// blanks and comments between its parts; false when no text follows.
bool read_pair_rest(std::string_view s, size_t p, PairRest* rest) {
  p = skip_blanks(s, p);
  if (p == npos) return false;
  Piece piece;
  rest->sound = {};
  if (read_sound_at(s, p, &piece)) {
    rest->sound = piece.text;
    p = skip_blanks(s, piece.end);
    if (p == npos) return false;
  }
  if (!read_text_at(s, p, &piece)) return false;
  rest->female_text = piece.text;
  rest->end = piece.end;
  rest->female_sound = {};
  p = skip_blanks(s, piece.end);
  if (p != npos && read_sound_at(s, p, &piece)) {
    rest->female_sound = piece.text;
    rest->end = piece.end;
  }
  return true;
}

// The four texts of a pair, as a hash key.
struct PairKey {
  std::string_view text, sound, female_text, female_sound;
  bool operator==(const PairKey&) const = default;
};

struct PairKeyHash {
  size_t operator()(const PairKey& key) const {
    std::hash<std::string_view> hash;
    size_t h = hash(key.text);
    for (std::string_view part : {key.sound, key.female_text, key.female_sound}) {
      h = h * 1000003u ^ hash(part);
    }
    return h;
  }
};

// ---- The replacement ------------------------------------------------------

// Whether the value holds a female variant of its own: then its source form
// is a pair.
bool has_female_variant(const LocalString& v) {
  return v.female_text != v.text || v.female_sound != v.sound;
}

// Whether the TRA line carries the female variant: a value with an empty male
// text gets no entry, and its pair stays in the source as written.
bool has_female_part(const LocalString& v) { return !v.text.empty() && has_female_variant(v); }

// A text in the delimiter that can hold it.
std::string delimited(std::string_view text) {
  if (text.find('~') != npos && text.find('"') == npos) return format("\"%s\"", text);
  return format("~%s~", text);
}

// One replacement of source text: [start, end) becomes @number, nothing
// (`remove`), or stays as it is (`keep`: a pair without a male text, kept
// whole so that no later replacement takes a part of it).
//
// Edits are taken in priority order: whole pairs (group 0, in value order)
// first, then each value's steps (group 1 + the value's index; step 0 texts
// in tildes, 1 texts in double quotes, 2 sounds, 3 female sounds), each from
// left to right. An edit that overlaps one taken before is dropped, as a
// later replacement finds nothing where an earlier one has changed the text.
struct Edit {
  uint32_t group;
  uint32_t order;
  size_t start;
  size_t end;
  int64_t number;
  bool remove;
  bool keep;
};

enum Step : uint32_t { kTildeText = 0, kQuotedText = 1, kSound = 2, kFemaleSound = 3 };

class EditCollector {
 public:
  EditCollector(std::string_view source, const std::vector<LocalString>& values, int64_t first)
      : s_(source), values_(values), first_(first) {
    for (uint32_t v = 0; v < values.size(); ++v) {
      const LocalString& value = values[v];
      if (has_female_variant(value)) {
        pairs_.try_emplace(PairKey{value.text, value.sound, value.female_text, value.female_sound},
                           v);
        pair_males_.insert(value.text);
        if (is_word(value.text)) any_word_pair_ = true;
      }
      if (value.text.empty()) continue;
      male_first_.try_emplace(value.text, v);
      if (!value.sound.empty()) {
        sound_first_.try_emplace(value.sound, v);
        longest_sound_ = std::max(longest_sound_, value.sound.size());
      }
      if (has_female_part(value)) {
        if (!value.female_sound.empty()) {
          female_sound_first_.try_emplace(value.female_sound, v);
          longest_sound_ = std::max(longest_sound_, value.female_sound.size());
        }
      }
    }
  }

  std::vector<Edit> collect() {
    delimited_spans('~', kTildeText);
    delimited_spans('"', kQuotedText);
    texts_holding_delimiters();
    if (any_word_pair_) word_pairs();
    sounds();
    return std::move(edits_);
  }

 private:
  void add(uint32_t group, uint32_t order, size_t start, size_t end, uint32_t value, bool remove,
           bool keep = false) {
    edits_.push_back(Edit{group, order, start, end, first_ + value, remove, keep});
  }

  // A pair whose male text occupies [start, male_end): the one value whose
  // four texts the source shows there.
  void try_pairs(std::string_view text, size_t start, size_t male_end) {
    if (!pair_males_.count(text)) return;
    PairRest rest;
    if (!read_pair_rest(s_, male_end, &rest)) return;
    auto it = pairs_.find(PairKey{text, rest.sound, rest.female_text, rest.female_sound});
    if (it == pairs_.end()) return;
    const uint32_t v = it->second;
    add(0, v, start, rest.end, v, false, values_[v].text.empty());
  }

  // Every text between two consecutive delimiters: a text without that
  // delimiter can only be matched there.
  void delimited_spans(char delimiter, Step step) {
    size_t open = s_.find(delimiter);
    while (open != npos) {
      size_t close = s_.find(delimiter, open + 1);
      if (close == npos) break;
      std::string_view text = s_.substr(open + 1, close - open - 1);
      auto it = male_first_.find(text);
      if (it != male_first_.end()) add(1 + it->second, step, open, close + 1, it->second, false);
      try_pairs(text, open, close + 1);
      open = close;
    }
  }

  // A text holding a tilde (or a double quote) can still occur enclosed in
  // tildes (double quotes) elsewhere; such texts are rare and searched
  // plainly.
  void texts_holding_delimiters() {
    for (const auto& [text, v] : male_first_) {
      if (text.find('~') != npos) plain_occurrences("~" + std::string(text) + "~", v, kTildeText);
      if (text.find('"') != npos) plain_occurrences('"' + std::string(text) + '"', v, kQuotedText);
    }
  }

  void plain_occurrences(const std::string& needle, uint32_t v, Step step) {
    for (size_t at = s_.find(needle); at != npos; at = s_.find(needle, at + 1)) {
      add(1 + v, step, at, at + needle.size(), v, false);
    }
  }

  // Pairs whose male text is written as a bare word.
  void word_pairs() {
    size_t i = 0;
    while (i < s_.size()) {
      if (!is_word_char(s_[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < s_.size() && is_word_char(s_[j])) ++j;
      if (is_letter_or_digit(s_[i])) try_pairs(s_.substr(i, j - i), i, j);
      i = j;
    }
  }

  // Every "[...]" short enough to be one of the sounds.
  void sounds() {
    if (sound_first_.empty() && female_sound_first_.empty()) return;
    size_t close = 0;
    for (size_t open = s_.find('['); open != npos; open = s_.find('[', open + 1)) {
      if (close != npos && close <= open) close = s_.find(']', open + 1);
      if (close == npos) break;
      if (close - open - 1 > longest_sound_) continue;
      std::string_view sound = s_.substr(open + 1, close - open - 1);
      if (auto it = sound_first_.find(sound); it != sound_first_.end()) {
        add(1 + it->second, kSound, open, close + 1, it->second, true);
      }
      if (auto it = female_sound_first_.find(sound); it != female_sound_first_.end()) {
        add(1 + it->second, kFemaleSound, open, close + 1, it->second, true);
      }
    }
  }

  std::string_view s_;
  const std::vector<LocalString>& values_;
  int64_t first_;
  std::unordered_map<std::string_view, uint32_t> male_first_;
  std::unordered_map<std::string_view, uint32_t> sound_first_;
  std::unordered_map<std::string_view, uint32_t> female_sound_first_;
  std::unordered_map<PairKey, uint32_t, PairKeyHash> pairs_;
  std::unordered_set<std::string_view> pair_males_;
  size_t longest_sound_ = 0;
  bool any_word_pair_ = false;
  std::vector<Edit> edits_;
};

std::string apply_edits(std::string_view source, std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.order != b.order) return a.order < b.order;
    return a.start < b.start;
  });
  std::vector<bool> taken(source.size(), false);
  std::vector<Edit> accepted;
  for (const Edit& edit : edits) {
    bool free = true;
    for (size_t i = edit.start; i < edit.end && free; ++i) free = !taken[i];
    if (!free) continue;
    for (size_t i = edit.start; i < edit.end; ++i) taken[i] = true;
    accepted.push_back(edit);
  }
  std::sort(accepted.begin(), accepted.end(),
            [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::string out;
  out.reserve(source.size());
  size_t at = 0;
  for (const Edit& edit : accepted) {
    out.append(source.substr(at, edit.start - at));
    if (edit.keep) {
      out.append(source.substr(edit.start, edit.end - edit.start));
    } else if (!edit.remove) {
      out += format("@%d", edit.number);
    }
    at = edit.end;
  }
  out.append(source.substr(at));
  return out;
}

std::string tra_line(int64_t number, const LocalString& v) {
  if (v.text.empty()) return "\n";
  std::string line = format("@%-4d = %s", number, delimited(v.text));
  if (!v.sound.empty()) line += format(" [%s]", v.sound);
  if (has_female_part(v)) {
    line += " " + delimited(v.female_text);
    if (!v.female_sound.empty()) line += format(" [%s]", v.female_sound);
  }
  line += "\n";
  return line;
}

// ---- The file tool ----------------------------------------------------------

// The source as its bytes: tra-ify keeps every byte it does not replace.
std::string read_binary(std::string_view path) {
  File file = File::open(path, "rb");
  std::string bytes = file.read_rest(false);
  file.close();
  return bytes;
}

// The D output path with its extension replaced by ".TRA".
std::string tra_path_of(std::string_view d_out) {
  size_t dot = d_out.rfind('.');
  if (dot == npos) throw Failure::not_found();
  return std::string(d_out.substr(0, dot)) + ".TRA";
}

void traify_unreported(std::string_view source, std::string_view d_out, int32_t& counter,
                       WriteRecorder* recorder) {
  const std::string extension = latin1_upper(split_extension(source).second);
  std::string text = read_binary(source);
  LiteralCollector collector;
  ParseHooks hooks;
  hooks.literals = &collector;
  if (extension == "D") {
    time_step("parsing .D files", [&] { parse_d_text(source, std::move(text), hooks); });
  } else if (extension == "TP2") {
    time_step("parsing .TP2 files", [&] { parse_tp2_text(source, std::move(text), hooks); });
  } else {
    to_console_and_log("ERROR: don't know how to --traify files with extension [%s]\n", extension);
    fail(extension);
  }
  to_log_or_console("[%s] parsed\n", source);
  const std::string source_text = read_whole_file(source);
  const std::string tra_out = tra_path_of(d_out);
  TraifyResult result = traify_text(source_text, collector.values(), counter);
  // Both files whole, or neither.
  write_output_files({{std::string(d_out), result.source}, {tra_out, result.tra}}, true, recorder);
}

}  // namespace

TraifyResult traify_text(std::string_view source, const std::vector<LocalString>& values,
                         int32_t& counter) {
  const int64_t first = counter;
  TraifyResult result;
  for (size_t v = 0; v < values.size(); ++v) {
    result.tra += tra_line(first + static_cast<int64_t>(v), values[v]);
  }
  result.source = apply_edits(source, EditCollector(source, values, first).collect());
  counter = static_cast<int32_t>(first + static_cast<int64_t>(values.size()));
  return result;
}

void traify(std::string_view source, std::string_view d_out, int32_t& counter,
            WriteRecorder* recorder) {
  reporting_failure([&] { traify_unreported(source, d_out, counter, recorder); },
                    [&](const std::string& failure) {
                      to_console_and_log("ERROR: problem tra-ifying D file [%s]: %s\n", source,
                                         failure);
                    });
}

}  // namespace ulvas
