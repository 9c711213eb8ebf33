#include "base/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <bitset>
#include <cstdint>
#include <new>

#include "base/case.h"
#include "base/failure.h"

namespace ulvas {
namespace {

// Offsets of the lower-case and flip-case tables inside a PCRE2 character
// table set; the layout is checked against pcre2_maketables' output below.
constexpr size_t kLowerCaseTable = 0;
constexpr size_t kFlipCaseTable = 256;

// Process-wide PCRE2 state: character tables with the Latin-1 case mapping
// (PCRE2's own tables fold ASCII only), a compile context using them with
// LF as the only line end, and a match context with a JIT stack large enough
// for long texts. Never freed: patterns may live in static tables.
struct Engine {
  const uint8_t* tables = nullptr;
  pcre2_compile_context* compile_context = nullptr;
  pcre2_match_context* match_context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  Engine() {
    const uint8_t* base = pcre2_maketables(nullptr);
    if (base == nullptr) throw std::bad_alloc();
    // pcre2_maketables hands us our own writable allocation.
    uint8_t* t = const_cast<uint8_t*>(base);
    if (t[kLowerCaseTable + 'A'] != 'a' || t[kFlipCaseTable + 'A'] != 'a' ||
        t[kFlipCaseTable + 'a'] != 'A' || t[kLowerCaseTable + 'a'] != 'a') {
      fail("regular expressions: unexpected PCRE2 character table layout");
    }
    for (int b = 0; b < 256; ++b) {
      uint8_t lower = static_cast<uint8_t>(latin1_lower(static_cast<char>(b)));
      uint8_t upper = static_cast<uint8_t>(latin1_upper(static_cast<char>(b)));
      t[kLowerCaseTable + b] = lower;
      t[kFlipCaseTable + b] = lower != b ? lower : upper;
    }
    tables = base;
    compile_context = pcre2_compile_context_create(nullptr);
    match_context = pcre2_match_context_create(nullptr);
    if (compile_context == nullptr || match_context == nullptr) throw std::bad_alloc();
    pcre2_set_character_tables(compile_context, tables);
    pcre2_set_newline(compile_context, PCRE2_NEWLINE_LF);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
    if (jit_stack != nullptr) pcre2_jit_stack_assign(match_context, nullptr, jit_stack);
  }
};

Engine& engine() {
  // Process-level: character tables and contexts built once and never
  // changed afterwards.
  static Engine* e = new Engine();
  return *e;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

[[noreturn]] void fail_malformed(std::string_view pattern, std::string_view reason) {
  fail("invalid regular expression [" + std::string(pattern) + "]: " + std::string(reason));
}

bool is_plain(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Appends one byte as a PCRE2 literal: letters and digits as they are,
// anything else as a hex escape, so no byte is ever read as syntax (this
// also holds inside a character class).
void append_literal(std::string& out, uint8_t b) {
  if (is_plain(b)) {
    out.push_back(static_cast<char>(b));
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  out += "\\x{";
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
  out.push_back('}');
}

constexpr std::string_view kWordClass =
    "[0-9A-Za-z_\\x{c0}-\\x{d6}\\x{d8}-\\x{f6}\\x{f8}-\\x{ff}]";

std::string word_boundary() {
  std::string w(kWordClass);
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// Emits a bracket expression whose members are `set`. Case folding (when
// on) is left to PCRE2, which folds the members before taking a complement,
// so [^a] excludes both a and A.
void append_class(std::string& out, const std::bitset<256>& set, bool negate) {
  if (set.none()) {
    out += negate ? "[\\x{00}-\\x{ff}]" : "(?:(?!))";
    return;
  }
  out += negate ? "[^" : "[";
  int b = 0;
  while (b < 256) {
    if (!set[b]) {
      ++b;
      continue;
    }
    int last = b;
    while (last + 1 < 256 && set[last + 1]) ++last;
    append_literal(out, static_cast<uint8_t>(b));
    if (last > b) {
      if (last > b + 1) out.push_back('-');
      append_literal(out, static_cast<uint8_t>(last));
    }
    b = last + 1;
  }
  out.push_back(']');
}

// Translates the system's syntax into PCRE2 syntax.
std::string translate(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() * 2 + 8);
  std::vector<size_t> open_groups;  // output offsets of the open "("
  int groups_opened = 0;
  // The output offset where the last repeatable item begins (npos: none)
  // and whether a repetition operator already follows it.
  constexpr size_t kNoItem = std::string::npos;
  size_t item = kNoItem;
  bool repeated = false;
  auto start_item = [&] {
    item = out.size();
    repeated = false;
  };
  auto no_item = [&] {
    item = kNoItem;
    repeated = false;
  };

  size_t i = 0;
  const size_t n = pattern.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(pattern[i]);
    switch (c) {
      case '\\': {
        if (i + 1 >= n) fail_malformed(pattern, "trailing backslash");
        uint8_t d = static_cast<uint8_t>(pattern[i + 1]);
        i += 2;
        if (d == '|') {
          out.push_back('|');
          no_item();
        } else if (d == '(') {
          ++groups_opened;
          open_groups.push_back(out.size());
          out.push_back('(');
          no_item();
        } else if (d == ')') {
          if (open_groups.empty()) fail_malformed(pattern, "unmatched \\)");
          item = open_groups.back();
          repeated = false;
          open_groups.pop_back();
          out.push_back(')');
        } else if (d >= '1' && d <= '9') {
          int number = d - '0';
          if (number > groups_opened) {
            fail_malformed(pattern, "reference to undefined group \\" + std::string(1, d));
          }
          start_item();
          // \g{n} keeps a following digit from extending the number.
          out += "\\g{";
          out.push_back(static_cast<char>(d));
          out.push_back('}');
        } else if (d == 'b') {
          out += word_boundary();
          no_item();
        } else {
          start_item();
          append_literal(out, d);
        }
        break;
      }
      case '*':
      case '+':
      case '?': {
        ++i;
        if (item == kNoItem) {
          start_item();
          append_literal(out, c);
        } else if (repeated) {
          // Stacked operators: X** is X*, X++ is X+, X?? is X?, any other
          // pair allows zero or more.
          char& previous = out.back();
          if (previous != static_cast<char>(c)) previous = '*';
        } else {
          out.push_back(static_cast<char>(c));
          repeated = true;
        }
        break;
      }
      case '.':
        ++i;
        start_item();
        out.push_back('.');
        break;
      case '^':
      case '$':
        ++i;
        out.push_back(static_cast<char>(c));
        no_item();
        break;
      case '[': {
        size_t j = i + 1;
        bool negate = false;
        if (j < n && pattern[j] == '^') {
          negate = true;
          ++j;
        }
        std::bitset<256> set;
        bool first = true;
        while (true) {
          if (j >= n) fail_malformed(pattern, "unmatched [");
          uint8_t m = static_cast<uint8_t>(pattern[j]);
          if (m == ']' && !first) break;
          first = false;
          if (j + 2 < n && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
            // A reversed range holds nothing.
            uint8_t to = static_cast<uint8_t>(pattern[j + 2]);
            for (int b = m; b <= to; ++b) set.set(static_cast<size_t>(b));
            j += 3;
          } else {
            set.set(m);
            ++j;
          }
        }
        i = j + 1;
        start_item();
        append_class(out, set, negate);
        break;
      }
      default:
        ++i;
        start_item();
        append_literal(out, c);
        break;
    }
  }
  if (!open_groups.empty()) fail_malformed(pattern, "unmatched \\(");
  return out;
}

std::string translate_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) append_literal(out, static_cast<uint8_t>(c));
  return out;
}

// A piece of a parsed replacement template: literal text, or a group.
struct TemplatePiece {
  std::string_view literal;
  int group = -1;
};

std::vector<TemplatePiece> parse_template(std::string_view tmpl) {
  std::vector<TemplatePiece> pieces;
  size_t literal_start = 0;
  auto flush = [&](size_t end) {
    if (end > literal_start) pieces.push_back({tmpl.substr(literal_start, end - literal_start), -1});
  };
  size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == '\\' && i + 1 < tmpl.size()) {
      char d = tmpl[i + 1];
      if (d >= '0' && d <= '9') {
        flush(i);
        pieces.push_back({{}, d - '0'});
        i += 2;
        literal_start = i;
        continue;
      }
      if (d == '\\') {
        // Keep the first backslash, drop the second.
        flush(i + 1);
        i += 2;
        literal_start = i;
        continue;
      }
    }
    ++i;
  }
  flush(tmpl.size());
  return pieces;
}

