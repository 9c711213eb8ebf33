/*
 * Turns parsed TP2 file commands into statements and later runs them. lower_file_action() packs a
 * command's arguments into the general fields of an ir::Statement (texts, exprs, bodies, flag and
 * so on), and FileActionRun reads them back by position, so both halves must agree on what a field
 * means for a given action. Texts and values are worked out at run time through the interpreter,
 * and file changes go out through the host. The archive actions are lowered here but run by
 * ArchiveActions. The InstallHost operations at the top are defaults that fail with a message.
 */
#include "tp2/file_actions.h"

#include <algorithm>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/util.h"
#include "game/file_types.h"
#include "tp2/archive_actions.h"
#include "tp2/interpolate.h"
#include "tp2/interpreter.h"
#include "tp2/value.h"

namespace ulvas::tp2 {

// The host operations that only the installer's host offers.
void InstallHost::delete_file(const std::string& path) { fail("DELETE [" + path + "]: not here"); }
void InstallHost::copy_file(const std::string& from, const std::string&) {
  fail("COPY_LARGE [" + from + "]: not here");
}
void InstallHost::move_file(const std::string& from, const std::string&) {
  fail("MOVE [" + from + "]: not here");
}
void InstallHost::compile_sources(const std::vector<std::pair<std::string, std::string>>&,
                                  const std::vector<std::string>&) {
  fail("COMPILE: not here");
}
void InstallHost::extend_script(const std::string& script, const std::string&, const std::string&,
                                bool) {
  fail("EXTEND [" + script + "]: not here");
}
void InstallHost::disable_from_key(const std::vector<std::string>&) {
  fail("DISABLE_FROM_KEY: not here");
}
void InstallHost::run_now(const std::string& command, bool) {
  fail("AT_NOW [" + command + "]: not here");
}

namespace {

using K = ir::Statement::Kind;
using FA = ir::Statement::FileAction;

bool has_option(const Command& c, Cmd id) { return c.option(id) != nullptr; }

// Whether every option of `c` is one of `known`.
bool only_options(const Command& c, std::initializer_list<Cmd> known) {
  // A command without options passes, so a bare APPEND counts as one that has nothing but IF and
  // UNLESS.
  for (const OptionArg& o : c.options) {
    if (std::find(known.begin(), known.end(), o.id) == known.end()) return false;
  }
  return true;
}

}  // namespace

// Returns true when `out` describes the command and false when the command is not handled here.
// Each false return comes before anything is written to `out`, so the caller can still lower the
// command another way; keep that order when adding a case. Arguments are read by fixed position
// without a bounds check, so the indices must match the order in which the parser fills c.args.
bool lower_file_action(const Command& c, ir::Statement& out, const GameDataLowering& lowering,
                       const std::function<ir::Block(const Block&, bool)>& block) {
  const List<Arg>& a = c.args;
  // An argument without a value becomes an empty Text, so the positions of the texts after it do
  // not shift.
  auto text = [&](const Arg& arg) { return arg.value ? lowering.text(*arg.value) : ir::Text{}; };
  auto texts = [&](const Arg& arg, std::vector<ir::Text>& into) {
    for (const ExprPtr& v : arg.values) into.push_back(lowering.text(*v));
  };
  // Pairs are flattened: pair i lands in texts[2i] and texts[2i + 1], and the run walks them in
  // steps of two.
  auto pairs = [&](const Arg& arg) {
    for (const List<Arg>& pair : arg.groups) {
      out.texts.push_back(text(pair[0]));
      out.texts.push_back(text(pair[1]));
    }
  };
  // Several USING options add up in the order they were written. The run reads them back from
  // more_texts, either in with_using() or in compile().
  auto using_files = [&] {
    for (const OptionArg& o : c.options) {
      if (o.id == Cmd::kUsing) texts(o.args[0], out.more_texts);
    }
  };
  // The bool is the answer the run wants from its search: true for IF (the text must be there),
  // false for UNLESS (it must not).
  auto conditions = [&] {
    for (const OptionArg& o : c.options) {
      if (o.id == Cmd::kIf || o.id == Cmd::kUnless) {
        out.conditions.emplace_back(o.id == Cmd::kIf, text(o.args[0]));
      }
    }
  };
  // Returns true so that a case can fill in its fields and end with one return.
  auto as = [&](FA action) {
    out.kind = K::kFileAction;
    out.file_action = action;
    return true;
  };
  switch (c.id) {
    case Cmd::kCopyLarge:
      pairs(a[1]);
      // With IF_EXISTS, copy_large() passes over a missing source instead of stopping.
      out.flag = has_option(c, Cmd::kIfExists);
      return as(FA::kCopyLarge);
    case Cmd::kMove:
      pairs(a[1]);
      return as(FA::kMove);
    case Cmd::kDelete:
      texts(a[1], out.texts);
      return as(FA::kDelete);
    case Cmd::kDisableFromKey:
      texts(a[0], out.texts);
      return as(FA::kDisableFromKey);
    case Cmd::kMakeBiff:
      // texts[0] is the first argument alone; the list follows from index 1.
      out.texts.push_back(text(a[0]));
      texts(a[1], out.texts);
      return as(FA::kMakeBiff);
    case Cmd::kDecompressBiff:
      texts(a[0], out.texts);
      return as(FA::kDecompressBiff);
    case Cmd::kEditSavFile:
      out.exprs.push_back(lowering.expr(*a[0].value));
      out.bodies.push_back(block(a[1].block, true));
      return as(FA::kEditSavFile);
    case Cmd::kCreate:
      out.texts = {text(a[0]), text(a[1])};
      if (const OptionArg* version = c.option(Cmd::kVersionOption)) {
        // Here more_texts holds the version and not USING files, so create() must not be run
        // inside with_using().
        out.more_texts.push_back(text(version->args[0]));
      }
      out.bodies.push_back(block(a[2].block, true));
      return as(FA::kCreate);
    case Cmd::kAppend:
    case Cmd::kAppendOuter:
      // APPEND + and APPEND_OUTER + write as the plain forms, through the
      // transaction, as COPY + does: everything this installer writes is
      // backed up and goes again with the component. The - forms would
      // write a file that is neither recorded nor backed up (COPY - here
      // writes nothing, which for an append is no action at all): they
      // stop, naming the sign.
      if (a[0].present() && a[0].word == "-") {
        out.kind = K::kNotSupported;
        // Added to what `construct` already holds, so that the message names the command together
        // with its sign.
        out.construct += " -";
        return true;
      }
      // Today's installer runs the plain APPEND; the others are run here.
      if (c.id == Cmd::kAppend && only_options(c, {Cmd::kIf, Cmd::kUnless})) return false;
      out.texts = {text(a[1]), text(a[2])};
      // Conditions keep the order of the options, and append() stops at the first one that is not
      // met.
      conditions();
      out.keep_crlf = has_option(c, Cmd::kKeepCrlf);
      // The flag tells append() where the file lives: set, it is a game resource written to the
      // override folder; clear, it is a path used as given.
      out.flag = c.id == Cmd::kAppend;
      // has_else carries IF_EXISTS here; append() looks at it when the game lacks the resource.
      out.has_else = has_option(c, Cmd::kIfExists);
      out.is_signed = has_option(c, Cmd::kButOnlyIfItChanges);
      return as(FA::kAppendOuter);
    case Cmd::kGetFileArray:
    case Cmd::kGetDirectoryArray:
      out.target = lowering.name(*a[0].value);
      out.texts.push_back(text(a[1]));
      // The pattern is added only when given: directory_array() takes a second text as the sign
      // that there is one.
      if (a[2].present()) out.texts.push_back(text(a[2]));
      return as(c.id == Cmd::kGetFileArray ? FA::kGetFileArray : FA::kGetDirectoryArray);
    case Cmd::kCompile:
      texts(a[0], out.texts);
      using_files();
      out.evaluate_buffer =
          has_option(c, Cmd::kEvaluateBufferOption) || has_option(c, Cmd::kEvalOption);
      return as(FA::kCompile);
    case Cmd::kExtendTop:
    case Cmd::kExtendBottom:
      // texts[0] is the script to extend and the sources start at index 1, which is where the loop
      // in extend() begins.
      out.texts.push_back(text(a[0]));
      texts(a[1], out.texts);
      // Pushed even when the block is empty, because extend() reads bodies[0] without asking
      // whether it exists.
      out.bodies.push_back(block(a[2].block, true));
      using_files();
      out.evaluate_buffer =
          has_option(c, Cmd::kEvaluateBufferOption) || has_option(c, Cmd::kEvalOption);
      out.flag = c.id == Cmd::kExtendTop;
      return as(FA::kExtend);
    case Cmd::kAddJournal:
      texts(a[0], out.texts);
      using_files();
      return as(FA::kAddJournal);
    case Cmd::kAddSpell:
      out.texts.push_back(text(a[0]));
      // A missing type or level still takes its place as an empty expression, so exprs[0] stays
      // the type and exprs[1] the level.
      out.exprs.push_back(a[1].value ? lowering.expr(*a[1].value) : ir::Expr{});
      out.exprs.push_back(a[2].value ? lowering.expr(*a[2].value) : ir::Expr{});
      out.target = lowering.name(*a[3].value);
      out.bodies.push_back(block(a[4].block, true));
      return as(FA::kAddSpell);
    case Cmd::kAddProjectile:
      out.texts.push_back(text(a[0]));
      if (a[1].present()) out.texts.push_back(text(a[1]));
      return as(FA::kAddProjectile);
    case Cmd::kStringSetAction:
    case Cmd::kStringSetPatch:
      // Today's installer runs one pair without USING.
      if (a[0].groups.size() == 1 && c.options.empty()) return false;
      pairs(a[0]);
      using_files();
      return as(FA::kStringSet);
    case Cmd::kStringSetEvaluate:
      // exprs[i] and texts[i] belong to the same pair, so both lists must grow together.
      for (const List<Arg>& pair : a[0].groups) {
        out.exprs.push_back(pair[0].value ? lowering.expr(*pair[0].value) : ir::Expr{});
        out.texts.push_back(text(pair[1]));
      }
      using_files();
      return as(FA::kStringSetEvaluate);
    case Cmd::kStringSetRange:
      out.exprs.push_back(lowering.expr(*a[0].value));
      out.exprs.push_back(lowering.expr(*a[1].value));
      using_files();
      return as(FA::kStringSetRange);
    case Cmd::kActionGetStrref:
    case Cmd::kActionGetStrrefF:
    case Cmd::kActionGetStrrefS:
      out.exprs.push_back(lowering.expr(*a[0].value));
      out.target = lowering.name(*a[1].value);
      // `width` is used as a selector: 0 asks for the text, 1 for the female text and 2 for the
      // sound of the string.
      out.width = c.id == Cmd::kActionGetStrref ? 0 : c.id == Cmd::kActionGetStrrefF ? 1 : 2;
      return as(FA::kGetStrref);
    case Cmd::kRandomSeed:
      out.exprs.push_back(lowering.expr(*a[0].value));
      return as(FA::kRandomSeed);
    case Cmd::kClearIdsMap:
      // IDS lookups read the file as it stands each time (the component's
      // own changes included): there is no table of them to clear.
      out.kind = K::kNothing;
      return true;
    case Cmd::kAtNow:
    case Cmd::kAtInteractiveNow:
      out.texts.push_back(text(a[0]));
      out.flag = c.id == Cmd::kAtInteractiveNow;
      // has_else carries EXACT here and is handed on to the host's run_now().
      out.has_else = has_option(c, Cmd::kExact);
      return as(FA::kAtNow);
    default:
      return false;
  }
}

namespace ir {
namespace {

// Adds a slash only where one is needed: "a" and "b" give "a/b", while "a/" and "b" give the same
// without doubling it. An empty directory gives the bare name, since "/b" would point at the root.
std::string joined_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  char last = directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

// A line appended to a text file: the text, then CR LF. Unless the file's
// own line ends are kept, every run of line ends in it becomes one CR LF,
// as APPEND writes tables; a file that does not end a line gets one first.
std::string appended_line(std::string_view current, std::string_view line, bool keep_line_ends) {
  std::string out;
  out.reserve(current.size() + line.size() + 4);
  if (keep_line_ends) {
    out = current;
  } else {
    // True while inside a run of CR and LF characters, so only the first of them writes a line
    // end. "a\n\nb" with the line "c" becomes "a\r\nb\r\nc\r\n": blank lines disappear.
    bool in_run = false;
    for (char c : current) {
      if (c == '\r' || c == '\n') {
        if (!in_run) out += "\r\n";
        in_run = true;
      } else {
        out += c;
        in_run = false;
      }
    }
  }
  // An empty file gets no line end first, so the new line becomes its first line. Without the
  // check on the last character, a file ending in "b" would have the new text glued to that line.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  out += line;
  out += "\r\n";
  return out;
}

// The numbers of the lines of an IDS file ("number symbol"), with their
// symbols in upper case.
std::vector<std::pair<int32_t, std::string>> ids_lines(std::string_view bytes) {
  // Lines that do not start with a number followed by a blank are left out, which passes over
  // headings and a line holding nothing but a count. Duplicates are kept in file order, so callers
  // that look for a symbol decide which one wins.
  std::vector<std::pair<int32_t, std::string>> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    // Set before the checks below, since each `continue` relies on the position having moved on.
    // For a last line without a line end it goes one past the size, which ends the loop.
    at = end + 1;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    size_t space = line.find_first_of(" \t");
    if (space == std::string_view::npos) continue;
    std::optional<int32_t> number = integer_of_text(std::string(line.substr(0, space)));
    if (!number) continue;
    std::string_view symbol = line.substr(space);
    // find_first_not_of gives npos when nothing but blanks follow; the minimum turns that into the
    // whole length, because removing more than the view holds is undefined.
    symbol.remove_prefix(std::min(symbol.size(), symbol.find_first_not_of(" \t")));
    // The line was cut at LF, so the CR of a CR LF file is still on it and would keep the symbol
    // from matching.
    while (!symbol.empty() && (symbol.back() == '\r' || symbol.back() == ' ' || symbol.back() == '\t')) {
      symbol.remove_suffix(1);
    }
    out.emplace_back(*number, latin1_upper(symbol));
  }
  return out;
}

// An empty file of a type CREATE makes: the header of the type's default
// size with its signature, then each block of fixed size the header points
// to (a creature's item slots, every slot empty: 0xFF bytes, the selected
// weapon and ability 0), and every list of records empty and placed at the
// end of the file. The type's own version, or with `version` that version
// of the type (the table whose signature is the type's first four bytes and
// the version, padded with spaces). None for a type it does not make; an
// unknown version also sets `unknown_version`.
std::optional<std::string> empty_file_of(std::string_view type, const std::string* version,
                                         bool* unknown_version) {
  // Tried in turn, and the first kind whose signature begins with the three letters of `type` is
  // taken. With a version given, it serves only to find the four-byte type prefix.
  const FileType* kinds[] = {&itm_v1(), &spl_v1(), &cre_v10(), &eff_v2(), &sto_v10()};
  for (const FileType* kind : kinds) {
    if (kind->signature.substr(0, 3) != type) continue;
    if (version) {
      std::string signature = std::string(kind->signature.substr(0, 4)) + *version;
      // A short version is padded: "V1" for an item gives "ITM V1  ", eight characters. One that
      // makes the signature longer than eight is not looked up and counts as unknown.
      if (signature.size() < 8) signature.resize(8, ' ');
      kind = signature.size() == 8 ? file_type_of(signature) : nullptr;
      if (!kind) {
        *unknown_version = true;
        return std::nullopt;
      }
    }
    // Zero bytes leave the record counts in the header at 0, which is why only offsets are written
    // below.
    std::string bytes(static_cast<size_t>(kind->header_size), '\0');
    std::copy(kind->signature.begin(), kind->signature.end(), bytes.begin());
    // Writes four bytes, lowest first: 0x1A4 is stored as A4 01 00 00. The bytes already there are
    // replaced, so the header must reach at least to at + 3.
    auto put_long = [&bytes](int32_t at, size_t value) {
      for (int i = 0; i < 4; ++i) {
        bytes[static_cast<size_t>(at + i)] = static_cast<char>((value >> (8 * i)) & 0xff);
      }
    };
    // True for lists whose offset field is in the header itself. Lists that hang on another record
    // (base_at set) have no such field in an empty file.
    auto placed = [](const RecordList& list) { return list.base_at < 0 && list.offset_at >= 0; };
    // A list with count_at of -1 is a block of fixed size. Its offset is taken before the block is
    // added, so it points at the block's first byte: with a header of 100 bytes the first block is
    // at 100.
    for (const RecordList& list : kind->lists) {
      if (!placed(list) || list.count_at != -1) continue;
      put_long(list.offset_at, bytes.size());
      std::string block(static_cast<size_t>(list.record_size), '\xff');
      // The size test keeps the start position from wrapping around for a block shorter than four
      // bytes.
      if (block.size() >= 4) block.replace(block.size() - 4, 4, 4, '\0');
      bytes += block;
    }
    // A second pass, after the last fixed block is in place: done in the first, a list could be
    // given an offset that a later block then takes up.
    for (const RecordList& list : kind->lists) {
      if (placed(list) && list.count_at != -1) put_long(list.offset_at, bytes.size());
    }
    return bytes;
  }
  return std::nullopt;
}

}  // namespace

// The run of one file action, a friend of the interpreter: its texts,
// values, variables, patch buffer and host.
class FileActionRun {
 public:
  // Keeps references to the interpreter, the statement and the host, so it must not outlive the
  // call that made it.
  FileActionRun(Interpreter& in, const Statement& s) : in_(in), s_(s), host_(in.host_) {}

