// The interpreter of the newer TP2 language: runs the lowered statements of
// ir.h against the environment, the patch buffer and the installer's host.
#include "tp2/interpreter.h"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/util.h"
#include "script/tp2_parser.h"
#include "tp2/file_actions.h"
#include "tp2/game_actions.h"
#include "tp2/game_data.h"
#include "tp2/game_is.h"
#include "tp2/interpolate.h"
#include "tp2/value.h"

namespace ulvas::tp2::ir {

std::string message_at(const Place& place, std::string_view message) {
  return format("[%s] line %d: %s", place.file, place.line, message);
}

// Callers count on this not returning: cases of evaluate that end in it have no return or break
// after it, and would run on into the next case. The message goes to the console and the log
// first, so it is seen even when a handler further up swallows the failure.
void fail_at(const Place& place, std::string_view message) {
  std::string text = message_at(place, message);
  to_console_and_log("ERROR: %s\n", text);
  fail(text);
}

// Reports as fail_at does but throws Stop, the type that ABORT throws too, instead of going
// through fail.
void not_supported(const Place& place, std::string_view construct) {
  std::string text = message_at(place, std::string(construct) + " is not supported yet");
  to_console_and_log("ERROR: %s\n", text);
  throw Stop(text);
}

namespace {

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = latin1_lower(c);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && latin1_upper(a) == latin1_upper(b);
}

// The size of what compare returns carries no meaning, only its sign does. Scripts can see the
// number, so it is brought down to -1, 0 or 1.
int32_t compare_texts(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Puts a scope back when the block leaves, also by a failure.
struct ScopeGuard {
  Environment& environment;
  uint32_t mark;
  ~ScopeGuard() { environment.close_scope(mark); }
};

}  // namespace

Interpreter::Interpreter(const Script& script, InstallHost& host, RunFacts facts)
    : script_(script), host_(host), facts_(std::move(facts)), inline_files_(script.inline_files) {
  set_always_variables();
}

void Interpreter::set_always_variables() {
  const std::string& path = facts_.tp2_path;
  std::string file = base_name_of(path);
  std::string base = split_extension(file).first;
  // The prefix is looked for in a lower-case copy, so Setup- is cut as well, while the rest of the
  // name keeps its case.
  if (lower_text(base).rfind("setup-", 0) == 0) base.erase(0, 6);
  std::string folder;
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) {
    folder = path.substr(0, slash);
    size_t parent = folder.find_last_of("/\\");
    if (parent != std::string::npos) folder = folder.substr(parent + 1);
  } else {
    // A TP2 file in the game directory names its folder by its base name
    // (setup-kelsey.tp2 and kelsey/).
    folder = base;
  }
  env_.set_text("MOD_FOLDER", folder);
  env_.set_text("TP2_FILE_NAME", file);
  env_.set_text("TP2_BASE_NAME", base);
  env_.set_text("LANGUAGE", facts_.language_dir);
  env_.set_text("BACKUP_DIRECTORY", facts_.backup_dir);
  env_.set_integer("INTERACTIVE", facts_.interactive ? 1 : 0);
  env_.set_text("TAB", "\t");
  env_.set_text("LNL", "\n");
  env_.set_text("MNL", "\r");
  env_.set_text("WNL", "\r\n");
}

// ---------------------------------------------------------------- texts

std::string Interpreter::text(const Text& t) {
  // An expression gives the text directly. The one exception is an @ reference, whose expression
  // is not its text: it goes through lse, where at_reference turns it into an entry number.
  if (t.expr && t.kind != Text::Kind::kAtTranslation) return value_text(*t.expr);
  switch (t.kind) {
    case Text::Kind::kTranslation:
    case Text::Kind::kAtTranslation: {
      // The translated text may hold %name% references of its own, so it is substituted after the
      // lookup. A string-table text in the next case is returned as it stands.
      std::string shown = host_.display_text(lse(t));
      return may_substitute(shown) ? substitute(shown, env_) : shown;
    }
    case Text::Kind::kStringRef:
      return host_.string_text(t.number);
    case Text::Kind::kText:
      break;
  }
  if (t.literal || !may_substitute(t.text)) return t.text;
  return substitute(t.text, env_);
}

// Translation and string references stay references, so that the host can resolve them itself, and
// any other text becomes a literal with its variables already replaced. This calls text only for
// the plain kind, and text calls this only for the translation kinds, so the two cannot call each
// other without end.
Lse Interpreter::lse(const Text& t) {
  switch (t.kind) {
    case Text::Kind::kTranslation:
      return Lse(TransRef(t.number));
    case Text::Kind::kAtTranslation:
      return Lse(TransRef(at_reference(t)));
    case Text::Kind::kStringRef:
      return Lse(StringRef{t.number});
    case Text::Kind::kText:
      break;
  }
  std::string shown = text(t);
  return Lse(Literal(LocalString{shown, "", shown, ""}));
}

// Gives the name of the variable to write or look up, not its value. With i set to 3, the word
// x%i% names x3. An array reference becomes the single name that array_entry_name builds from the
// array and its key, as entries are stored as ordinary variables.
std::string Interpreter::name_of(const Expr& target) {
  switch (target.op) {
    case Op::kWord:
      return may_substitute(target.name) ? substitute(target.name, env_) : target.name;
    case Op::kString:
      return text(target.text);
    case Op::kArrayRef: {
      std::vector<std::string> key = key_of(target);
      return array_entry_name(text(target.text), key);
    }
    default:
      fail_at(target.place, "not a variable name");
  }
}

// Key parts go through value_text, so a word that is a set variable gives its value and one that
// is not set gives itself: the part foo is "5" when foo holds 5, else "foo".
std::vector<std::string> Interpreter::key_of(const Expr& ref) {
  std::vector<std::string> key;
  key.reserve(ref.args.size());
  for (const Expr& part : ref.args) key.push_back(value_text(part));
  return key;
}

// ---------------------------------------------------------------- expressions

int32_t Interpreter::number_of_text(const std::string& text, const Expr& e, std::string_view what) {
  if (std::optional<int32_t> n = integer_of_text(text)) return *n;
  fail_at(e.place, format("%s [%s] is not a number", what, text));
}