// Appends the expansion; `span(g)` gives group g's (start, end) or npos.
template <typename Span>
void append_expansion(std::string& out, const std::vector<TemplatePiece>& pieces,
                      std::string_view text, Span span) {
  for (const TemplatePiece& piece : pieces) {
    if (piece.group < 0) {
      out += piece.literal;
      continue;
    }
    std::pair<size_t, size_t> s = span(piece.group);
    if (s.first != PatternMatch::npos && s.first <= s.second && s.second <= text.size()) {
      out.append(text.data() + s.first, s.second - s.first);
    }
  }
}

const char* subject_of(std::string_view text) {
  // PCRE2 wants a valid pointer even for an empty subject.
  return text.data() != nullptr ? text.data() : "";
}

}  // namespace

std::string_view PatternMatch::group(std::string_view text, size_t i) const {
  if (!group_set(i)) return {};
  const auto& g = groups[i];
  if (g.first > g.second || g.second > text.size()) return {};
  return text.substr(g.first, g.second - g.first);
}

struct Pattern::Impl {
  std::string source;
  PatternMode mode;
  std::string translated;
  uint32_t options = 0;
  pcre2_code* search_code = nullptr;
  // Compiled on first use: anchored at the start, and anchored at both ends.
  pcre2_code* prefix_code = nullptr;
  pcre2_code* whole_code = nullptr;
  pcre2_match_data* match_data = nullptr;
  uint32_t capture_count = 0;