  // Picks the method for the action. STRING_SET and ADD_JOURNAL are wrapped in with_using() here,
  // whereas extend() wraps itself and compile() passes its USING files on, so a new action with
  // USING has to choose one of these ways.
  void run() {
    using A = Statement::FileAction;
    switch (s_.file_action) {
      case A::kCopyLarge: return copy_large();
      case A::kMove: return move();
      case A::kDelete: return remove();
      case A::kDisableFromKey: return disable_from_key();
      case A::kCreate: return create();
      case A::kAppendOuter: return append();
      case A::kGetFileArray: return directory_array(false);
      case A::kGetDirectoryArray: return directory_array(true);
      case A::kCompile: return compile();
      case A::kExtend: return extend();
      case A::kAddJournal: return with_using([this] { add_journal(); });
      case A::kAddSpell: return add_spell();
      case A::kAddProjectile: return add_projectile();
      case A::kStringSet:
      case A::kStringSetEvaluate:
      case A::kStringSetRange:
        return with_using([this] { string_set(); });
      case A::kGetStrref: {
        int32_t reference = in_.evaluate(s_.exprs[0]);
        in_.set_target_text(*s_.target, s_.width == 0   ? host_.string_text(reference)
                                        : s_.width == 1 ? host_.female_string_text(reference)
                                                        : host_.string_sound(reference));
        return;
      }
      case A::kRandomSeed:
        // The same seed gives the same RANDOM values after it.
        in_.random_.seed(static_cast<uint32_t>(in_.evaluate(s_.exprs[0])));
        return;
      case A::kMakeBiff:
      case A::kDecompressBiff:
      case A::kEditSavFile:
        return ArchiveActions::run(in_, s_);
      case A::kAtNow:
        // AT_INTERACTIVE_NOW does nothing in a run that is not interactive; the command's text is
        // not even worked out.
        if (s_.flag && !in_.facts_.interactive) return;
        host_.run_now(in_.text(s_.texts[0]), s_.has_else);
        return;
    }
  }

