#include "install/tp2_newer.h"

#include <algorithm>
#include <exception>

#include "baf/ids.h"
#include "baf/script_check.h"
#include "baf/baf_compile.h"
#include "baf/baf_decompile.h"
#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"
#include "base/util.h"
#include "base/var.h"
#include "dcompile/dc.h"
#include "dcompile/script_translations.h"
#include "dcompile/translation.h"
#include "dialogue/d_emit.h"
#include "dialogue/dlg.h"
#include "game/key.h"
#include "game/load.h"
#include "game/pvrz.h"
#include "install/tp_actions.h"
#include "install/tp_archives.h"
#include "install/tp_copy.h"
#include "install/tp_files.h"
#include "install/tp_journal.h"
#include "install/tp_log.h"
#include "install/tp_record.h"
#include "install/tp_script.h"
#include "install/tp_uninstall.h"
#include "script/dparser.h"
#include "script/tp2_tree.h"
#include "tp2/components.h"
#include "tp2/game_is.h"
#include "tp2/host.h"
#include "tp2/program.h"

namespace ulvas {
namespace {

// Whether the game has the resource NAME.EXT (a loose file of a search
// directory or an entry of the index), asking quietly: the lookups of
// FILE_EXISTS_IN_GAME and of the game's markers print nothing.
bool resource_present(GameContext& game, std::string_view resource) {
  auto [name, extension] = split_extension(resource);
  for (const std::string& dir : game.settings.search_dirs) {
    FileInfo info;
    if (game.file_system().file_info(dir + "/" + std::string(resource), &info)) return true;
  }
  if (!is_resource_extension(extension)) return false;
  try {
    find_resource_entry(game.key_index, name, extension);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

// Sources given by their contents (inline files, evaluated buffers), put
// in a temporary folder of their own under their own file names for the
// compilers that read files; removed again when done.
struct Staged {
  explicit Staged(const std::vector<std::pair<std::string, std::string>>& sources) {
    folder = make_temporary_file() + ".d";
    ulvas::make_directory(folder, 0700);
    for (const auto& [name, contents] : sources) {
      std::string path = folder + "/" + base_name_of(name);
      write_whole_file(path, contents, true);
      paths.push_back(path);
    }
  }
  ~Staged() {
    remove_files(paths);
    try {
      remove_directory(folder);
    } catch (const Failure&) {
      // A folder left in the temporary directory harms nothing.
    }
  }
  std::string folder;
  std::vector<std::string> paths;
};

class ContextHost final : public tp2::InstallHost {
 public:
  explicit ContextHost(TpContext& context) : context_(context) {}

  std::string read_file(const std::string& path) override {
    return read_whole_file(context_.disk(), path);
  }
  int64_t file_size(const std::string& path) override {
    return size_of_file(context_.disk(), path);
  }
  bool directory_exists(const std::string& path) override {
    return ulvas::directory_exists(context_.disk(), path);
  }
  std::vector<std::string> list_directory(const std::string& path) override {
    return context_.disk().list_directory(path);
  }

  std::optional<std::string> fetch_resource(const std::string& name) override {
    auto [base, extension] = split_extension(name);
    if (!resource_present(context_.game, name)) {
      const auto& allowed = context_.game.settings.may_be_missing_names;
      if (std::find(allowed.begin(), allowed.end(), latin1_upper(name)) == allowed.end()) {
        return std::nullopt;
      }
    }
    try {
      return ulvas::fetch_resource(context_.game, true, base, extension).bytes;
    } catch (const Failure&) {
      return std::nullopt;
    }
  }
  bool texture_page_exists(const std::string& name) override {
    if (resource_present(context_.game, name)) return true;
    auto [base, extension] = split_extension(name);
    return latin1_upper(extension) == "PVRZ" &&
           context_.game.key_index.find(latin1_upper(base), kPvrzTypeCode) >= 0;
  }
  std::vector<std::pair<std::string, std::string>> copy_pairs(
      bool existing, bool regexp,
      const std::vector<std::pair<std::string, std::string>>& pairs) override {
    Tp2Action::Copy copy;
    copy.existing = existing;
    copy.regexp = regexp;
    copy.pairs = pairs;
    return expand_copy_pairs(context_, copy);
  }

  // While set, every change of the game fails with an error naming it:
  // the ALWAYS actions run before a removal, outside any component, where a
  // change could be neither backed up nor taken back.
  void refuse_changes(bool refuse) { refuse_changes_ = refuse; }

  void write_file(const std::string& path, std::string_view bytes) override {
    refuse_if_removing("writing [" + path + "]");
    write_installed_file(context_.disk(), context_.recorder(), path, bytes);
  }
  void make_directory(const std::string& path) override {
    refuse_if_removing("making the directory [" + path + "]");
    // Recorded first, as MKDIR's folders are, so that the component's
    // removal takes the folder away again.
    if (context_.transaction) context_.transaction->before_making_directory(path);
    try {
      context_.disk().make_directory(path, 0777);
    } catch (const Failure&) {
      // Already there, or not allowed: as MKDIR.
    }
  }
  void delete_file(const std::string& path) override {
    refuse_if_removing("deleting [" + path + "]");
    Disk& disk = context_.disk();
    if (!disk.entry_exists(path)) return;
    // Backed up and recorded before it goes, under the name it has on the
    // disk, so that the replay puts it back exactly as it was.
    const std::string on_disk = disk.spelling_on_disk(path);
    if (WriteRecorder* recorder = context_.recorder()) recorder->before_write(on_disk);
    disk.remove_file(on_disk);
  }
  void copy_file(const std::string& from, const std::string& to) override {
    refuse_if_removing("writing [" + to + "]");
    std::FILE* in = open_file(from, "rb");
    if (!in) fail("cannot read [" + from + "]");
    struct Close {
      std::FILE* file;
      ~Close() { std::fclose(file); }
    } close_in{in};
    File out = open_for_writing(context_.disk(), to, true, context_.recorder());
    std::vector<char> chunk(size_t{1} << 20);
    for (int64_t at = 0;;) {
      int64_t n = read_at(in, at, chunk.data(), chunk.size());
      if (n < 0) fail("cannot read [" + from + "]");
      if (n == 0) break;
      out.write(std::string_view(chunk.data(), static_cast<size_t>(n)));
      at += n;
    }
    out.close();
  }
  void move_file(const std::string& from, const std::string& to) override {
    // A file moved onto itself (the same name, or another spelling of it)
    // stays: copying it and deleting the source would delete the file.
    Disk& disk = context_.disk();
    if (disk.same_file_key(from) == disk.same_file_key(to)) return;
    copy_file(from, to);
    delete_file(from);
  }
  void compile_sources(const std::vector<std::pair<std::string, std::string>>& sources,
                       const std::vector<std::string>& using_files) override {
    refuse_if_removing("compiling");
    Staged staged(sources);
    execute_action(context_, Tp2Action::Compile{staged.paths, using_files});
  }
  void extend_script(const std::string& script, const std::string& name,
                     const std::string& contents, bool at_top) override {
    refuse_if_removing("extending [" + script + "]");
    Staged staged({{name, contents}});
    ulvas::extend_script(context_, script, staged.paths[0], {}, at_top);
  }
  void disable_from_key(const std::vector<std::string>& resources) override {
    refuse_if_removing("changing the index");
    std::vector<std::pair<std::string, uint16_t>> named;
    for (const std::string& resource : resources) {
      auto [name, extension] = split_extension(resource);
      named.emplace_back(name, type_code_of_extension(extension));
    }
    const std::string path = context_.game.game_dir + "/chitin.key";
    int removed = 0;
    std::string smaller =
        key_without_resources(read_whole_file(context_.disk(), path), named, &removed);
    if (removed == 0) return;
    write_installed_file(context_.disk(), context_.recorder(), path, smaller);
    // The rest of the run sees the index as the game will.
    context_.game.key_index = parse_key_index(path, smaller);
  }
  void make_biff(const std::string& name, const std::vector<std::string>& files) override {
    refuse_if_removing("making the archive [" + name + "]");
    const std::string data = context_.game.game_dir + "/data";
    if (!ulvas::directory_exists(context_.disk(), data)) make_directory(data);
    for (const std::string& file : pack_into_new_archive(context_, name, files)) delete_file(file);
  }
  void decompress_biff(const std::string& archive) override {
    refuse_if_removing("decompressing [" + archive + "]");
    make_archive_plain(context_, archive_file_of(context_, archive));
  }
  std::optional<std::string> uninstall_component(const std::string& tp2, int32_t number) override {
    refuse_if_removing("UNINSTALL of [" + tp2 + "]");
    // The log's own name of the file: the newest entry listing it.
    const std::string wanted = tp2::comparable_tp2_name(tp2);
    const InstallationList& list = context_.installer.log.list;
    for (size_t i = list.size(); i-- > 0;) {
      const InstalledComponent& c = list[i];
      if (c.component == number && c.state != ComponentState::Permanently_Uninstalled &&
          tp2::comparable_tp2_name(c.tp2_file) == wanted) {
        const std::string listed = c.tp2_file;
        try {
          return uninstall_during_installation(context_, listed, number);
        } catch (const UnfinishedWork&) {
          // The component's work has ended and the removal's is left for
          // the next run: nothing more may change, even when the mod's
          // ACTION_TRY takes the error.
          unfinished_ = std::current_exception();
          throw;
        }
      }
    }
    to_log_or_console("[%s] component %d is not installed: UNINSTALL removes nothing\n", tp2,
                      number);
    return std::nullopt;
  }

  // Passes on the unfinished work of an UNINSTALL, if any.
  void rethrow_unfinished() const {
    if (unfinished_) std::rethrow_exception(unfinished_);
  }

  void run_now(const std::string& command, bool exact) override {
    refuse_if_removing("running [" + command + "]");
    // As the commands of AT_EXIT are run at the end, only now.
    std::string expanded = exact ? command : expand_view_command(command);
    to_log_or_console("Executing: [%s]\n", expanded);
    flush_all_output();
    if (exact) {
      run_command_as_written(expanded);
    } else {
      run_command(to_backslash_path(expanded));
    }
  }

  std::optional<int32_t> symbolic_location(const std::string& name) override {
    for (const auto& [known, offset] : symbolic_locations()) {
      if (known == name) return offset;
    }
    return std::nullopt;
  }

  int32_t resolve_string(const Lse& text) override {
    if (refuse_changes_) {
      if (std::optional<int32_t> existing = existing_string(text)) return *existing;
      refuse_if_removing("adding a string to the string table");
    }
    Lse resolved = resolve_lse(context_.translations(), context_.game, text);
    if (const StringRef* ref = std::get_if<StringRef>(&resolved)) return ref->index;
    fail("resolve");
  }
  std::string display_text(const Lse& text) override {
    return ulvas::display_text(context_.translations(), context_.game, text);
  }
  std::string string_text(int32_t reference) override {
    const auto& table = context_.game.male_table;
    if (reference < 0 || static_cast<size_t>(reference) >= table.size()) return {};
    return std::string(table.entry(static_cast<size_t>(reference)).text);
  }
  std::string female_string_text(int32_t reference) override {
    if (!context_.game.female_table) return string_text(reference);
    const auto& table = *context_.game.female_table;
    if (reference < 0 || static_cast<size_t>(reference) >= table.size()) return {};
    return std::string(table.entry(static_cast<size_t>(reference)).text);
  }
  std::string female_string_sound(int32_t reference) override {
    if (!context_.game.female_table) return string_sound(reference);
    const auto& table = *context_.game.female_table;
    if (reference < 0 || static_cast<size_t>(reference) >= table.size()) return {};
    return std::string(table.entry(static_cast<size_t>(reference)).sound);
  }
  int32_t string_count() override {
    return static_cast<int32_t>(context_.game.male_table.size());
  }
  std::string string_sound(int32_t reference) override {
    const auto& table = context_.game.male_table;
    if (reference < 0 || static_cast<size_t>(reference) >= table.size()) return {};
    return std::string(table.entry(static_cast<size_t>(reference)).sound);
  }

  bool component_installed(const std::string& tp2, int32_t number) override {
    std::string wanted = tp2::comparable_tp2_name(tp2);
    for (const InstalledComponent& c : context_.installer.log.list) {
      if (c.component == number && c.state != ComponentState::Permanently_Uninstalled &&
          tp2::comparable_tp2_name(c.tp2_file) == wanted) {
        return true;
      }
    }
    return false;
  }

  void run_older_action(const Tp2Action& action) override {
    refuse_if_removing("an action that changes the game");
    execute_action(context_, action);
  }
  std::string older_variable(const std::string& name) override {
    return context_.installer.variables.substitute("%" + name + "%");
  }

  void load_translations(const std::string& path) override {
    context_.callbacks.load_tra_file(path);
  }
  void with_translations(const std::vector<std::string>& paths,
                         const std::function<void()>& body) override {
    Translations& translations = context_.translations();
    TranslationTable copy = translations.current();
    translations.push();
    translations.current() = std::move(copy);
    struct Pop {
      Translations& translations;
      ~Pop() { translations.pop(); }
    } pop{translations};
    for (const std::string& path : paths) context_.callbacks.load_tra_file(path);
    body();
  }

  std::string decompile_script(const std::string& name, std::string_view bcs) override {
    return bcs_to_baf(name, bcs, context_.scripts());
  }

  std::string compile_script(const std::string& name, std::string_view baf) override {
    TranslatedScriptTexts texts(context_.translations(), context_.game);
    return baf_to_bcs(name, baf, context_.scripts(), &texts);
  }

  std::string decompile_dialogue(const std::string& name, std::string_view dlg) override {
    DecompileRun run;
    Dialogue dialogue = load_dialogue(name, dlg, run.sources_to_record(), DamagedStates::kFail);
    StringSink d_text;
    emit_d(run, dialogue, dialogue.name + ".D", context_.game.male_table, context_.game.female_table,
           d_text, nullptr);
    return d_text.text();
  }

  // The D text's actions run on the run's D compiler, as COMPILE runs them
  // (its texts resolved as they are read); the dialogue it makes is taken
  // back as bytes instead of being saved.
  std::string compile_dialogue(const std::string& name, std::string_view d) override {
    DCompiler& compiler = context_.compiler();
    ParseHooks hooks;
    hooks.chain_labels = &compiler.chain_labels;
    GameContext& game = context_.game;
    hooks.immediate = [&compiler, &game](const Lse& text) {
      return resolve_lse(compiler.translations, game, text);
    };
    struct Reset {
      DCompiler& compiler;
      ~Reset() { compiler.reset(); }
    } reset{compiler};
    std::vector<DAction> actions = parse_d_text(name + ".D", std::string(d), std::move(hooks));
    process_actions(compiler, game, actions);
    ProcessedDialogues& made = compiler.processed;
    if (made.size() != 1) {
      fail(format("the D text of [%s] makes %d dialogues, not one", name,
                  static_cast<int64_t>(made.size())));
    }
    return marshal_dialogue(made.at(0));
  }

  std::optional<std::string> read_line() override {
    if (context_.flags.yes || context_.flags.uninstall) return std::nullopt;
    try {
      flush_all_output();
      return read_console_line();
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::kEndOfFile) throw;
      return std::nullopt;
    }
  }

  std::optional<int32_t> existing_string(const Lse& text) override {
    const Lse* at = &text;
    // A translation leads to its definition (a chain of them at most as
    // long as the table; resolve_lse reports a circular one).
    for (size_t steps = 0; const TransRef* ref = std::get_if<TransRef>(at); ++steps) {
      const Lse* definition = context_.translations().current().find(*ref);
      if (!definition || steps > context_.translations().current().definitions().size()) {
        return std::nullopt;
      }
      at = definition;
    }
    if (const StringRef* ref = std::get_if<StringRef>(at)) return ref->index;
    const LocalString& literal = *std::get<Literal>(*at);
    if (std::optional<int32_t> found = find_existing_string(context_.game, literal)) return found;
    return context_.translations().strings().find(literal);
  }
  int32_t next_string_reference() override {
    return context_.translations().strings().next_number();
  }
  bool translation_defined(int32_t number, const std::vector<std::string>& files) override {
    Translations& translations = context_.translations();
    if (files.empty()) return translations.current().find(TransRef(number)) != nullptr;
    translations.push();
    struct Pop {
      Translations& translations;
      ~Pop() { translations.pop(); }
    } pop{translations};
    for (const std::string& path : files) context_.callbacks.load_tra_file(path);
    return translations.current().find(TransRef(number)) != nullptr;
  }
  bool valid_script_text(const std::string& text, bool actions) override {
    Diagnostics found = actions ? check_action_text("", 1, text, context_.scripts())
                                : check_trigger_text("", 1, text, context_.scripts());
    return !has_errors(found);
  }
  std::optional<int32_t> label_number(const std::string& tp2, const std::string& label) override {
    // The TP2 file as the log names it, else as written.
    std::string path = tp2;
    std::string wanted = tp2::comparable_tp2_name(tp2);
    for (const InstalledComponent& c : context_.installer.log.list) {
      if (tp2::comparable_tp2_name(c.tp2_file) == wanted) {
        path = c.tp2_file;
        break;
      }
    }
    if (size_of_file(path) <= 0) return std::nullopt;
    for (const tp2::ListedComponent& c : tp2::list_components(path, std::nullopt)) {
      if (c.label == label) return c.number;
    }
    return std::nullopt;
  }

 private:
  void refuse_if_removing(const std::string& what) {
    rethrow_unfinished();
    if (refuse_changes_) {
      fail(what + " is refused: ALWAYS runs before a removal without changing the game");
    }
    // Between the works of an UNINSTALL whose new work could not begin.
    if (!context_.transaction) fail(what + " is refused: no component is being installed");
  }

  TpContext& context_;
  bool refuse_changes_ = false;
  std::exception_ptr unfinished_;
};

}  // namespace

struct NewerRun {
  explicit NewerRun(TpContext& context) : host(context) {}
  ContextHost host;
  std::unique_ptr<tp2::Runner> runner;
};

namespace {

tp2::Runner& runner_of(TpContext& context) {
  if (!context.newer) {
    const auto& program = static_cast<const tp2::Program&>(*context.tp2->program);
    auto run = std::make_shared<NewerRun>(context);
    tp2::RunFacts facts;
    facts.tp2_path = context.tp2_name;
    if (context.language) facts.language_dir = context.language->directory;
    facts.backup_dir = context.tp2->backup;
    facts.interactive = context.interactive && !context.flags.yes && !context.flags.uninstall &&
                        !context.flags.components;
    GameContext& game = context.game;
    facts.game = tp2::detect_game(context.flags.game_is, [&game](std::string_view resource) {
      return resource_present(game, resource);
    });
    run->runner = tp2::make_runner(program, run->host, std::move(facts));
    context.newer = std::move(run);
  }
  return *context.newer->runner;
}

}  // namespace

bool is_newer_file(const TpContext& context) {
  return context.tp2 && context.tp2->program != nullptr;
}

std::optional<std::string> newer_refusal(TpContext& context, size_t index) {
  return runner_of(context).refusal(index);
}

bool run_newer_component(TpContext& context, size_t index) {
  tp2::Runner& runner = runner_of(context);
  try {
    bool warned = runner.install(index);
    context.newer->host.rethrow_unfinished();
    return warned;
  } catch (...) {
    // An UNINSTALL left work unfinished (whatever the actions did with its
    // error): the run ends with it.
    context.newer->host.rethrow_unfinished();
    throw;
  }
}

std::string newer_log_comment(const TpContext& context, const std::string& name) {
  const std::string& version = static_cast<const tp2::Program&>(*context.tp2->program).version();
  if (version.empty()) return {};
  // A line end would end the comment and break the log's next reading.
  std::string comment = name + ": " + version;
  std::replace_if(comment.begin(), comment.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return comment;
}

namespace {

// Stands for the component record while no component is being installed:
// a file written through it is refused before it is opened.
class RefusingRecorder final : public WriteRecorder {
 public:
  void before_write(std::string_view path) override {
    fail("writing [" + std::string(path) +
         "] is refused: ALWAYS runs before a removal without changing the game");
  }
};

}  // namespace

void run_newer_always_before_removal(TpContext& context, size_t index, const std::string& name) {
  tp2::Runner& runner = runner_of(context);
  ContextHost& host = context.newer->host;
  // The host refuses what it changes itself; the record refuses every
  // other write of a file, whichever action makes it.
  RefusingRecorder refusing;
  WriteRecorder* record = context.game.recorder;
  host.refuse_changes(true);
  context.game.recorder = &refusing;
  struct Allow {
    ContextHost& host;
    GameContext& game;
    WriteRecorder* record;
    ~Allow() {
      host.refuse_changes(false);
      game.recorder = record;
    }
  } allow{host, context.game, record};
  try {
    runner.before_removal(index);
  } catch (const UnfinishedWork&) {
    throw;
  } catch (const std::exception& error) {
    // The removal puts back what the component's record holds and needs
    // nothing of ALWAYS: it goes on.
    const auto* failure = dynamic_cast<const Failure*>(&error);
    std::string why = failure && !failure->message().empty() ? failure->message()
                                                            : failure_text_of(error);
    to_console_and_log("WARNING: the ALWAYS actions stopped before removing [%s]: %s\n", name, why);
  }
}

const tp2::ComponentHeader& newer_header(const TpContext& context, size_t index) {
  return static_cast<const tp2::Program&>(*context.tp2->program).headers()[index];
}

namespace {

// The components of a newer file that share a SUBCOMPONENT title: one of
// them at most is installed. The user picks one ("1] .. 2] .. [N]one");
// --yes picks the installed one or else the first offered, the batch
// lists the one they name. Choosing one removes another that is installed.
void offer_choice(TpContext& context, const std::vector<size_t>& members,
                  std::optional<UnansweredComponentQuestion>& unanswered,
                const OfferComponent& offer) {
  const Tp2File& tp = *context.tp2;
  const InstallationList& list = context.installer.log.list;
  std::vector<size_t> offered;
  std::vector<std::string> names;
  for (size_t m : members) {
    std::string name = display_text(context.translations(), context.game, tp.components[m].name);
    bool installed = is_installed(list, context.tp2_name, component_number(tp, m));
    if (!installed) {
      if (std::optional<std::string> refusal = newer_refusal(context, m)) {
        to_console_and_log("\nSkipping [%s]\n%s\n", name, *refusal);
        continue;
      }
    }
    offered.push_back(m);
    names.push_back(std::move(name));
  }
  if (offered.empty()) return;
  const tp2::ComponentHeader& first = newer_header(context, offered[0]);
  auto installed_at = [&](size_t k) {
    return is_installed(context.installer.log.list, context.tp2_name,
                        component_number(tp, offered[k]));
  };
  const InstallFlags& flags = context.flags;
  std::optional<size_t> chosen;
  if (flags.uninstall || flags.remove_components) {
    for (size_t m : offered) offer(m, std::nullopt);
    return;
  }
  if (flags.yes) {
    chosen = 0;
    for (size_t k = 0; k < offered.size(); ++k) {
      if (installed_at(k)) chosen = k;
    }
  } else if (flags.components) {
    for (size_t k = 0; k < offered.size() && !chosen; ++k) {
      const auto& listed = *flags.components;
      if (std::find(listed.begin(), listed.end(), component_number(tp, offered[k])) !=
          listed.end()) {
        chosen = k;
      }
    }
  } else {
    std::string title =
        display_text(context.translations(), context.game, *first.subcomponent);
    while (!unanswered) {
      to_console_and_log("\nInstall Component [%s]\n", title);
      for (size_t k = 0; k < offered.size(); ++k) {
        to_console_and_log("%d] %s%s\n", static_cast<int64_t>(k + 1), names[k],
                           installed_at(k) ? " (installed)" : "");
      }
      to_console_and_log(first.forced_subcomponent ? "? " : "[N]one? ");
      std::string reply;
      try {
        flush_all_output();
        reply = latin1_upper(read_console_line());
      } catch (const Failure& failure) {
        if (failure.kind() != FailureKind::kEndOfFile) throw;
        unanswered.emplace(context.tp2_name, component_number(tp, offered[0]), title);
        break;
      }
      if (reply == "N" && !first.forced_subcomponent) break;
      std::optional<int32_t> k = integer_text_value(reply);
      if (k && *k >= 1 && static_cast<size_t>(*k) <= offered.size()) {
        chosen = static_cast<size_t>(*k - 1);
        break;
      }
    }
  }
  if (!chosen) {
    for (size_t k = 0; k < offered.size(); ++k) {
      if (!installed_at(k)) to_console_and_log("\nSkipping [%s]\n", names[k]);
    }
    return;
  }
  for (size_t k = 0; k < offered.size(); ++k) {
    if (k != *chosen && installed_at(k)) offer(offered[k], "U");
  }
  offer(offered[*chosen], "Y");
}

// What a newer file shows before its components: its VERSION, and the
// offer of its README (asked once, only while questions are answered on
// the console; the file is shown with the system's viewer).
void newer_file_start(TpContext& context) {
  const auto& program = static_cast<const tp2::Program&>(*context.tp2->program);
  if (!program.version().empty()) {
    to_console_and_log("\n[%s] version %s\n", context.tp2_name, program.version());
  }
  const InstallFlags& flags = context.flags;
  if (flags.yes || flags.uninstall || flags.components || flags.remove_components) return;
  std::optional<std::string> readme = runner_of(context).readme();
  if (!readme) return;
  to_console_and_log("\nWould you like to display the readme? [Y]es [N]o\n");
  std::string answer;
  try {
    flush_all_output();
    answer = latin1_upper(read_console_line());
  } catch (const Failure& failure) {
    if (failure.kind() != FailureKind::kEndOfFile) throw;
    return;
  }
  if (answer == "Y") {
    flush_all_output();
    run_command(to_backslash_path(expand_view_command("VIEW " + *readme)));
  }
}


// The order in which the components of a newer file are offered: one
// entry per component, except that the components sharing a SUBCOMPONENT
// title form one entry, at the place of the first of them.
std::vector<std::vector<size_t>> newer_offer_order(TpContext& context) {
  const auto& headers = static_cast<const tp2::Program&>(*context.tp2->program).headers();
  std::vector<std::vector<size_t>> order;
  std::vector<std::pair<std::string, size_t>> groups;  // title -> entry
  for (size_t i = 0; i < headers.size(); ++i) {
    if (!headers[i].subcomponent) {
      order.push_back({i});
      continue;
    }
    std::string title = display_text(context.translations(), context.game, *headers[i].subcomponent);
    auto known = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == title; });
    if (known != groups.end()) {
      order[known->second].push_back(i);
    } else {
      groups.emplace_back(title, order.size());
      order.push_back({i});
    }
  }
  return order;
}

}  // namespace

void offer_newer_components(TpContext& context,
                            std::optional<UnansweredComponentQuestion>& unanswered,
                            const OfferComponent& offer) {
  newer_file_start(context);
  std::string group_shown;
  for (const std::vector<size_t>& members : newer_offer_order(context)) {
    const std::optional<Lse>& group = newer_header(context, members[0]).group;
    std::string title = group ? display_text(context.translations(), context.game, *group) : "";
    if (!title.empty() && title != group_shown) to_console_and_log("\nGroup [%s]\n", title);
    group_shown = title;
    if (members.size() == 1 && !newer_header(context, members[0]).subcomponent) {
      offer(members[0], std::nullopt);
    } else {
      offer_choice(context, members, unanswered, offer);
    }
  }
}

}  // namespace ulvas