// Gives the number of an expression; conditions give 1 or 0. Operands that are texts are fetched
// with value_text, which in turn calls this for operators that have no text form. Operands are
// evaluated for each visit, so one with an effect, such as a string being resolved, has it each
// time.
int32_t Interpreter::evaluate(const Expr& e) {
  switch (e.op) {
    case Op::kNumber:
      return e.number;
    case Op::kWord: {
      // A word is tried in turn as a variable, a number, a symbolic location and a BIT name, so a
      // variable called BIT4 hides the constant, which is otherwise 1 shifted left by 4, or 16. A
      // variable that is set but holds no number fails at once instead of falling through to the
      // later readings.
      if (const Variable* v = &word_slot(e); v->is_set()) {
        if (std::optional<int32_t> n = v->integer()) return *n;
        fail_at(e.place, format("the variable %s holds [%s], which is not a number", e.name,
                                v->text()));
      }
      if (std::optional<int32_t> n = integer_of_text(e.name)) return *n;
      if (std::optional<int32_t> offset = host_.symbolic_location(e.name)) return *offset;
      if (e.name.size() > 3 && e.name.rfind("BIT", 0) == 0) {
        if (std::optional<int32_t> bit = integer_of_text(e.name.substr(3)); bit && *bit < 32) {
          return shift_left(1, *bit);
        }
      }
      fail_at(e.place, format("the variable %s is not set", e.name));
    }
    case Op::kString:
      return number_of_text(text(e.text), e, "the text");
    case Op::kArrayRef: {
      std::string name = name_of(e);
      const Variable* v = env_.find(name);
      // An unset entry is a failure when a number is wanted, while value_text gives the entry's
      // name back for it.
      if (!v || !v->is_set()) fail_at(e.place, format("the array entry %s is not set", name));
      if (std::optional<int32_t> n = v->integer()) return *n;
      fail_at(e.place, format("the array entry %s holds [%s], which is not a number", name,
                              v->text()));
    }
    case Op::kNot:
      return evaluate(e.args[0]) == 0;
    case Op::kBitNot:
      return ~evaluate(e.args[0]);
    case Op::kNegate:
      return wrapping_neg(evaluate(e.args[0]));
    case Op::kAbs: {
      int32_t v = evaluate(e.args[0]);
      // The lowest 32-bit number has no positive counterpart, so -2147483648 wraps round to
      // itself.
      return v < 0 ? wrapping_neg(v) : v;
    }
    // The right side of OR and AND is evaluated only when the left one does not settle the result.
    // Scripts can therefore test that a variable is set and use it in the same condition, where
    // evaluating an unset word would fail.
    case Op::kOr:
      return evaluate(e.args[0]) != 0 || evaluate(e.args[1]) != 0;
    case Op::kAnd:
      return evaluate(e.args[0]) != 0 && evaluate(e.args[1]) != 0;
    case Op::kBitOr:
      return evaluate(e.args[0]) | evaluate(e.args[1]);
    case Op::kBitXor:
      return evaluate(e.args[0]) ^ evaluate(e.args[1]);
    case Op::kBitAnd:
      return evaluate(e.args[0]) & evaluate(e.args[1]);
    case Op::kEqual:
    case Op::kNotEqual: {
      // Two texts that are not numbers compare as texts.
      bool equal;
      // One text operand is enough to make both sides be read as texts, which keeps a comparison
      // such as abc against 5 from failing: "abc" and "5" differ, so the result is unequal. When
      // both texts read as integers the numbers are compared, so a different spelling of the same
      // number still counts as equal.
      if (is_text_operand(e.args[0]) || is_text_operand(e.args[1])) {
        std::string a = value_text(e.args[0]);
        std::string b = value_text(e.args[1]);
        std::optional<int32_t> x = integer_of_text(a);
        std::optional<int32_t> y = integer_of_text(b);
        equal = (x && y) ? *x == *y : a == b;
      } else {
        equal = evaluate(e.args[0]) == evaluate(e.args[1]);
      }
      return e.op == Op::kEqual ? equal : !equal;
    }
    case Op::kLess:
      return evaluate(e.args[0]) < evaluate(e.args[1]);
    case Op::kLessEqual:
      return evaluate(e.args[0]) <= evaluate(e.args[1]);
    case Op::kGreater:
      return evaluate(e.args[0]) > evaluate(e.args[1]);
    case Op::kGreaterEqual:
      return evaluate(e.args[0]) >= evaluate(e.args[1]);
    case Op::kStringEqual:
      return value_text(e.args[0]) == value_text(e.args[1]);
    case Op::kStringEqualCase:
      return equal_ignoring_case(value_text(e.args[0]), value_text(e.args[1]));
    // Equal texts give 0 here, the reverse of kStringEqual above, which gives 1 for them.
    case Op::kStringCompare:
      return compare_texts(value_text(e.args[0]), value_text(e.args[1]));
    case Op::kStringCompareCase:
      return compare_texts(latin1_upper(value_text(e.args[0])), latin1_upper(value_text(e.args[1])));
    case Op::kStringMatches:
    case Op::kStringContains: {
      std::string subject = value_text(e.args[0]);
      Pattern pattern(value_text(e.args[1]), PatternMode::kCaseInsensitive);
      bool found = e.op == Op::kStringMatches ? pattern.matches_whole(subject)
                                              : pattern.search(subject);
      // A match is 0 and no match is 1, in line with the compare operators above, where 0 stands
      // for agreement. The file and resource searches further down answer the other way round,
      // with 1 for found.
      return found ? 0 : 1;
    }
    case Op::kShiftLeft:
      return shift_left(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kShiftRight:
      return shift_right_logical(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kShiftRightArithmetic:
      return shift_right_arithmetic(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kAdd:
      return wrapping_add(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kSubtract:
      return wrapping_sub(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kMultiply:
      return wrapping_mul(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kDivide:
    case Op::kModulo:
    case Op::kRemainder: {
      int32_t a = evaluate(e.args[0]);
      int32_t b = evaluate(e.args[1]);
      std::optional<int32_t> r = e.op == Op::kDivide ? wrapping_div(a, b) : wrapping_rem(a, b);
      if (!r) fail_at(e.place, "division by zero");
      // MODULO takes the sign of the divisor; REM that of the dividend.
      if (e.op == Op::kModulo && *r != 0 && ((*r < 0) != (b < 0))) return wrapping_add(*r, b);
      return *r;
    }
    case Op::kPower:
      return wrapping_pow(evaluate(e.args[0]), evaluate(e.args[1]));
    case Op::kConditional:
      // Only the chosen branch is evaluated, so the other may hold an unset variable or a division
      // by zero.
      return evaluate(e.args[0]) != 0 ? evaluate(e.args[1]) : evaluate(e.args[2]);
    case Op::kJoin:
      return number_of_text(value_text(e), e, "the text");
    case Op::kVariableIsSet:
      return env_.is_set(name_of(e.args[0]));
    case Op::kIsAnInt:
      return integer_of_text(value_text(e.args[0])).has_value();
    case Op::kStringLength:
      return static_cast<int32_t>(value_text(e.args[0]).size());
    case Op::kFileExists:
      // The host reports 0 for a file it cannot find, so an empty file counts as absent here. The
      // test for a game resource below asks only whether there is one, and accepts an empty one.
      return host_.file_size(value_text(e.args[0])) > 0;
    case Op::kFileExistsInGame:
      return host_.fetch_resource(value_text(e.args[0])).has_value();
    case Op::kFileSize:
      return host_.file_size(value_text(e.args[0])) == evaluate(e.args[1]);
    case Op::kFileContains: {
      std::string file = value_text(e.args[0]);
      Pattern pattern(value_text(e.args[1]), PatternMode::kCaseInsensitive);
      return pattern.search(host_.read_file(file));
    }
    case Op::kGameIs:
      return game_is_one_of(facts_.game, value_text(e.args[0]));
    case Op::kModIsInstalled:
      return host_.component_installed(value_text(e.args[0]), evaluate(e.args[1]));
    case Op::kBufferLength:
      return buffer(e.place).size();
    case Op::kSourceSize:
      if (const Variable* v = env_.find("SOURCE_SIZE"); v && v->is_set()) {
        if (std::optional<int32_t> n = v->integer()) return *n;
      }
      fail_at(e.place, "SOURCE_SIZE outside a copy");
    case Op::kThis:
      if (this_stack_.empty()) fail_at(e.place, "THIS outside a WRITE patch");
      return this_stack_.back();
    case Op::kByteAt:
    case Op::kShortAt:
    case Op::kLongAt:
    case Op::kSbyteAt:
    case Op::kSshortAt:
    case Op::kSlongAt: {
      static const Width widths[] = {Width::kByte, Width::kShort, Width::kLong,
                                     Width::kByte, Width::kShort, Width::kLong};
      // The table is indexed by the distance from kByteAt, so the six operators must stay together
      // in the enumeration, in the order of the case labels. For kSshortAt the index is 4, which
      // picks the short width and, being 3 or more, a signed read.
      size_t i = static_cast<size_t>(e.op) - static_cast<size_t>(Op::kByteAt);
      return buffer(e.place).read(e.name, evaluate(e.args[0]), widths[i], i >= 3);
    }
    case Op::kDirectoryExists:
      return host_.directory_exists(value_text(e.args[0]));
    case Op::kResourceContains: {
      std::optional<std::string> bytes = host_.fetch_resource(value_text(e.args[0]));
      // A resource the game does not have gives 0 before the pattern is evaluated or built, so a
      // faulty pattern goes unnoticed in that case.
      return bytes && Pattern(value_text(e.args[1]), PatternMode::kCaseInsensitive).search(*bytes);
    }
    case Op::kResolveStrRef:
      return host_.resolve_string(lse(e.text));
    case Op::kIdsOfSymbol:
      return ids_of_symbol(value_text(e.args[0]), value_text(e.args[1]));
    case Op::kRandom: {
      int32_t low = evaluate(e.args[0]);
      int32_t high = evaluate(e.args[1]);
      if (high < low) fail_at(e.place, format("RANDOM: %d is below %d", high, low));
      // Both ends are included, so 1 and 6 act as a die, and equal ends give that one number.
      return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(random_));
    }
    case Op::kIndex:
      return index_of(e);
    case Op::kFileMd5:
    case Op::kEngineIs:
    case Op::kTraEntryExists:
    case Op::kStateWhichSays:
    case Op::kIdOfLabel:
    case Op::kNextStrref:
    case Op::kValidScriptActions:
    case Op::kValidScriptTriggers:
      return query(e);
    case Op::kNotSupported:
      not_supported(e.place, e.name);
  }
  fail_at(e.place, "unknown expression");
}

// Tells whether kEqual and kNotEqual should compare texts: a quoted string does so, and so does a
// word whose value, or whose own spelling when unset, is not a number. Other operators count as
// numbers even when they build a text, so two joins compared with each other go through evaluate
// and fail unless both give numbers.
bool Interpreter::is_text_operand(const Expr& e) const {
  if (e.op == Op::kString) return true;
  if (e.op == Op::kWord) {
    const Variable* v = env_.find(e.name);
    if (v && v->is_set()) return !v->integer().has_value();
    return !integer_of_text(e.name).has_value();
  }
  return false;
}

// Gives the text of an expression, and for operators without a text form the decimal form of their
// number. The kJoin and kConditional cases must stay: evaluate sends a join back here, so without
// its case the default branch would bounce between the two functions without end, and a
// conditional could no longer choose between texts.
std::string Interpreter::value_text(const Expr& e) {
  switch (e.op) {
    case Op::kString:
      return text(e.text);
    case Op::kWord: {
      // A word names a variable; one that is not set is itself.
      if (const std::string* v = env_.text_of(e.name)) return *v;
      return may_substitute(e.name) ? substitute(e.name, env_) : e.name;
    }
    case Op::kArrayRef: {
      std::string name = name_of(e);
      if (const std::string* v = env_.text_of(name)) return *v;
      // An entry that is not set is its own name, just as an unset word is itself.
      return name;
    }
    case Op::kJoin:
      return value_text(e.args[0]) + value_text(e.args[1]);
    case Op::kConditional:
      return evaluate(e.args[0]) != 0 ? value_text(e.args[1]) : value_text(e.args[2]);
    default:
      return text_of_integer(evaluate(e));
  }
}


// The number of a symbol in a game IDS file ("number symbol" lines; the
// symbol compared without case), -1 when it has none.
int32_t Interpreter::ids_of_symbol(const std::string& file, const std::string& symbol) {
  std::string name = file;
  // SPELL is looked up as SPELL.IDS, while a name that already holds a dot is used as given.
  if (name.find('.') == std::string::npos) name += ".IDS";
  std::optional<std::string> bytes = host_.fetch_resource(name);
  if (!bytes) return -1;
  const std::string wanted = latin1_upper(symbol);
  size_t at = 0;
  while (at < bytes->size()) {
    size_t end = bytes->find('\n', at);
    // The last line may end without a line feed, and then runs to the end of the bytes.
    if (end == std::string::npos) end = bytes->size();
    std::string_view line(bytes->data() + at, end - at);
    at = end + 1;
    // The number ends at the first blank and all that follows is the symbol, blanks inside it
    // included. Lines without a blank, or with nothing after it, are passed over.
    size_t space = line.find_first_of(" \t");
    if (space == std::string_view::npos) continue;
    std::string_view rest = line.substr(space);
    size_t first = rest.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    rest = rest.substr(first);
    // Files with CR LF line ends leave a carriage return on each line, which would keep the symbol
    // from comparing equal.
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t')) {
      rest.remove_suffix(1);
    }
    if (latin1_upper(rest) != wanted) continue;
    // A line whose symbol matches but whose number cannot be read does not end the search, and a
    // later line may still answer.
    if (std::optional<int32_t> n = integer_of_text(line.substr(0, space))) return *n;
  }
  return -1;
}

int32_t Interpreter::index_of(const Expr& e) {
  // The options are packed in the number of the expression: 1 ignores case, 2 is a regular
  // expression, 4 searches the patch buffer and 8 searches backwards. They add up, so 10 is a
  // backward regular-expression search.
  const bool case_insensitive = e.number & 1;
  const bool regexp = e.number & 2;
  const bool in_buffer = e.number & 4;
  const bool reverse = e.number & 8;
  std::string needle = value_text(e.args[0]);
  std::string haystack_copy;
  std::string_view haystack;
  // Position of the optional start among the arguments. A buffer search has no haystack argument,
  // so its start is argument 1 instead of 2.
  size_t next = 1;
  if (in_buffer) {
    haystack = buffer(e.place).bytes();
  } else {
    haystack_copy = value_text(e.args[1]);
    haystack = haystack_copy;
    next = 2;
  }
  // Without a start, a backward search begins at the end of the haystack and a forward one at 0.
  // Negative starts are raised to 0 on the next line, before the casts to size_t, where they would
  // turn into huge positions.
  int64_t start = e.args.size() > next ? evaluate(e.args[next]) : (reverse ? static_cast<int64_t>(haystack.size()) : 0);
  if (start < 0) start = 0;
  if (!regexp) {
    std::string hay = case_insensitive ? latin1_upper(haystack) : std::string(haystack);
    std::string what = case_insensitive ? latin1_upper(needle) : needle;
    // For a backward search the start is the last position where a match may begin. Looking for
    // abc in abcabc gives 3 from the end, and 0 from position 2.
    size_t at = reverse ? hay.rfind(what, static_cast<size_t>(start))
                        : hay.find(what, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int32_t>(at);
  }
  Pattern pattern(needle, case_insensitive ? PatternMode::kCaseInsensitive
                                           : PatternMode::kCaseSensitive);
  if (!reverse) {
    PatternMatch match;
    if (static_cast<size_t>(start) > haystack.size()) return -1;
    return pattern.search(haystack, static_cast<size_t>(start), &match)
               ? static_cast<int32_t>(match.start)
               : -1;
  }
  int32_t found = -1;
  PatternMatch match;
  size_t from = 0;
  // Patterns search only forwards, so a backward search walks through the matches and keeps the
  // last one that begins no later than the start. Going on one byte after each match's beginning,
  // not after its end, also finds overlapping ones: aa in aaaa matches at 0, 1 and 2, and the
  // answer is 2.
  while (from <= haystack.size() && pattern.search(haystack, from, &match) &&
         match.start <= static_cast<size_t>(start)) {
    found = static_cast<int32_t>(match.start);
    from = match.start + 1;
  }
  return found;
}

// ---------------------------------------------------------------- statements

PatchBuffer& Interpreter::buffer(const Place& place) {
  // The pointer is set only while run_on is running patches, so patch statements and buffer
  // expressions reached any other way end here with a message instead of a null dereference.
  if (!buffer_) fail_at(place, "a patch outside a file or text being patched");
  return *buffer_;
}

void Interpreter::assign(const Assignment& a) {
  if (a.target.op == Op::kArrayRef) {
    std::string array = text(a.target.text);
    std::vector<std::string> key = key_of(a.target);
    std::string name = array_entry_name(array, key);
    int32_t value = combined(a, name);
    env_.set_integer(name, value);
    // The key is recorded besides the value, because loops over the array go by the key list. An
    // entry set without it could be read by name but would not be visited by php_each.
    env_.add_key(array, key);
    return;
  }
  // The common case, a plain name without percent signs, uses the slot remembered in the
  // expression and saves a lookup by name. A name with percent signs may mean another variable
  // each time, so it must not be remembered.
  if (a.target.op == Op::kWord && !may_substitute(a.target.name)) {
    Variable& slot = word_slot(a.target);
    int32_t value = combined(a, a.target.name, &slot);
    // The write goes through env_.change and not straight into the slot, since it is the
    // environment that puts values back when a scope closes.
    env_.change(slot).set_integer(value);
    return;
  }
  std::string name = name_of(a.target);
  int32_t value = combined(a, name);
  env_.set_integer(name, value);
}

// Remembers in the expression itself where its variable lives, together with the id of the
// environment it was looked up in, so a script run against another environment looks it up afresh.
// This needs slots that keep their address for as long as the environment lives. It also writes to
// an expression passed as const, so one script tree must not be run by two threads at once.
Variable& Interpreter::word_slot(const Expr& e) {
  if (e.cached_for != env_.id()) {
    e.cached_slot = &env_.slot(e.name);
    e.cached_for = env_.id();
  }
  return *e.cached_slot;
}

// Works out the value an assignment stores, without storing it. The operator kNumber marks a plain
// assignment, which needs no earlier value; the others do, and fail when the variable is unset or
// holds no number. The right side is evaluated before the old value is read. With x at 5, adding 3
// gives 8.
int32_t Interpreter::combined(const Assignment& a, const std::string& name, const Variable* slot) {
  int32_t value = evaluate(a.value);
  if (a.op == Op::kNumber) return value;
  const Variable* v = slot ? slot : env_.find(name);
  if (!v || !v->is_set()) fail_at(a.target.place, format("the variable %s is not set", name));
  std::optional<int32_t> old = v->integer();
  if (!old) fail_at(a.target.place, format("the variable %s holds [%s], which is not a number", name, v->text()));
  switch (a.op) {
    case Op::kAdd: return wrapping_add(*old, value);
    case Op::kSubtract: return wrapping_sub(*old, value);
    case Op::kMultiply: return wrapping_mul(*old, value);
    case Op::kDivide: {
      std::optional<int32_t> r = wrapping_div(*old, value);
      if (!r) fail_at(a.value.place, "division by zero");
      return *r;
    }
    case Op::kBitOr: return *old | value;
    case Op::kBitAnd: return *old & value;
    case Op::kBitXor: return *old ^ value;
    case Op::kShiftLeft: return shift_left(*old, value);
    case Op::kShiftRight: return shift_right_logical(*old, value);
    default: return value;
  }
}

void Interpreter::set_target_text(const Expr& target, std::string value) {
  if (target.op == Op::kArrayRef) {
    env_.set_entry(text(target.text), key_of(target), std::move(value));
  } else {
    env_.set_text(name_of(target), std::move(value));
  }
}

// The environment takes array entries as texts through set_entry, so for a number the two steps,
// storing under the entry's name and recording the key, are made here.
void Interpreter::set_target_integer(const Expr& target, int32_t value) {
  if (target.op == Op::kArrayRef) {
    std::string array = text(target.text);
    std::vector<std::string> key = key_of(target);
    env_.set_integer(array_entry_name(array, key), value);
    env_.add_key(array, key);
  } else {
    env_.set_integer(name_of(target), value);
  }
}

void Interpreter::count_iteration(uint64_t& count, const Place& place) {
  // The count goes up before the body runs, so exactly kMaxIterations rounds are allowed and the
  // next one fails. Only loops driven by a condition need this, as the others walk a list of fixed
  // length.
  if (++count > kMaxIterations) runaway_loop(place);
}

[[gnu::noinline]] void Interpreter::runaway_loop(const Place& place) {
  fail_at(place, format("the loop ran more than %d times", static_cast<int64_t>(kMaxIterations)));
}

[[gnu::noinline]] void Interpreter::with_tra(const Statement& s) {
  std::vector<std::string> files;
  // The file names are worked out before the host switches tables, so a translation used in a name
  // comes from the table that is current outside the block.
  for (const Text& t : s.texts) files.push_back(text(t));
  host_.with_translations(files, [&] { run(s.bodies[0]); });
}

void Interpreter::run(const Block& block) {
  for (const Statement& s : block) execute(s);
}

void Interpreter::run_on(PatchBuffer& buffer, const Block& patches) {
  // Patch blocks nest, as when a patch inside a copy works on a text of its own. The destructor
  // brings the outer buffer back even when a patch throws; otherwise buffer_ would keep pointing
  // at a buffer that no longer exists.
  struct Restore {
    PatchBuffer*& current;
    PatchBuffer* outer;
    ~Restore() { current = outer; }
  } restore{buffer_, buffer_};
  buffer_ = &buffer;
  run(patches);
}

// Saves the value a name has before a macro changes it, for end_macro to put back. The caller must
// therefore run this before the assignment, as execute and execute_simple do.
void Interpreter::local(const Expr& target) {
  if (locals_.empty()) return;  // outside a macro: an ordinary variable
  std::string name = name_of(target);
  auto& frame = locals_.back();
  for (const auto& [known, old] : frame) {
    // Only the first LOCAL of a name in a macro is recorded. A second record would hold a value
    // the macro itself had set, and end_macro, going through the frame in order, would leave that
    // one behind.
    if (known == name) return;
  }
  const Variable* v = env_.find(name);
  // A name with no variable yet is saved as an empty Variable, so that leaving the macro unsets it
  // again.
  frame.emplace_back(name, v ? *v : Variable{});
}

// Handles the statements that run other statements and passes the rest to execute_simple. Keep new
// cases with strings or other sizeable temporaries out of this function, since its stack frame is
// repeated for every level of nested blocks and calls.
void Interpreter::execute(const Statement& s) {
  using K = Statement::Kind;
  switch (s.kind) {
    case K::kSet:
      assign(*s.assignment);
      return;
    case K::kLocalSet:
      local(s.assignment->target);
      assign(*s.assignment);
      return;
    case K::kIf:
      if (evaluate(s.exprs[0]) != 0) {
        run(s.bodies[0]);
      } else if (s.bodies.size() > 1) {
        run(s.bodies[1]);
      }
      return;
    case K::kWhile: {
      uint64_t count = 0;
      while (evaluate(s.exprs[0]) != 0) {
        count_iteration(count, s.place);
        run(s.bodies[0]);
      }
      return;
    }
    case K::kFor: {
      for (const Assignment& a : s.inits) assign(a);
      uint64_t count = 0;
      // A loop without a condition goes on until a statement in it throws or the iteration limit
      // is reached.
      while (s.exprs.empty() || evaluate(s.exprs[0]) != 0) {
        count_iteration(count, s.place);
        run(s.bodies[0]);
        for (const Assignment& a : s.steps) assign(a);
      }
      return;
    }
    case K::kForEach: {
      for (const Text& item : s.texts) {
        // Each item is worked out when its turn comes, so a variable changed by the body shows in
        // the items after it.
        set_target_text(*s.target, text(item));
        run(s.bodies[0]);
      }
      return;
    }
    case K::kPhpEach:
      php_each(s);
      return;
    case K::kMatch:
      match(s);
      return;
    case K::kTry:
      try_block(s);
      return;
    case K::kDefineFunction:
      // A function exists from the moment its definition is executed, not from when the script is
      // read, so a call that runs earlier does not find it. A later definition of the same name
      // replaces the earlier one.
      functions_[s.function->name] = s.function;
      return;
    case K::kCall:
      call(s);
      return;
    case K::kWithScope: {
      ScopeGuard guard{env_, env_.open_scope()};
      run(s.bodies[0]);
      return;
    }
    case K::kInclude:
      include(s);
      return;
    case K::kInnerAction:
      run(s.bodies[0]);
      return;
    case K::kBashFor:
      bash_for(s);
      return;
    case K::kNothing:
      return;
    case K::kWithTra:
      with_tra(s);
      return;
    default:
      execute_simple(s);
      return;
  }
}

// The statements that run no statements of their own, out of line: their
// temporaries stay out of the frame of execute, which every level of a
// recursion of calls and loops keeps on the stack.
[[gnu::noinline]] void Interpreter::execute_simple(const Statement& s) {
  using K = Statement::Kind;
  switch (s.kind) {
    case K::kSprint:
      set_target_text(*s.target, text(s.texts[0]));
      return;
    case K::kLocalSprint:
      local(*s.target);
      set_target_text(*s.target, text(s.texts[0]));
      return;
    case K::kToLower:
    case K::kToUpper: {
      std::string name = name_of(*s.target);
      const std::string* value = env_.text_of(name);
      if (!value) fail_at(s.place, format("the variable %s is not set", name));
      std::string changed = s.kind == K::kToUpper ? latin1_upper(*value) : lower_text(*value);
      env_.set_text(name, std::move(changed));
      return;
    }
    case K::kPrint:
      to_console_and_log("\n%s\n", text(s.texts[0]));
      return;
    case K::kLog:
      to_log_only("%s\n", text(s.texts[0]));
      return;
    case K::kWarn:
      to_console_and_log("WARNING: %s\n", text(s.texts[0]));
      // This flag is what install returns for the component; the warning does not stop the run.
      warned_ = true;
      return;
    case K::kFail:
    case K::kAbort: {
      std::string message = text(s.texts[0]);
      to_console_and_log("FAILURE:\n%s\n", message);
      // ABORT leaves as Stop and FAIL through fail, so a handler can tell them apart by type. The
      // message has been printed by then in both cases.
      if (s.kind == K::kAbort) throw Stop(message);
      fail(message);
    }
    case K::kReadln: {
      std::optional<std::string> line = host_.read_line();
      if (!line) {
        fail_at(s.place, s.construct + ": there is no console input to read (the answers are "
                                       "automatic or the input has ended)");
      }
      set_target_text(*s.target, std::move(*line));
      return;
    }
    case K::kSilent:
      silent_ = true;
      return;
    case K::kVerbose:
      silent_ = false;
      return;
    case K::kDefineArray: {
      std::string array = text(s.texts[0]);
      for (size_t i = 1; i < s.texts.size(); ++i) {
        // The first text is the array's name, so the elements begin at 1 while their keys begin at
        // 0: the text at 1 is stored under key 0.
        env_.set_entry(array, {text_of_integer(static_cast<int32_t>(i - 1))}, text(s.texts[i]));
      }
      return;
    }
    case K::kDefineAssociative: {
      std::string array = text(s.texts[0]);
      for (const auto& [key_texts, value] : s.pairs) {
        std::vector<std::string> key;
        for (const Text& part : key_texts) key.push_back(text(part));
        env_.set_entry(array, key, text(value));
      }
      return;
    }
    case K::kClearArray:
      env_.clear_array(text(s.texts[0]));
      return;
    case K::kSortArray:
      env_.sort_keys(text(s.texts[0]), s.flag);
      return;
    case K::kOuterPatch:
    case K::kInnerPatch: {
      // The patches work on a copy of the text. Without a target the changed copy is dropped, and
      // what remains is only what the patches did to variables.
      PatchBuffer inner(text(s.texts[0]));
      run_on(inner, s.bodies[0]);
      if (s.target) set_target_text(*s.target, inner.take());
      return;
    }
    case K::kCopy:
      copy(s);
      return;
    case K::kMkdir:
      if (!silent_) to_console_and_log("Creating %d directories\n", static_cast<int64_t>(s.texts.size()));
      for (const Text& dir : s.texts) host_.make_directory(text(dir));
      return;
    case K::kRead: {
      int32_t offset = evaluate(s.exprs[0]);
      Width width = static_cast<Width>(s.width);
      // The first attempt reports an offset outside the buffer as no value. The ELSE expression is
      // evaluated only then; without one the plain read is made, so that the failure is reported
      // under the construct's name.
      std::optional<int32_t> value = buffer(s.place).try_read(offset, width, s.is_signed);
      if (!value) {
        if (!s.has_else) value = buffer(s.place).read(s.construct, offset, width, s.is_signed);
        else value = evaluate(s.exprs[1]);
      }
      set_target_integer(*s.target, *value);
      return;
    }
    case K::kReadAscii: {
      int32_t offset = evaluate(s.exprs[0]);
      int32_t length = s.exprs.size() > 1 ? evaluate(s.exprs[1]) : 8;
      PatchBuffer& b = buffer(s.place);
      std::string value;
      // NULL: up to the first NUL, at most `length` bytes, not past the end.
      if (s.flag && b.holds(offset, 0)) length = std::min(length, b.size() - offset);
      if (b.holds(offset, length)) {
        value = b.read_ascii(s.construct, offset, length);
      } else if (s.has_else) {
        value = text(s.texts[0]);
      } else {
        value = b.read_ascii(s.construct, offset, length);
      }
      set_target_text(*s.target, std::move(value));
      return;
    }
    case K::kReadStrref: {
      int32_t reference = buffer(s.place).read(s.construct, evaluate(s.exprs[0]), Width::kLong, true);
      set_target_text(*s.target, host_.string_text(reference));
      return;
    }
    case K::kWrite:
      write(s);
      return;
    case K::kWriteAscii: {
      int32_t offset = evaluate(s.exprs[0]);
      std::string value = text(s.texts[0]);
      std::optional<int32_t> length;
      if (s.exprs.size() > 1) length = evaluate(s.exprs[1]);
      // One byte more than the text is asked for, so abc takes 4 bytes. A length given by the
      // script wins over this.
      if (s.flag && !length) length = static_cast<int32_t>(value.size()) + 1;  // WRITE_ASCIIT
      buffer(s.place).write_ascii(s.construct, offset, value, length);
      return;
    }
    case K::kWriteAsciiList: {
      int32_t offset = evaluate(s.exprs[0]);
      for (const Text& t : s.texts) {
        buffer(s.place).write_ascii(s.construct, offset, text(t), 8);
        // Every text takes a field of 8 bytes whatever its length, so the third one starts 16
        // bytes after the given offset.
        offset += 8;
      }
      return;
    }
    case K::kInsertBytes:
      buffer(s.place).insert(s.construct, evaluate(s.exprs[0]), evaluate(s.exprs[1]));
      return;
    case K::kDeleteBytes:
      buffer(s.place).remove(s.construct, evaluate(s.exprs[0]), evaluate(s.exprs[1]));
      return;
    case K::kSay: {
      int32_t offset = evaluate(s.exprs[0]);
      PatchBuffer& b = buffer(s.place);
      b.require(s.construct, offset, 4);  // before a new string is added
      int32_t reference = host_.resolve_string(lse(s.texts[0]));
      b.write(s.construct, offset, Width::kLong, reference);
      return;
    }
    case K::kGetOffsetArray:
      offset_array(s);
      return;
    case K::kLoadTra:
      for (const Text& t : s.texts) host_.load_translations(text(t));
      return;
    case K::kOlderAction: {
      Tp2Action action = older_action(s);
      host_.run_older_action(action);
      // ADD_KIT and ADD_MUSIC name their new row: the mod reads it as %name%.
      const std::string* named = nullptr;
      if (const auto* kit = std::get_if<Tp2Action::AddKit>(&action.value)) named = &kit->kit.name;
      if (const auto* music = std::get_if<Tp2Action::AddMusic>(&action.value)) named = &music->name;
      if (named) env_.set_text(*named, host_.older_variable(*named));
      return;
    }
    case K::kReraise:
      reraise(s);
    case K::kTextPatch:
      text_patch(s);
      return;
    case K::kFileAction:
      FileActions::run(*this, s);
      return;
    case K::kGameAction:
      GameActions::run(*this, s);
      return;
    case K::kEvaluateBuffer: {
      PatchBuffer& b = buffer(s.place);
      // The result is a new string, complete before it replaces the bytes it was made from. It may
      // be longer or shorter, so offsets taken before this statement may no longer fit.
      b.mutable_bytes() = substitute(b.bytes(), env_);
      return;
    }
    case K::kNotSupported:
      // GameData is asked first and answers true when it has carried out the patch, so the refusal
      // below is reached only for what it does not know either.
      if (GameData::patch(*this, s)) return;
      not_supported(s.place, s.construct);
    default:
      return;
  }
}

void Interpreter::write(const Statement& s) {
  int32_t offset = evaluate(s.exprs[0]);
  Width width = static_cast<Width>(s.width);
  PatchBuffer& b = buffer(s.place);
  // THIS: the value now at the offset (0 where the write will fail anyway).
  this_stack_.push_back(b.try_read(offset, width, s.is_signed).value_or(0));
  int32_t value;
  // The entry for THIS has to go on the failing path too. One left behind would let a later THIS
  // outside any write find a stale value instead of failing.
  try {
    value = evaluate(s.exprs[1]);
  } catch (...) {
    this_stack_.pop_back();
    throw;
  }
  this_stack_.pop_back();
  // Bytes and shorts take the values of either reading (-128 to 255 for a
  // byte); the signed forms only the signed range. Every value fits a long.
  int64_t low = -(int64_t{1} << (8 * s.width - 1));
  // For 2 bytes the range is -32768 to 65535, or to 32767 for the signed form. The limits are held
  // in 64 bits because the shift by 32 for a 4-byte value would overflow an int, although that
  // width is not checked.
  int64_t high = s.is_signed ? (int64_t{1} << (8 * s.width - 1)) - 1 : (int64_t{1} << (8 * s.width)) - 1;
  if (s.width < 4 && (value < low || value > high)) {
    fail_at(s.place, format("%s: the value %d does not fit %d byte(s)", s.construct, value, s.width));
  }
  b.write(s.construct, offset, width, value);
}

void Interpreter::offset_array(const Statement& s) {
  // exprs: [base] offset offsize count countsize index indexsize length.
  PatchBuffer& b = buffer(s.place);
  size_t i = 0;
  int32_t base = 0;
  const bool relative = s.flag;  // GET_OFFSET_ARRAY2
  if (s.exprs.size() < (relative ? 8u : 7u)) {
    std::string named = s.texts.size() > 1 ? text(s.texts[1]) : std::string();
    fail_at(s.place, format("%s: unknown offset-array layout %s", s.construct, named));
  }
  if (relative) base = evaluate(s.exprs[i++]);
  int32_t offset = evaluate(s.exprs[i++]);
  int32_t offsize = evaluate(s.exprs[i++]);
  int32_t count_at = evaluate(s.exprs[i++]);
  int32_t countsize = evaluate(s.exprs[i++]);
  int32_t index_at = evaluate(s.exprs[i++]);
  int32_t indexsize = evaluate(s.exprs[i++]);
  int32_t length = evaluate(s.exprs[i++]);
  auto field = [&](int32_t at, int32_t size) -> int32_t {
    // A size of 0 says that the layout has no such field, and its value is then 0. The index field
    // of a table without sub-ranges can be left out this way.
    if (size == 0) return 0;
    if (size != 1 && size != 2 && size != 4) fail_at(s.place, format("%s: field size %d", s.construct, size));
    return b.read(s.construct, at, static_cast<Width>(size), false);
  };
  // The field with the table's position is read at its own offset, while the count and index
  // fields below are taken from the base. That lets a record inside the file, found at the base,
  // own a run of entries in a table shared by all records.
  int32_t table = field(offset, offsize);
  // The language's arithmetic: 32-bit, wrapping.
  int32_t count = field(wrapping_add(base, count_at), countsize);
  int32_t first = field(wrapping_add(base, index_at), indexsize);
  // More records than the whole buffer could hold: the count of a damaged
  // file, which would fill the array with millions of entries.
  if (count > b.size() / std::max(length, 1)) {
    fail_at(s.place, format("%s: %d entries of %d bytes do not fit in the buffer of %d bytes",
                            s.construct, count, length, b.size()));
  }
  std::string array = text(s.texts[0]);
  // Entries from an earlier, longer result would otherwise stay in the array after the new ones.
  // When the count is 0 the array ends up empty.
  env_.clear_array(array);
  for (int32_t n = 0; n < count; ++n) {
    // Entry n lies at table + (first + n) * length. With a table at 200, a first index of 2 and
    // records of 48 bytes, entry 1 is at 200 + 3 * 48 = 344.
    env_.set_entry(array, {text_of_integer(n)},
                   text_of_integer(wrapping_add(table, wrapping_mul(wrapping_add(first, n), length))));
  }
}

Tp2Action Interpreter::older_action(const Statement& s) {
  using O = Statement::Older;
  auto conditions = [&] {
    std::vector<CopyCondition> out;
    for (const auto& [wanted, t] : s.conditions) {
      if (wanted) out.push_back(CopyCondition::If{text(t)});
      else out.push_back(CopyCondition::Unless{text(t)});
    }
    return out;
  };
  switch (s.older) {
    case O::kAppend:
      return Tp2Action::Append{text(s.texts[0]), text(s.texts[1]), conditions()};
    case O::kAppendCol:
      return Tp2Action::AppendCol{text(s.texts[0]), split_column_values(text(s.texts[1])),
                                  conditions()};
    case O::kStringSet:
      return Tp2Action::StringSet{text(s.texts[0]), lse(s.texts[1])};
    case O::kRequireFile:
      return Tp2Action::RequireFile{text(s.texts[0]), lse(s.texts[1])};
    case O::kForbidFile:
      return Tp2Action::ForbidFile{text(s.texts[0]), lse(s.texts[1])};
    case O::kAtExit:
      return Tp2Action::AtExit{text(s.texts[0]), s.flag};
    case O::kAtInteractiveExit:
      return Tp2Action::AtInteractiveExit{text(s.texts[0]), s.flag};
    case O::kAddMusic:
      return Tp2Action::AddMusic{text(s.texts[0]), text(s.texts[1])};
    case O::kAddKit: {
      KitDefinition kit;
      // The order of these pointers is the order of the statement's first 13 texts, so a field
      // moved here silently takes another column's value. The texts from 13 on need converting and
      // are handled one by one below.
      std::string* fields[] = {&kit.name,     &kit.clasweap,       &kit.weapprof,     &kit.abclasrq,
                               &kit.abclsmod, &kit.abdcdsrq,       &kit.abdcscrq,     &kit.alignmnt,
                               &kit.dualclas, &kit.ability_file,   &kit.include_tables,
                               &kit.kitlist_tail, &kit.abbreviation};
      for (size_t i = 0; i < 13; ++i) *fields[i] = text(s.texts[i]);
      kit.stweap_values = split_column_values(text(s.texts[13]));
      kit.lower = lse(s.texts[14]);
      kit.mixed = lse(s.texts[15]);
      kit.help = lse(s.texts[16]);
      return Tp2Action::AddKit{std::move(kit)};
    }
  }
  not_supported(s.place, s.construct);
}

void Interpreter::bash_for(const Statement& s) {
  std::string directory = text(s.texts[0]);
  Pattern pattern(text(s.texts[1]), PatternMode::kCaseInsensitive);
  for (const std::string& file : host_.list_directory(directory)) {
    // The pattern may match anywhere in the name. The directory is listed once, before the first
    // round, so files the body creates are not visited.
    if (!pattern.search(file)) continue;
    std::string path = directory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += file;
    // The listing holds directories as well, and only files are given to the body.
    if (host_.directory_exists(path)) continue;
    auto [res, ext] = split_extension(file);
    // These are ordinary variables of the current scope. They are set anew for each file, so
    // changes the body makes to them do not carry over, and after the loop they still describe the
    // last file.
    env_.set_text("BASH_FOR_DIRECTORY", directory);
    env_.set_text("BASH_FOR_FILESPEC", path);
    env_.set_text("BASH_FOR_FILE", file);
    env_.set_text("BASH_FOR_RES", res);
    env_.set_text("BASH_FOR_EXT", ext);
    env_.set_integer("BASH_FOR_SIZE", static_cast<int32_t>(host_.file_size(path)));
    run(s.bodies[0]);
  }
}

void Interpreter::php_each(const Statement& s) {
  std::string array = text(s.texts[0]);
  std::string key_var = text(s.texts[1]);
  std::string value_var = text(s.texts[2]);
  // A copy: the body may add keys, which are not visited.
  std::vector<std::vector<std::string>> keys = env_.keys_of(array);
  for (const std::vector<std::string>& key : keys) {
    // A key of one part goes into the key variable itself, while longer keys are spread over
    // numbered ones: with the key variable k, the key (a, b) sets k_0 to a and k_1 to b, and k
    // keeps what it had.
    if (key.size() == 1) {
      env_.set_text(key_var, key[0]);
    } else {
      for (size_t i = 0; i < key.size(); ++i) {
        env_.set_text(key_var + "_" + text_of_integer(static_cast<int32_t>(i)), key[i]);
      }
    }
    if (const std::string* value = env_.text_of(array_entry_name(array, key))) {
      env_.set_text(value_var, *value);
    } else {
      // A listed key may have no value left, for instance when the body has touched the entry. The
      // variable is then emptied, or it would still show the value of the previous key.
      env_.set_text(value_var, "");
    }
    run(s.bodies[0]);
  }
}

void Interpreter::match(const Statement& s) { run_case(s, value_text(s.exprs[0])); }

// Runs the first case that fits and tells whether there was one, so that a caller can decide what
// happens when none does. Cases are tried in written order, and a case without values fits
// anything, so those after an unguarded DEFAULT are not reached.
bool Interpreter::run_case(const Statement& s, const std::string& value) {
  std::optional<int32_t> number = integer_of_text(value);
  for (const Statement::Case& c : s.cases) {
    bool hit = c.values.empty();  // DEFAULT
    for (const Expr& candidate : c.values) {
      // In this form the case's values are conditions of their own, and the matched value plays no
      // part.
      if (c.any) {
        if (evaluate(candidate) != 0) hit = true;
      } else {
        std::string other = value_text(candidate);
        std::optional<int32_t> other_number = integer_of_text(other);
        if ((number && other_number) ? *number == *other_number : value == other) hit = true;
      }
      if (hit) break;
    }
    // The guard is evaluated only for a case that fits otherwise, after its values. When it gives
    // 0 the search goes on with the next case.
    if (hit && c.guard && evaluate(*c.guard) == 0) hit = false;
    if (hit) {
      run(c.body);
      return true;
    }
  }
  return false;
}

// A call keeps little on the stack while the function runs: the lookups,
// the arguments and the values handed back are made out of line, so that
// calls can nest a thousand deep on a small stack.
void Interpreter::call(const Statement& s) {
  // The flag marks a macro. For functions GameData comes first and returns true when it has dealt
  // with the call itself.
  if (!s.flag && GameData::call(*this, s)) return;
  const Function& function = callee(s);
  if (++depth_ > kMaxDepth) too_deep(s);
  struct Depth {
    int& depth;
    ~Depth() { --depth; }
  } depth{depth_};
  if (s.flag) {
    // A macro runs in the caller's scope, so what it sets stays set. Only the names it declares
    // LOCAL are put back, from the frame opened here, and that has to happen on the failing path
    // as well.
    locals_.emplace_back();
    try {
      run(function.body);
    } catch (...) {
      end_macro();
      throw;
    }
    end_macro();
    return;
  }
  Arguments arguments = evaluate_arguments(s);
  Returned returned;
  {
    ScopeGuard guard{env_, env_.open_scope()};
    std::vector<std::vector<std::pair<std::string, Variable>>> saved_locals;
    // The caller's macro frames are set aside while the function runs. With locals_ empty, a LOCAL
    // in the function's own body acts as an ordinary assignment; otherwise its name would be saved
    // in the frame of a macro further out. The frames come back before the scope closes, as the
    // guards are destroyed in reverse order.
    saved_locals.swap(locals_);
    struct RestoreLocals {
      std::vector<std::vector<std::pair<std::string, Variable>>>& locals;
      std::vector<std::vector<std::pair<std::string, Variable>>>& saved;
      ~RestoreLocals() { locals.swap(saved); }
    } restore{locals_, saved_locals};
    enter(function, arguments);
    run(function.body);
    // What RET and RET_ARRAY copy back, read before the scope closes.
    returned = collect_returns(*s.call);
  }
  // The scope is closed by now, so the values land in the caller's variables and are not undone
  // with the function's own.
  deliver(returned);
}

// The functions mods call without defining them, which this system is to
// provide (a mod's own definition of one of these names wins).
bool is_built_in_function(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "fj_are_structure", "ADD_SPELL_EFFECT", "ALTER_EFFECT", "DELETE_EFFECT", "ADD_CRE_EFFECT",
      "CLONE_EFFECT", "HANDLE_AUDIO", "ADD_ITEM_EQEFFECT", "HANDLE_CHARSETS",
      "ALTER_ITEM_HEADER", "ADD_ITEM_EFFECT", "ALTER_SPELL_HEADER", "RES_NAME_OF_SPELL_NUM",
      "RES_OF_FILESPEC", "DELETE_SPELL_EFFECT", "DIRECTORY_OF_FILESPEC", "EXT_OF_FILESPEC",
      "DELETE_ITEM_EQEFFECT", "ADD_AREA_ITEM", "ADD_WORLDMAP_LINKS", "FILE_OF_FILESPEC",
      "HANDLE_TILESETS", "REPLACE_AREA_ITEM", "ALTER_AREA_ACTOR", "ALTER_AREA_DOOR",
      "ALTER_AREA_ENTRANCE", "ALTER_SPELL_EFFECT", "GET_UNIQUE_FILE_NAME",
      "RES_NUM_OF_SPELL_NAME", "DELETE_AREA_ITEM", "INSTALL_PVRZ", "SUBSTRING",
      "UPDATE_PVRZ_INDICES", "ADD_SPELL_CFEFFECT", "ALTER_AREA_REGION", "ALTER_ITEM_EFFECT",
      "DELETE_CRE_EFFECT", "DELETE_CRE_ITEM", "DELETE_ITEM_EFFECT", "DELETE_ITEM_HEADER",
      "DELETE_SPELL_HEADER", "ADD_CRE_ITEM_FLAGS", "ADD_STORE_CURE", "ALTER_AREA_CONTAINER",
      "DELETE_WORLDMAP_LINKS", "FIND_FREE_PVRZ_INDEX", "FJ_CRE_VALIDITY", "ITEM_EFFECT_TO_SPELL",
      "REPLACE_STORE_ITEM",
  };
  return names.count(name) > 0;
}

[[gnu::noinline]] const Function& Interpreter::callee(const Statement& s) {
  std::string name = text(s.call->name);
  auto it = functions_.find(name);
  if (it == functions_.end()) {
    // Reached only when no definition was found under the name. It separates a function that
    // scripts may expect to be there from a misspelt one, which gets the message below.
    if (is_built_in_function(name)) not_supported(s.place, "the built-in function " + name);
    fail_at(s.place, format("%s: no function %s is defined", s.construct, name));
  }
  const Function& function = *it->second;
  using FK = Function::Kind;
  const bool macro_call = s.flag;
  const bool patch_call = s.in_patches;
  // The kind has to suit the place of the call: a macro call needs a macro for patches or for
  // actions exactly, while a function call also accepts a dimorphic one in both places.
  bool fits;
  if (macro_call) {
    fits = function.kind == (patch_call ? FK::kPatchMacro : FK::kActionMacro);
  } else {
    fits = function.kind == FK::kDimorphic ||
           function.kind == (patch_call ? FK::kPatch : FK::kAction);
  }
  if (!fits) {
    fail_at(s.place, format("%s: %s is not a%s", s.construct, name,
                            macro_call ? (patch_call ? " patch macro" : "n action macro")
                                       : (patch_call ? " patch function" : "n action function")));
  }
  return function;
}

[[gnu::noinline]] void Interpreter::too_deep(const Statement& s) {
  // call has raised the depth but not yet made the guard that lowers it, so it is lowered here.
  // Otherwise each caught failure of this kind would leave the limit one level closer.
  --depth_;
  fail_at(s.place, format("%s: calls nested deeper than %d", s.construct,
                          static_cast<int64_t>(kMaxDepth)));
}

// The arguments, evaluated in the caller's scope.
[[gnu::noinline]] Interpreter::Arguments Interpreter::evaluate_arguments(const Statement& s) {
  const Call& call = *s.call;
  Arguments given;
  auto argument = [&](const Parameter& p, bool number) {
    std::string pname = text(p.name);
    Variable v;
    if (number && p.number) {
      v.set_integer(evaluate(*p.number));
    } else if (!number && p.text) {
      v.set_text(text(*p.text));
    } else if (const Variable* own = env_.find(pname); own && own->is_set()) {
      v = *own;
    } else {
      fail_at(s.place, format("%s: %s %s without a value, and no variable %s is set", s.construct,
                              number ? "INT_VAR" : "STR_VAR", pname, pname));
    }
    given.emplace_back(std::move(pname), std::move(v));
  };
  for (const Parameter& p : call.int_vars) argument(p, true);
  for (const Parameter& p : call.str_vars) argument(p, false);
  return given;
}

// In the function's scope: the parameters' defaults, then the arguments.
[[gnu::noinline]] void Interpreter::enter(const Function& function, Arguments& arguments) {
  // Defaults are evaluated in order inside the new scope, so one may use a parameter set before
  // it, integers coming before texts. They are evaluated even when the caller gives the argument,
  // so a default that fails makes the call fail in any case. Parameters without a default start at
  // 0 or as the empty text.
  for (const Parameter& p : function.int_vars) {
    env_.set_integer(text(p.name), p.number ? evaluate(*p.number) : 0);
  }
  for (const Parameter& p : function.str_vars) {
    env_.set_text(text(p.name), p.text ? text(*p.text) : std::string());
  }
  // The arguments come last and so override the defaults. Names the function does not declare are
  // set as well, as variables of its scope.
  for (auto& [pname, v] : arguments) env_.change(pname).assign(v);
}

// Copies whole variables, not references to them, because the scope they live in closes right
// after this. The names on the caller's side are worked out here too, and so with the function's
// variables. A name the function did not set is handed back as an empty Variable.
[[gnu::noinline]] Interpreter::Returned Interpreter::collect_returns(const Call& call) {
  Returned returned;
  for (const auto& [caller_name, function_name] : call.rets) {
    std::string from = text(function_name);
    const Variable* v = env_.find(from);
    returned.variables.emplace_back(text(caller_name), v ? *v : Variable{});
  }
  for (const auto& [caller_name, function_name] : call.ret_arrays) {
    std::string from = text(function_name);
    ReturnedArray array{text(caller_name), env_.keys_of(from), {}};
    for (const auto& key : array.keys) {
      const Variable* v = env_.find(array_entry_name(from, key));
      array.values.push_back(v ? *v : Variable{});
    }
    returned.arrays.push_back(std::move(array));
  }
  return returned;
}

[[gnu::noinline]] void Interpreter::deliver(Returned& returned) {
  for (auto& [to, v] : returned.variables) env_.change(to).assign(v);
  for (ReturnedArray& array : returned.arrays) {
    for (size_t i = 0; i < array.keys.size(); ++i) {
      env_.change(array_entry_name(array.name, array.keys[i])).assign(array.values[i]);
    }
    // The key list is replaced, not added to, so keys the caller's array had before are no longer
    // listed. It is moved out only after the loop above, which still reads it.
    env_.set_keys(array.name, std::move(array.keys));
  }
}

// Puts back what local saved in the innermost frame and drops that frame. call runs this once for
// each frame it opens, whether the body ends normally or by a failure.
void Interpreter::end_macro() {
  for (auto& [name, old] : locals_.back()) env_.change(name).assign(old);
  locals_.pop_back();
}

void Interpreter::include(const Statement& s) {
  for (const Text& file : s.texts) {
    std::string path = text(file);
    // Shared ownership keeps the block alive while it runs: an include inside it may load the same
    // path again and replace the entry in the cache.
    std::shared_ptr<const Block> block;
    auto cached = includes_.find(path);
    // A plain include parses a path once and runs the remembered block after that, so later
    // changes to the file go unseen. With evaluated contents the text depends on the variables of
    // the moment, and it has to be read and parsed anew.
    if (cached != includes_.end() && !s.flag && !s.evaluate_buffer) {
      block = cached->second;
    } else {
      std::string contents;
      if (auto inline_file = inline_files_.find(path); inline_file != inline_files_.end()) {
        contents = inline_file->second;
      } else {
        contents = host_.read_file(path);
      }
      if (s.evaluate_buffer) contents = substitute(contents, env_);
      if (!script_.load_library) not_supported(s.place, s.construct);
      block = std::make_shared<const Block>(
          script_.load_library(path, contents, s.in_patches, inline_files_));
      includes_[path] = block;
    }
    run(*block);
  }
}

std::string Interpreter::read_source(const std::string& path) {
  if (auto inline_file = inline_files_.find(path); inline_file != inline_files_.end()) {
    return inline_file->second;
  }
  return host_.read_file(path);
}

void Interpreter::copy(const Statement& s) {
  const Copy& c = *s.copy;
  std::vector<std::pair<std::string, std::string>> written;
  written.reserve(c.pairs.size());
  // All names are worked out before the first file is copied, so variables set by the patches of
  // one file cannot change the names of the files after it.
  for (const auto& [source, destination] : c.pairs) {
    written.emplace_back(text(source), text(destination));
  }
  if (!silent_) to_console_and_log("Copying %d file(s) ...\n", static_cast<int64_t>(written.size()));
  std::vector<std::pair<std::string, std::string>> pairs;
  // Inline files are copy sources of their own: they are not on the disk.
  bool any_inline = false;
  for (const auto& pair : written) any_inline |= inline_files_.count(pair.first) > 0;
  // Only the host expands directories and patterns, and it would look for inline files on the
  // disk. One inline source therefore makes all pairs of the statement be taken exactly as
  // written.
  pairs = any_inline && !c.existing ? written : host_.copy_pairs(c.existing, c.regexp, written);
  for (const auto& [source, destination] : pairs) copy_one(s, c, source, destination);
}

// Copies one file: reads it, checks the conditions, sets the SOURCE and DEST variables, patches
// and then writes. The order matters, as the patches read those variables, and a file turned down
// by a condition leaves them as they were.
void Interpreter::copy_one(const Statement& s, const Copy& c, const std::string& source,
                           const std::string& destination) {
  std::string contents;
  if (c.existing) {
    std::optional<std::string> resource = host_.fetch_resource(source);
    if (!resource) {
      if (c.if_exists) return;
      fail_at(s.place, format("%s: the game has no resource [%s]", s.construct, source));
    }
    contents = std::move(*resource);
  } else {
    // With the if-exists option an absent source is skipped quietly. The host gives size 0 for a
    // file it cannot find, so an empty file is skipped too, while directories and inline files go
    // on to the read.
    if (c.if_exists && !inline_files_.count(source) && host_.file_size(source) <= 0 &&
        !host_.directory_exists(source)) {
      return;
    }
    contents = read_source(source);
  }
  // Conditions look at the contents before patching, and each of them must hold; the first that
  // does not ends the copy with a line in the log only.
  for (const Copy::Condition& condition : c.conditions) {
    if (condition.kind == Copy::Condition::Kind::kIfSizeIs) {
      if (static_cast<int64_t>(contents.size()) != condition.size) {
        to_log_only("Not copying [%s] to [%s] because size is %d, NOT %d\n", source, destination,
                    static_cast<int64_t>(contents.size()), condition.size);
        return;
      }
      continue;
    }
    std::string wanted = text(condition.text);
    bool found = Pattern(wanted, PatternMode::kCaseInsensitive).search(contents);
    if (condition.kind == Copy::Condition::Kind::kIf && !found) {
      to_log_only("Not copying [%s] to [%s] because it does NOT contain [%s]\n", source,
                  destination, wanted);
      return;
    }
    if (condition.kind == Copy::Condition::Kind::kUnless && found) {
      to_log_only("Not copying [%s] to [%s] because it DOES contain [%s]\n", source, destination,
                  wanted);
      return;
    }
  }
  std::string target = copy_target(source, destination, host_.directory_exists(destination));
  set_copy_variables(source, target, static_cast<int32_t>(contents.size()));
  // The buffer gets its own copy, so contents stays as it was read and can be compared with the
  // result below.
  PatchBuffer patched(contents);
  if (!c.patches.empty()) {
    try {
      run_on(patched, c.patches);
    } catch (const std::exception& error) {
      // This adds which file was being patched, something the patch's own message does not say,
      // and then passes the same exception on. Nothing has been written for this file yet.
      to_console_and_log("ERROR: [%s] -> [%s] Patching Failed (COPY) (%s)\n", source, destination,
                         failure_text_of(error));
      throw;
    }
  }
  // The comparison is of the bytes, so patches that change something and change it back count as
  // no change.
  if (c.but_only && patched.bytes() == contents) {
    to_log_only("Not copying [%s] to [%s] because it is unchanged\n", source, target);
    return;
  }
  // The patches have run by now, so a read-only copy still leaves the variables they set; only the
  // write is left out.
  if (c.read_only) return;
  host_.write_file(target, patched.bytes());
  to_log_only("Copied [%s] to [%s]\n", source, target);
}

void Interpreter::set_copy_variables(const std::string& source, const std::string& target,
                                     int32_t size) {
  auto parts = [&](const std::string& path, const char* prefix) {
    std::string p(prefix);
    // Both kinds of slash separate folders. For a/b/c.itm the directory is a/b and the file c.itm;
    // a path without a slash gives an empty directory.
    size_t slash = path.find_last_of("/\\");
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto [res, ext] = split_extension(file);
    env_.set_text(p + "_DIRECTORY", directory);
    env_.set_text(p + "_FILESPEC", path);
    env_.set_text(p + "_FILE", file);
    env_.set_text(p + "_RES", res);
    env_.set_text(p + "_EXT", ext);
  };
  parts(source, "SOURCE");
  parts(target, "DEST");
  env_.set_integer("SOURCE_SIZE", size);
}

// ---------------------------------------------------------------- components

std::optional<std::string> Interpreter::refusal(size_t index) {
  // The reasons are checked in a fixed order and the first that applies is returned as the text to
  // show; no value means that the component may be installed. Deprecation comes first, so nothing
  // is evaluated for a deprecated component.
  const ComponentHeader& header = script_.headers_[index];
  const ScriptComponent& component = script_.components[index];
  if (header.deprecated) return host_.display_text(*header.deprecated);
  if (component.group_condition && evaluate(*component.group_condition) == 0) {
    return std::string("its group is not available for this game");
  }
  if (component.subcomponent_condition && evaluate(*component.subcomponent_condition) == 0) {
    return std::string("this choice is not available for this game");
  }
  for (const Predicate& p : component.predicates) {
    bool holds = true;
    switch (p.kind) {
      case Predicate::Kind::kRequire:
        holds = evaluate(*p.condition) != 0;
        break;
      case Predicate::Kind::kRequireComponent:
      case Predicate::Kind::kForbidComponent: {
        bool installed = host_.component_installed(text(p.tp2), evaluate(*p.number));
        // Requiring and forbidding share one test: the predicate holds when "is a requirement"
        // equals "is installed". A forbidden component that is not installed compares false with
        // false and holds. The file predicates below work the same way.
        holds = (p.kind == Predicate::Kind::kRequireComponent) == installed;
        break;
      }
      case Predicate::Kind::kRequireFile:
      case Predicate::Kind::kForbidFile: {
        bool exists = host_.file_size(text(p.tp2)) > 0;
        holds = (p.kind == Predicate::Kind::kRequireFile) == exists;
        break;
      }
    }
    if (!holds) {
      // A translated message is shown as the host gives it, with percent signs left alone, while
      // text would replace the variables in it.
      return p.message.kind == Text::Kind::kTranslation ? host_.display_text(lse(p.message))
                                                        : text(p.message);
    }
  }
  return std::nullopt;
}

std::optional<std::string> Interpreter::readme() {
  for (const Text& file : script_.readmes) {
    std::string path = text(file);
    // The first listed file that exists and is not empty is taken, so the order in the script is
    // an order of preference.
    if (host_.file_size(path) > 0) return path;
  }
  return std::nullopt;
}

// Runs the ALWAYS block and then the component, and returns whether either gave a warning. The
// number is set first so that both can read it. Variables and functions live in the interpreter
// and are not cleared between components, so what one sets is still there for the next.
bool Interpreter::install(size_t index) {
  warned_ = false;
  env_.set_integer("COMPONENT_NUMBER", script_.headers_[index].number);
  run(script_.always);
  run(script_.components[index].actions);
  return warned_;
}

// Runs the ALWAYS block alone, with the number of the component about to go, and none of the
// component's own actions.
void Interpreter::before_removal(size_t index) {
  env_.set_integer("COMPONENT_NUMBER", script_.headers_[index].number);
  run(script_.always);
}

}  // namespace ulvas::tp2::ir

namespace ulvas::tp2 {

// The static_cast is not checked at run time, so the program passed in must really be an
// ir::Script; another kind of Program would be undefined behaviour.
std::unique_ptr<Runner> make_runner(const Program& program, InstallHost& host, RunFacts facts) {
  return std::make_unique<ir::Interpreter>(static_cast<const ir::Script&>(program), host,
                                           std::move(facts));
}

}  // namespace ulvas::tp2
