// What the interpreter of the newer TP2 language asks of the installer. The
// installer implements it: reads come from the game (override directory,
// then archives) or the disk, and every write goes through the component's
// transaction, so that it is backed up, recorded, rolled back on failure and
// put back on removal exactly as the writes of today's actions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogue/lse.h"
#include "script/tp2_tree.h"

namespace ulvas::tp2 {

class InstallHost {
 public:
  virtual ~InstallHost() = default;

  // The bytes of a file on the disk (a mod's file); fails when unreadable.
  virtual std::string read_file(const std::string& path) = 0;
  // The size of a file on the disk, 0 when missing or unreadable.
  virtual int64_t file_size(const std::string& path) = 0;
  virtual bool directory_exists(const std::string& path) = 0;
  // The entries of a directory (files and directories), in listing order.
  virtual std::vector<std::string> list_directory(const std::string& path) = 0;

  // The game resource NAME.EXT (override first, then the archives); none
  // when the game has no such resource. A may-be-missing name gives empty
  // bytes.
  virtual std::optional<std::string> fetch_resource(const std::string& name) = 0;
  // Whether the game has a texture page NAME.PVRZ (a loose file of the
  // override directory, or an entry of the index), without reading it.
  virtual bool texture_page_exists(const std::string& name);

  // The (source, destination) pairs a copy works on: for a regexp copy,
  // every indexed resource the pattern matches (case-insensitively, at its
  // start); a source that is a directory gives its files.
  virtual std::vector<std::pair<std::string, std::string>> copy_pairs(
      bool existing, bool regexp, const std::vector<std::pair<std::string, std::string>>& pairs) = 0;

  // Writes a file of the game through the component's transaction.
  virtual void write_file(const std::string& path, std::string_view bytes) = 0;
  // Makes a directory (failures ignored, as MKDIR does); a folder made is
  // recorded, so that the component's removal takes it away again.
  virtual void make_directory(const std::string& path) = 0;
  // Removes a file of the game through the component's transaction: it is
  // backed up first and put back when the component is removed or rolled
  // back. A missing file is left alone.
  virtual void delete_file(const std::string& path);
  // Copies a file of any size as it is (streamed, not held in memory),
  // the destination written through the transaction.
  virtual void copy_file(const std::string& from, const std::string& to);
  // Moves a file: the destination is written and the source removed, both
  // through the transaction.
  virtual void move_file(const std::string& from, const std::string& to);
  // Compiles D and BAF sources given by their contents (each under the file
  // name the mod gave it), with COMPILE's USING files, as COMPILE does.
  virtual void compile_sources(const std::vector<std::pair<std::string, std::string>>& sources,
                               const std::vector<std::string>& using_files);
  // Extends the compiled script `script` with a BAF or BCS source given by
  // its name and contents, as EXTEND_TOP (`at_top`) and EXTEND_BOTTOM do.
  virtual void extend_script(const std::string& script, const std::string& name,
                             const std::string& contents, bool at_top);
  // Takes resources (NAME.EXT) out of the game's index, written through
  // the transaction, so that the game no longer finds their archived
  // copies; the removal puts the index back.
  virtual void disable_from_key(const std::vector<std::string>& resources);
  // Packs files (paths on the disk) into the new archive data/NAME.bif and
  // lists it in the game's index with an entry for each file's resource
  // (an entry the index has already points into the new archive from then
  // on); the files that came from the override directory are removed.
  // Every change goes through the transaction, and the rest of the run
  // finds the resources in the new archive.
  virtual void make_biff(const std::string& name, const std::vector<std::string>& files);
  // Replaces a compressed archive of the game (a path, or an archive the
  // index lists) by the plain archive it holds, through the transaction; a
  // plain archive is left as it is.
  virtual void decompress_biff(const std::string& archive);
  // Removes component `number` of the TP2 file `tp2` (compared with the
  // log's names as MOD_IS_INSTALLED compares them) when the log lists it,
  // as a removal of its own: the component being installed must not have
  // changed the game yet, and goes on afterwards in a new transaction.
  // Why it could not be removed, or none.
  virtual std::optional<std::string> uninstall_component(const std::string& tp2, int32_t number);
  // Runs a command of the system now and waits for it (AT_NOW); `exact`:
  // as written, without the VIEW expansion and separator conversion.
  virtual void run_now(const std::string& command, bool exact);