  ~Impl() {
    pcre2_match_data_free(match_data);
    pcre2_code_free(search_code);
    pcre2_code_free(prefix_code);
    pcre2_code_free(whole_code);
  }

  pcre2_code* compile(const std::string& text, uint32_t extra_options) const {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                      options | extra_options, &error, &offset, engine().compile_context);
    if (code == nullptr) {
      if (error == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
      fail_malformed(source, pcre2_message(error));
    }
    // JIT is an acceleration only; without it the interpreter runs.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
  }

  pcre2_code* prefix() {
    if (prefix_code == nullptr) prefix_code = compile(translated, PCRE2_ANCHORED);
    return prefix_code;
  }

  pcre2_code* whole() {
    if (whole_code == nullptr) whole_code = compile("(?:" + translated + ")\\z", PCRE2_ANCHORED);
    return whole_code;
  }

  // Runs one match; true on success, with the spans in match_data.
  bool run(pcre2_code* code, std::string_view text, size_t from) {
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject_of(text)), text.size(), from,
                         0, match_data, engine().match_context);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
      if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
      fail("regular expression [" + source + "] could not be matched: " + pcre2_message(rc));
    }
    return true;
  }

  std::pair<size_t, size_t> span(uint32_t group) const {
    if (group > capture_count) return {PatternMatch::npos, PatternMatch::npos};
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_data);
    if (ov[2 * group] == PCRE2_UNSET) return {PatternMatch::npos, PatternMatch::npos};
    return {ov[2 * group], ov[2 * group + 1]};
  }

  void fill(PatternMatch* match) const {
    if (match == nullptr) return;
    match->groups.resize(capture_count + 1);
    for (uint32_t g = 0; g <= capture_count; ++g) match->groups[g] = span(g);
    match->start = match->groups[0].first;
    match->end = match->groups[0].second;
  }
};

Pattern::Pattern(std::string_view pattern, PatternMode mode) : impl_(std::make_shared<Impl>()) {
  Impl& impl = *impl_;
  impl.source = std::string(pattern);
  impl.mode = mode;
  impl.translated = mode == PatternMode::kLiteral ? translate_literal(pattern) : translate(pattern);
  impl.options = PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  if (mode == PatternMode::kCaseInsensitive) impl.options |= PCRE2_CASELESS;
  impl.search_code = impl.compile(impl.translated, 0);
  pcre2_pattern_info(impl.search_code, PCRE2_INFO_CAPTURECOUNT, &impl.capture_count);
  impl.match_data = pcre2_match_data_create_from_pattern(impl.search_code, nullptr);
  if (impl.match_data == nullptr) throw std::bad_alloc();
}

bool Pattern::search(std::string_view text, size_t from, PatternMatch* match) const {
  if (from > text.size()) return false;
  if (!impl_->run(impl_->search_code, text, from)) return false;
  impl_->fill(match);
  return true;
}

bool Pattern::match_at_start(std::string_view text, PatternMatch* match) const {
  if (!impl_->run(impl_->prefix(), text, 0)) return false;
  impl_->fill(match);
  return true;
}

bool Pattern::matches_whole(std::string_view text) const {
  return impl_->run(impl_->whole(), text, 0);
}

std::string Pattern::replace_all(std::string_view text, std::string_view replacement_template,
                                 size_t* replacements) const {
  Impl& impl = *impl_;
  const std::vector<TemplatePiece> pieces = parse_template(replacement_template);
  std::string out;
  size_t count = 0;
  size_t copied = 0;  // text before this offset is already in `out`
  size_t from = 0;
  while (from <= text.size() && impl.run(impl.search_code, text, from)) {
    auto [start, end] = impl.span(0);
    out.append(text.data() + copied, start - copied);
    append_expansion(out, pieces, text, [&](int g) { return impl.span(static_cast<uint32_t>(g)); });
    ++count;
    if (end == start) {
      // An empty match: keep the next byte and search on after it.
      if (start < text.size()) out.push_back(text[start]);
      copied = start + 1;
      from = start + 1;
    } else {
      copied = end;
      from = end;
    }
  }
  if (copied < text.size()) out.append(text.data() + copied, text.size() - copied);
  if (replacements != nullptr) *replacements = count;
  return out;
}

const std::string& Pattern::source() const { return impl_->source; }

PatternMode Pattern::mode() const { return impl_->mode; }

size_t Pattern::group_count() const { return impl_->capture_count; }

std::string expand_template(std::string_view replacement_template, std::string_view text,
                            const PatternMatch& match) {
  std::string out;
  append_expansion(out, parse_template(replacement_template), text, [&](int g) {
    size_t i = static_cast<size_t>(g);
    return match.group_set(i) ? match.groups[i]
                              : std::pair<size_t, size_t>{PatternMatch::npos, PatternMatch::npos};
  });
  return out;
}

}  // namespace ulvas