 private:
  // Works the text out anew at each call, with the variables as they are then. Methods that need
  // one value throughout keep it in a local.
  std::string text(size_t i) { return in_.text(s_.texts[i]); }
  // Puts the statement's place and its construct before the message, so callers pass only what
  // went wrong.
  [[noreturn]] void error(const std::string& message) {
    fail_at(s_.place, s_.construct + ": " + message);
  }
  // Asked before the disk is looked at, so that an inline file needs no file of that path to
  // exist.
  bool is_inline(const std::string& path) const { return in_.inline_files_.count(path) > 0; }

  // Works out the names of the USING files first, then lets the host run `body` with those
  // translations. Without any, `body` runs directly. Strings that depend on the USING files must
  // be resolved inside `body`.
  void with_using(const std::function<void()>& body) {
    if (s_.more_texts.empty()) return body();
    std::vector<std::string> files;
    for (const Text& t : s_.more_texts) files.push_back(in_.text(t));
    host_.with_translations(files, body);
  }

  // A file's destination: inside `destination` when that is a directory
  // or the override folder.
  std::string destination_of(const std::string& source, const std::string& destination) {
    return copy_target(source, destination, host_.directory_exists(destination));
  }

  // Runs the statement's patches on `bytes` as a copy's (its SOURCE_ and
  // DEST_ variables set).
  std::string patched(std::string bytes, const std::string& source, const std::string& target) {
    // Without patches the bytes come back as they were and the copy variables are left untouched.
    if (s_.bodies.empty() || s_.bodies[0].empty()) return bytes;
    // The size is read here because the next line moves the bytes away. The variables must also be
    // set before the patches run, which may read them.
    in_.set_copy_variables(source, target, static_cast<int32_t>(bytes.size()));
    PatchBuffer buffer(std::move(bytes));
    in_.run_on(buffer, s_.bodies[0]);
    return buffer.take();
  }