  // The offset a symbolic patch location (NAME1, DESC ...) stands for.
  virtual std::optional<int32_t> symbolic_location(const std::string& name) = 0;

  // The string-table number of a text (a translation reference resolved,
  // a new text added), as SAY does.
  virtual int32_t resolve_string(const Lse& text) = 0;
  // The display text of a text (a translation reference looked up).
  virtual std::string display_text(const Lse& text) = 0;
  // The male text of a string-table entry (empty when out of range).
  virtual std::string string_text(int32_t reference) = 0;
  // The female text of an entry (the male one when the game has no female
  // table; empty when out of range).
  virtual std::string female_string_text(int32_t reference) = 0;
  // The sound of an entry, without extension (empty when it has none).
  virtual std::string string_sound(int32_t reference) = 0;
  // The sound of an entry's female text (its male one when the game has no
  // female table).
  virtual std::string female_string_sound(int32_t reference);
  // The number of entries of the game's string table.
  virtual int32_t string_count();

  // Whether the installation log lists component `number` of a TP2 file
  // (its base name compared without case, with or without "setup-").
  virtual bool component_installed(const std::string& tp2, int32_t number) = 0;

  // Runs an action the way today's installer runs it (APPEND, COMPILE,
  // EXTEND_TOP, STRING_SET, ...), its writes through the transaction.
  virtual void run_older_action(const Tp2Action& action) = 0;
  // The value such an action gave a name in today's installer's variables
  // (ADD_KIT's kit number, ADD_MUSIC's song number), so that the
  // language's own variables hold it too.
  virtual std::string older_variable(const std::string& name);

  // Adds a TRA file's entries to the current translation table.
  virtual void load_translations(const std::string& path) = 0;
  // Runs `body` with the entries of `paths` added to a copy of the current
  // translation table, which is current only while it runs.
  virtual void with_translations(const std::vector<std::string>& paths,
                                 const std::function<void()>& body) = 0;

  // One line from the console; none when the input has ended or questions
  // are answered automatically.
  virtual std::optional<std::string> read_line() = 0;

  // The string-table number a text already has (an existing entry, or a
  // new string of this run), without adding it; none when it has none.
  virtual std::optional<int32_t> existing_string(const Lse& text) = 0;
  // The number the next new string will take.
  virtual int32_t next_string_reference() = 0;
  // Whether @number is defined: in the current translation table, or with
  // `files`, in those TRA files alone.
  virtual bool translation_defined(int32_t number, const std::vector<std::string>& files) = 0;
  // Whether a text is valid script actions (or triggers) of this game,
  // checked against its IDS tables.
  virtual bool valid_script_text(const std::string& text, bool actions) = 0;
  // The number of the component with LABEL `label` of another TP2 file
  // (one the installation log lists, or a path), none when it has none.
  virtual std::optional<int32_t> label_number(const std::string& tp2, const std::string& label) = 0;
  // A compiled script as its BAF text, and BAF text compiled (its @N
  // resolved in the current translations); `name` names it in messages.
  // Both fail on what they cannot convert.
  virtual std::string decompile_script(const std::string& name, std::string_view bcs) = 0;
  virtual std::string compile_script(const std::string& name, std::string_view baf) = 0;
  // A dialogue (DLG) as the D text the command line writes for it, and D
  // text compiled into the DLG of the one dialogue it makes, with the
  // game's dialogues for what it refers to.
  virtual std::string decompile_dialogue(const std::string& name, std::string_view dlg) = 0;
  virtual std::string compile_dialogue(const std::string& name, std::string_view d) = 0;
};

}  // namespace ulvas::tp2