  void copy_large() {
    std::vector<std::pair<std::string, std::string>> written;
    // Both texts of each pair are worked out before the first copy, so the count in the message is
    // known and the copying cannot change later names.
    for (size_t i = 0; i + 1 < s_.texts.size(); i += 2) written.emplace_back(text(i), text(i + 1));
    if (!in_.silent_) {
      to_console_and_log("Copying %d large file(s) ...\n", static_cast<int64_t>(written.size()));
    }
    for (const auto& [source, destination] : written) {
      // A directory is accepted as a source: copy_pairs() below turns it into the files to copy.
      // Inline files skip the test, since they need not be on disk.
      if (!is_inline(source) && host_.file_size(source) <= 0 && !host_.directory_exists(source)) {
        if (s_.flag) continue;
        error(format("there is no file [%s]", source));
      }
      std::vector<std::pair<std::string, std::string>> files =
          is_inline(source) ? std::vector<std::pair<std::string, std::string>>{{source, destination}}
                            : host_.copy_pairs(false, false, {{source, destination}});
      for (const auto& [from, to] : files) {
        std::string target = destination_of(from, to);
        // An inline file is written from its contents; a file on disk is copied by path, without
        // being read into memory here.
        if (is_inline(from)) host_.write_file(target, in_.read_source(from));
        else host_.copy_file(from, target);
        to_log_only("Copied [%s] to [%s]\n", from, target);
      }
    }
  }

  void move() {
    for (size_t i = 0; i + 1 < s_.texts.size(); i += 2) {
      std::string source = text(i);
      // Lets a directory through, so that it gets its own message below and is not reported as
      // missing.
      if (host_.file_size(source) <= 0 && !host_.directory_exists(source)) {
        error(format("there is no file [%s]", source));
      }
      if (host_.directory_exists(source)) error(format("[%s] is a directory", source));
      std::string target = destination_of(source, text(i + 1));
      host_.move_file(source, target);
      to_log_only("Moved [%s] to [%s]\n", source, target);
    }
  }

  void remove() {
    if (!in_.silent_) {
      to_console_and_log("Deleting %d file(s) ...\n", static_cast<int64_t>(s_.texts.size()));
    }
    for (size_t i = 0; i < s_.texts.size(); ++i) {
      std::string path = text(i);
      // Checked for each path just before its deletion, so a directory stops the action at that
      // point in the list.
      if (host_.directory_exists(path)) error(format("[%s] is a directory", path));
      host_.delete_file(path);
      to_log_only("Deleted [%s]\n", path);
    }
  }

  void disable_from_key() {
    std::vector<std::string> resources;
    // Collected first and handed over in one call, so the host sees the whole list at once.
    for (size_t i = 0; i < s_.texts.size(); ++i) resources.push_back(text(i));
    if (!in_.silent_) {
      to_console_and_log("Disabling %d resource(s) in the index ...\n",
                         static_cast<int64_t>(resources.size()));
    }
    host_.disable_from_key(resources);
  }

  void create() {
    std::string type = latin1_upper(text(0));
    std::optional<std::string> version;
    if (!s_.more_texts.empty()) version = latin1_upper(in_.text(s_.more_texts[0]));
    bool unknown_version = false;
    std::optional<std::string> bytes =
        empty_file_of(type, version ? &*version : nullptr, &unknown_version);
    // Must come before the test of `bytes`: an unknown version leaves that empty too, and the
    // other message would blame the type.
    if (unknown_version) error(format("there is no version [%s] of [%s] files", *version, type));
    if (!bytes) error(format("no empty file of type [%s] can be made", type));
    std::string target = "override/" + text(1) + "." + type;
    // There is no source file, so the target stands in for it in the SOURCE_ variables.
    std::string result = patched(std::move(*bytes), target, target);
    host_.write_file(target, result);
    to_log_only("Created [%s]\n", target);
  }

  void append() {
    std::string file = text(0);
    std::string line = text(1);
    const bool game_file = s_.flag;
    std::string current;
    if (game_file) {
      std::optional<std::string> resource = host_.fetch_resource(file);
      if (!resource) {
        // IF_EXISTS ends the action quietly before the conditions are looked at.
        if (s_.has_else) return;
        error(format("the game has no resource [%s]", file));
      }
      current = std::move(*resource);
    } else if (host_.file_size(file) > 0) {
      current = host_.read_file(file);
    }
    if (!in_.silent_) to_console_and_log("Appending text ...\n");
    for (const auto& [wanted, condition] : s_.conditions) {
      std::string needle = in_.text(condition);
      // A plain search for the text, in which case counts, not a pattern. With UNLESS "X" on a
      // file that holds X, found is true and wanted is false, so they differ and nothing is
      // written.
      if ((current.find(needle) != std::string::npos) != wanted) {
        to_log_only("Not appending [%.10s...] to [%s] because it %s [%s]\n", line, file,
                    wanted ? "does NOT contain" : "DOES contain", needle);
        return;
      }
    }
    // A game resource is written to the override folder wherever its contents were fetched from.
    std::string target = game_file ? "override/" + file : file;
    host_.write_file(target, appended_line(current, line, s_.keep_crlf));
    to_log_only("Appended text to [%s]\n", file);
  }

  void directory_array(bool directories) {
    std::string directory = text(0);
    std::optional<Pattern> pattern;
    if (s_.texts.size() > 1) pattern.emplace(text(1), PatternMode::kCaseInsensitive);
    std::vector<std::string> names;
    // A directory that does not exist gives an empty array and no error.
    if (host_.directory_exists(directory)) names = host_.list_directory(directory);
    // In the order of their names (case ignored), so that every system
    // gives the same array.
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
      std::string a = latin1_upper(x), b = latin1_upper(y);
      return a != b ? a < b : x < y;
    });
    std::string array = in_.name_of(*s_.target);
    // Forgets the old keys, so the new ones start in order from 0. The variables of old entries
    // stay: after five files and then two, entries 2 to 4 are still set but PHP_EACH no longer
    // visits them.
    in_.env_.clear_array(array);
    int32_t n = 0;
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      std::string path = joined_path(directory, name);
      // Takes either directories or everything else, depending on the action; the full path is
      // tested, as the bare name would be looked up elsewhere.
      if (host_.directory_exists(path) != directories) continue;
      if (pattern && !pattern->search(name)) continue;
      // The key is counted up only for names that passed the tests, so the keys have no gaps. The
      // pattern sees the bare name, but the value stored is the full path.
      in_.env_.set_entry(array, {text_of_integer(n++)}, path);
    }
  }

  // The contents of a source as COMPILE and EXTEND_* read it: an inline
  // file or the disk, substituted with EVALUATE_BUFFER.
  std::string source_contents(const std::string& path) {
    std::string contents = in_.read_source(path);
    return s_.evaluate_buffer ? substitute(contents, in_.env_) : contents;
  }

  void compile() {
    std::vector<std::string> sources;
    for (size_t i = 0; i < s_.texts.size(); ++i) sources.push_back(text(i));
    std::vector<std::string> using_files;
    for (const Text& t : s_.more_texts) using_files.push_back(in_.text(t));
    bool any_inline = std::any_of(sources.begin(), sources.end(),
                                  [&](const std::string& p) { return is_inline(p); });
    // Plain sources on disk go to the older action by path. One inline source, or EVALUATE_BUFFER,
    // sends the whole list the other way, where contents are read here first; sources are not
    // split between the two, so they are compiled together.
    if (!any_inline && !s_.evaluate_buffer) {
      host_.run_older_action(Tp2Action::Compile{sources, using_files});
      return;
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& source : sources) {
      if (!is_inline(source) && host_.directory_exists(source)) {
        // A folder's D and BAF files, in the order of their names.
        std::vector<std::string> names = host_.list_directory(source);
        // Sorted so that the order does not hang on how the directory was listed. Unlike the
        // directory arrays, case counts here: "B.d" comes before "a.d".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
          std::string extension = latin1_upper(split_extension(name).second);
          // The extension is in upper case, so "x.baf" is taken too. Other files are passed over,
          // and folders inside the folder are not searched.
          if (extension != "D" && extension != "BAF") continue;
          std::string path = joined_path(source, name);
          files.emplace_back(path, source_contents(path));
        }
        continue;
      }
      files.emplace_back(source, source_contents(source));
    }
    host_.compile_sources(files, using_files);
  }

  void extend() {
    std::string script = text(0);
    const bool at_top = s_.flag;
    const bool patches = !s_.bodies[0].empty();
    with_using([&] {
      for (size_t i = 1; i < s_.texts.size(); ++i) {
        std::string source = text(i);
        // The older action gets a path and reads the source itself, so it serves only when the
        // contents need no change. Each source is judged on its own, and the order of the list is
        // kept either way.
        if (!is_inline(source) && !s_.evaluate_buffer && !patches) {
          if (at_top) host_.run_older_action(Tp2Action::ExtendTop{script, source, {}});
          else host_.run_older_action(Tp2Action::ExtendBottom{script, source, {}});
          continue;
        }
        std::string contents = patched(in_.read_source(source), source, script);
        // Substitution follows the patches, so it sees the patched text and the variables the
        // patches have set. Turned round, neither would count.
        if (s_.evaluate_buffer) contents = substitute(contents, in_.env_);
        host_.extend_script(script, source, contents, at_top);
      }
    });
  }

  void add_journal() {
    if (!in_.silent_) to_console_and_log("Adding %d journal text(s) ...\n",
                                         static_cast<int64_t>(s_.texts.size()));
    for (const Text& t : s_.texts) {
      // Resolving the text is what gives it a number in the game's strings. run() has called this
      // inside with_using(), so the USING translations apply.
      int32_t reference = host_.resolve_string(in_.lse(t));
      to_log_only("Journal text #%d\n", reference);
    }
  }

  // Appends "number SYMBOL" to a game IDS file through the transaction.
  void add_ids_line(const std::string& file, const std::string& current, int32_t number,
                    const std::string& symbol) {
    host_.write_file("override/" + file,
                     appended_line(current, text_of_integer(number) + " " + symbol, false));
  }

  void add_spell() {
    std::string file = text(0);
    int32_t type = in_.evaluate(s_.exprs[0]);
    int32_t level = in_.evaluate(s_.exprs[1]);
    static const char* const prefixes[] = {"SPPR", "SPWI", "SPIN", "SPCL"};
    // Checked before `type` is used, since type - 1 indexes the four prefixes.
    if (type < 1 || type > 4) error(format("the spell type %d is not 1 to 4", type));
    if (level < 0 || level > 9) error(format("the spell level %d is not 0 to 9", level));
    std::string symbol = in_.name_of(*s_.target);
    std::string ids = host_.fetch_resource("SPELL.IDS").value_or(std::string());
    std::vector<std::pair<int32_t, std::string>> lines = ids_lines(ids);
    std::optional<int32_t> number;
    // A symbol SPELL.IDS already has keeps its number (a second run).
    for (const auto& [n, known] : lines) {
      // The list holds upper-case symbols, so this one is raised for the comparison. If the symbol
      // is listed more than once, the last line wins.
      if (known == latin1_upper(symbol)) number = n;
    }
    // Remembered before the search below fills in `number`; afterwards a listed symbol and a new
    // one could not be told apart.
    const bool listed = number.has_value();
    // The prefix comes from the type and the digits from the last three of the number: type 2 and
    // 2301 give SPWI301. Padding keeps 1005 as SPPR005.
    auto resource_of = [&](int32_t n) {
      return std::string(prefixes[type - 1]) + format("%03d", static_cast<int64_t>(n % 1000));
    };
    // Tries 99 numbers: type 2 and level 3 give 2301 to 2399. The loop is skipped when the symbol
    // was listed. A number is taken when SPELL.IDS has it or when the spell file of that name
    // exists, so neither a listed spell nor an unlisted file is overwritten by a new one.
    for (int32_t index = 1; !number && index < 100; ++index) {
      int32_t candidate = type * 1000 + level * 100 + index;
      bool taken = std::any_of(lines.begin(), lines.end(),
                               [&](const auto& line) { return line.first == candidate; }) ||
                   host_.fetch_resource(resource_of(candidate) + ".SPL").has_value();
      if (!taken) number = candidate;
    }
    if (!number) error(format("no free number of type %d and level %d", type, level));
    std::string target = "override/" + resource_of(*number) + ".SPL";
    std::string contents = patched(in_.read_source(file), file, target);
    host_.write_file(target, contents);
    // A listed symbol gets no second line, so running the component again does not make the file
    // grow.
    if (!listed) add_ids_line("SPELL.IDS", ids, *number, symbol);
    // The variable is named by the symbol as written, not in upper case; variable names are
    // case-sensitive, so later actions must spell it the same way.
    in_.env_.set_integer(symbol, *number);
    to_log_only("Added spell [%s] as [%s] (%d %s)\n", file, target, *number, symbol);
  }

  void add_projectile() {
    std::string file = text(0);
    // Without a second argument the symbol comes from the file name: "lib/bolt.pro" gives BOLT. A
    // given symbol is kept in its own case, and also names the file.
    std::string symbol =
        s_.texts.size() > 1 ? text(1) : latin1_upper(split_extension(base_name_of(file)).first);
    std::string ids = host_.fetch_resource("PROJECTL.IDS").value_or(std::string());
    std::vector<std::pair<int32_t, std::string>> lines = ids_lines(ids);
    std::optional<int32_t> number;
    // Starting at 0 makes 1 the first number when PROJECTL.IDS is missing or has no usable lines.
    int32_t highest = 0;
    for (const auto& [n, known] : lines) {
      if (known == latin1_upper(symbol)) number = n;
      highest = std::max(highest, n);
    }
    const bool listed = number.has_value();
    // One past the highest, so gaps are not filled: with 1, 2 and 7 listed the new number is 8.
    if (!number) number = highest + 1;
    std::string target = "override/" + symbol + ".PRO";
    host_.write_file(target, in_.read_source(file));
    if (!listed) add_ids_line("PROJECTL.IDS", ids, *number, symbol);
    in_.env_.set_integer(symbol, *number);
    to_log_only("Added projectile [%s] as %d\n", file, *number);
  }

  // Runs inside with_using(), so the values find their translations there. The strings themselves
  // are set one at a time by the older action.
  void string_set() {
    using A = Statement::FileAction;
    auto set = [&](int32_t reference, const Lse& value) {
      host_.run_older_action(Tp2Action::StringSet{text_of_integer(reference), value});
    };
    switch (s_.file_action) {
      case A::kStringSet:
        for (size_t i = 0; i + 1 < s_.texts.size(); i += 2) {
          // The reference is passed on as text, not evaluated as in the other two forms.
          host_.run_older_action(Tp2Action::StringSet{text(i), in_.lse(s_.texts[i + 1])});
        }
        return;
      case A::kStringSetEvaluate:
        for (size_t i = 0; i < s_.exprs.size(); ++i) {
          set(in_.evaluate(s_.exprs[i]), in_.lse(s_.texts[i]));
        }
        return;
      // Stands for STRING_SET_RANGE, the remaining action for which run() calls this method.
      default: {
        int32_t first = in_.evaluate(s_.exprs[0]);
        int32_t last = in_.evaluate(s_.exprs[1]);
        // Equal ends are allowed and set one string.
        if (last < first) error(format("%d is below %d", last, first));
        // Both ends count, and string n gets the translation with the same number: 100 to 102 sets
        // three strings, from references 100, 101 and 102.
        for (int32_t n = first; n <= last; ++n) set(n, Lse(TransRef(n)));
        return;
      }
    }
  }

  Interpreter& in_;
  const Statement& s_;
  InstallHost& host_;
};

// The object lives for this one statement, so no state of its own passes from one action to the
// next; what lasts is in the interpreter and the host.
void FileActions::run(Interpreter& in, const Statement& s) { FileActionRun(in, s).run(); }

}  // namespace ir
}  // namespace ulvas::tp2
