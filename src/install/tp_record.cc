#include "install/tp_record.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <unordered_map>

#include "base/case.h"
#include "base/failure.h"
#include "base/output.h"
#include "install/game_id.h"
#include "install/record_check.h"

namespace ulvas {
namespace {

std::vector<std::string_view> split_fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

// The paths of an UNINSTALL record: its LF-separated lines, empty ones
// ignored.
std::vector<std::string> record_paths(std::string_view record) {
  std::vector<std::string> paths;
  for (std::string_view line : split_fields(record, '\n')) {
    if (!line.empty()) paths.emplace_back(line);
  }
  return paths;
}

std::string octal_text(unsigned value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
    value >>= 3;
  } while (value != 0);
  return digits;
}

// The format lines of the record files. Replaced strings of the earlier
// format start with their own line and have no end line.
constexpr std::string_view kRecordFormat = "ULVAS UNINSTALL 2";
constexpr std::string_view kFactsFormat = "ULVAS FILE FACTS 2";
constexpr std::string_view kStringsMagic = "ULVAS REPLACED STRINGS 2";
constexpr std::string_view kEarlierStringsMagic = "ULVAS REPLACED STRINGS 1";

bool is_control_character(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A name with its control characters written as \n, \t or \ddd.
std::string visible_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (is_control_character(c)) {
      out += format("\\%03d", static_cast<int64_t>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The lines of a record's body; a last line without its line feed (cut
// short while it was written) is dropped.
std::vector<std::string_view> complete_lines(std::string_view body) {
  std::vector<std::string_view> lines = split_fields(body, '\n');
  lines.pop_back();  // after the last line feed: empty, or cut short
  return lines;
}

// What is at `path` now: a regular file's size and crc32 (nullopt: none).
std::optional<WrittenFile> file_now_at(Disk& disk, const std::string& path) {
  FileInfo info;
  if (!disk.file_info(path, &info) || !info.is_regular) return std::nullopt;
  const std::string bytes = disk.read_file(path, info.size);
  return WrittenFile{static_cast<int64_t>(bytes.size()), record_crc(bytes)};
}

// A side file of the record, read without the progress message of
// read_whole_file (they are the installer's own bookkeeping); empty when
// there is none.
std::string read_optional_side_file(Disk& disk, const std::string& path, bool* exists) {
  FileInfo info;
  *exists = disk.file_info(path, &info);
  return *exists ? disk.read_file(path, info.size) : std::string();
}

// A name a record line can hold, inside the game: refused before anything
// is written otherwise.
void check_recordable_name(std::string_view path) {
  // A line feed would split the record's line, and no control character is
  // part of a name a mod means.
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return is_control_character(static_cast<unsigned char>(c)); })) {
    fail(format("the name [%s] holds a control character: it cannot be recorded for removal, "
                "so it is not written",
                visible_name(path)));
  }
  if (!inside_game(path)) {
    fail(format("[%s] is not inside the game: it cannot be recorded for removal, so it is not "
                "written",
                std::string(path)));
  }
}

// Writes a restored file as it was, byte for byte, with its old mode. It
// bypasses open_for_writing: a restore must neither be recorded nor backed
// up. The new contents replace the file only once complete, so a restore
// that is interrupted can simply be repeated.
// Makes the place of a file to restore: a link out of the game goes (it is
// not written through) and a folder removed since the installation is made
// again (added to `made`: its entry has to be made durable too).
void prepare_restored_path(Disk& disk, const std::string& path, std::vector<std::string>* made) {
  if (links_out_of_game(disk, path)) disk.remove_file(path);
  std::string parent = parent_directory_of(path);
  for (size_t at = 0; !directory_exists(disk, parent) && at != std::string::npos;) {
    at = parent.find_first_of("/\\", at + 1);
    std::string part = parent.substr(0, at);
    if (!directory_exists(disk, part)) {
      disk.make_directory(part, 0777);
      made->push_back(part);
    }
  }
}

void write_restored_file(Disk& disk, const std::string& path, std::string_view bytes,
                         std::optional<unsigned> mode, std::vector<std::string>* made) {
  prepare_restored_path(disk, path, made);
  unsigned current = 0;
  if (disk.file_mode(path, &current) && (current & 0200) == 0) {
    disk.change_mode(path, current | 0200);
  }
  File out = disk.open_replacing_file(path, "wb");
  if (mode) out.set_mode_after_close(*mode);
  out.write(bytes);
  out.close();
}

// Puts the backup copy of a file back with its old mode. The copy itself
// takes the file's place under a second name where the system allows: no
// bytes are copied, and deleting the copy with the record then frees
// nothing (each freed file costs the disk a wait). The copy stays until
// the record is gone, so an interrupted replay finds it again (and finds
// the file already in place).
// The log tells of the copy's bytes (`size`, checked before the replay
// began) as the read of a copied restore does, whichever way it went back.
void restore_copy(Disk& disk, const std::string& path, const std::string& copy, unsigned mode,
                  int64_t size, std::vector<std::string>* made) {
  prepare_restored_path(disk, path, made);
  if (disk.replace_with_link(copy, path)) {
    to_log_or_console("[%s] loaded, %d bytes\n", copy, size);
    unsigned current = 0;
    if (!disk.file_mode(path, &current) || current != mode) disk.change_mode(path, mode);
    return;
  }
  write_restored_file(disk, path, read_whole_file(disk, copy), mode, made);
}

void remove_if_present(Disk& disk, const std::string& path) {
  FileInfo info;
  std::string target;
  if (!disk.file_info(path, &info) && !disk.symbolic_link_target(path, &target)) return;
  disk.remove_file(path);
}

// The path as the record keeps it: as written, unless it names one of
// several names that differ only in letter case; it is then spelled as that
// file is on the disk, so that the replay finds this file and no other.
std::string spelled_as_on_disk(Disk& disk, std::string_view path) {
  return disk.spelled_ambiguously(path) ? disk.native_path(path) : std::string(path);
}

// Removes a folder the component made, when it is empty; one that holds
// something (the player's own files, say) stays.
void remove_made_directory(Disk& disk, const std::string& path) {
  if (!directory_exists(disk, path)) return;
  try {
    if (!disk.list_directory(path).empty()) {
      to_log_or_console("  Leaving folder [%s]: it is not empty\n", path);
      return;
    }
    to_log_or_console("  Removing folder [%s]\n", path);
    disk.remove_directory(path);
  } catch (const Failure& failure) {
    // An empty folder left behind loses nothing.
    to_log_or_console("  Leaving folder [%s]: %s\n", path, failure.text());
  }
}

}  // namespace

std::string file_fact_line(const FileFact& fact) {
  switch (fact.kind) {
    case FileFact::Kind::kExisted:
      return format("existed\t%s\t%d\t%s\n", octal_text(fact.mode), fact.size, fact.path);
    case FileFact::Kind::kLink:
      return "link\t" + fact.link_target + "\t" + fact.path + "\n";
    case FileFact::Kind::kMadeDirectory:
      return "mkdir\t" + fact.path + "\n";
    case FileFact::Kind::kCreated:
      break;
  }
  return "created\t" + fact.path + "\n";
}

std::vector<FileFact> parse_file_facts(std::string_view text) {
  std::vector<FileFact> facts;
  for (std::string_view line : split_fields(text, '\n')) {
    std::vector<std::string_view> f = split_fields(line, '\t');
    FileFact fact;
    if (f.size() == 4 && f[0] == "existed") {
      fact.kind = FileFact::Kind::kExisted;
      fact.mode = static_cast<unsigned>(std::strtoul(std::string(f[1]).c_str(), nullptr, 8));
      fact.size = std::strtoll(std::string(f[2]).c_str(), nullptr, 10);
      fact.path = std::string(f[3]);
    } else if (f.size() == 3 && f[0] == "link") {
      fact.kind = FileFact::Kind::kLink;
      fact.link_target = std::string(f[1]);
      fact.path = std::string(f[2]);
    } else if (f.size() == 2 && f[0] == "created") {
      fact.path = std::string(f[1]);
    } else if (f.size() == 2 && f[0] == "mkdir") {
      fact.kind = FileFact::Kind::kMadeDirectory;
      fact.path = std::string(f[1]);
    } else {
      continue;  // a line cut short by an interruption
    }
    if (!fact.path.empty()) facts.push_back(std::move(fact));
  }
  return facts;
}

std::string replaced_strings_header(const StringTableOutputs& tables) {
  return string_record_header(kStringsMagic, tables);
}

std::string replaced_string_record(const ReplacedString& entry) {
  std::string out;
  append_record_number(out, entry.reference, ' ');
  append_record_number(out, entry.female.has_value(), '\n');
  append_record_entry(out, view_of(entry.male));
  if (entry.female) append_record_entry(out, view_of(*entry.female));
  return out;
}

ReplacedStrings parse_replaced_strings(std::string_view text) {
  StringRecordReader reader(text);
  ReplacedStrings out;
  const bool earlier = text.substr(0, kEarlierStringsMagic.size() + 1) ==
                       std::string(kEarlierStringsMagic) + "\n";
  out.tables = reader.header(earlier ? kEarlierStringsMagic : kStringsMagic);
  while (!reader.at_end()) {
    // An entry cut short was never followed by its change: it is dropped.
    try {
      StringRecordReader copy = reader;
      std::vector<int64_t> head = copy.numbers(2);
      ReplacedString entry;
      entry.reference = static_cast<int32_t>(head[0]);
      entry.male = copy.entry_after(copy.numbers(5), 0);
      if (head[1]) entry.female = copy.entry_after(copy.numbers(5), 0);
      reader = copy;
      out.entries.push_back(std::move(entry));
    } catch (const Failure&) {
      break;
    }
  }
  return out;
}

std::string component_backup_dir(std::string_view backup_root, int number) {
  return std::string(backup_root) + "/" + std::to_string(number);
}

std::string record_path_in(std::string_view dir, int number) {
  return std::string(dir) + "/" + record_file_names(number)[0];
}

bool record_exists(Disk& disk, const std::string& dir, int number) {
  FileInfo info;
  return disk.file_info(record_path_in(dir, number), &info);
}

// ---- The transaction ---------------------------------------------------------

ComponentTransaction::ComponentTransaction(Disk& disk, std::string dir, int number,
                                           StringTableOutputs tables,
                                           std::optional<std::string> game_id_file)
    : disk_(disk), dir_(std::move(dir)), number_(number), tables_(std::move(tables)) {
  // A missing backup root is made too: without the record, the files the
  // component writes could not be put back.
  std::vector<std::string> made;
  for (size_t at = 0; at != std::string::npos;) {
    at = dir_.find_first_of("/\\", at + 1);
    std::string part = dir_.substr(0, at);
    if (directory_exists(disk_, part)) continue;
    try {
      disk_.make_directory(part, 0777);
      made.push_back(part);
    } catch (const Failure&) {
      // Reported below, when the record cannot be created in it.
    }
  }
  std::vector<std::string> names = record_file_names(number);
  for (const std::string& name : names) taken_names_.insert(latin1_upper(name));
  std::string record_path = dir_ + "/" + names[0];
  std::string facts_path = dir_ + "/" + names[1];
  try {
    // The facts of an earlier record must not be read with this one.
    remove_if_present(disk_, dir_ + "/" + names[2]);
    // Both start empty: only their names need to be durable with the
    // journal entry that points here.
    facts_.file = disk_.open_file(facts_path, "wb");
    record_.file = disk_.open_file(record_path, "wb");
    // Made only once a record can be kept: a game nothing was installed
    // into gets no id.
    if (game_id_file) game_ = make_game_id(disk_, *game_id_file);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    append(facts_, format("%s\ngame\t%s\t%d\n", kFactsFormat, game_, now));
    append(record_, std::string(kRecordFormat) + "\n");
    disk_.sync_directory(dir_);
    // And the folders made for it, in the folders above: a record folder
    // that a power cut can lose while the files the component writes
    // survive would leave those files where nothing can undo them.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      disk_.sync_directory(parent_directory_of(*it));
    }
  } catch (const Failure& failure) {
    to_console_and_log("ERROR: unable to open [%s]: %s\n", record_path, failure.text());
    // Nothing is written without a record: whatever of it exists goes.
    facts_.file = File();
    record_.file = File();
    for (const std::string& path : {record_path, facts_path}) {
      try {
        remove_if_present(disk_, path);
      } catch (const Failure&) {
      }
    }
    fail(format("cannot create the uninstall record [%s]: nothing was installed",
                record_path));
  }
}

void ComponentTransaction::append(Part& part, std::string_view bytes) {
  try {
    part.file.write(bytes);
    part.file.flush();
  } catch (...) {
    broken_ = true;
    throw;
  }
  part.crc = record_crc(bytes, part.crc);
}

void ComponentTransaction::before_write(std::string_view written_path) {
  std::string key = disk_.same_file_key(written_path);
  if (preserved_.count(key)) return;
  check_recordable_name(written_path);
  // A game may lack its override folder until a mod writes into it: the
  // first write into it makes the folder, recorded as MKDIR's folders are,
  // so that the removal takes it away again once empty.
  if (names_override_folder(parent_directory_of(written_path)) &&
      !disk_.entry_exists(override_folder_name)) {
    before_making_directory(override_folder_name);
    disk_.make_directory(override_folder_name, 0777);
  }
  const std::string path = spelled_as_on_disk(disk_, written_path);
  std::string backup_name = claim_backup_name(base_name_of(path), taken_names_);
  FileFact fact;
  fact.path = path;
  FileInfo info;
  std::string link;
  if (links_out_of_game(disk_, path) && disk_.symbolic_link_target(path, &link)) {
    fact.kind = FileFact::Kind::kLink;
    fact.link_target = link;
  } else if (disk_.file_info(path, &info) && info.is_regular) {
    fact.kind = FileFact::Kind::kExisted;
    fact.size = info.size;
    disk_.file_mode(path, &fact.mode);
  }
  std::string backup_path = dir_ + "/" + backup_name;
  bool copy_started = false;
  bool recording_started = false;
  try {
    // The copy is complete (with the operating system) before the record
    // names the file: a recorded file that existed and has no copy cannot
    // be put back. Closing it hands its bytes over; close() makes it
    // durable with the others.
    if (fact.kind == FileFact::Kind::kExisted && fact.size > 0) {
      std::string contents = read_whole_file(disk_, path);
      File copy = disk_.open_file(backup_path, "wb");
      copy_started = true;
      copy.write(contents);
      copy.close();
      unsynced_copies_.push_back(backup_path);
      fact.size = static_cast<int64_t>(contents.size());
      to_log_or_console("[%s] backed up to [%s]\n", path, backup_path);
    }
    recording_started = true;
    append(facts_, file_fact_line(fact));
    append(record_, path + "\n");
    paths_.push_back(path);
  } catch (...) {
    // Once the record's lines are written they may still reach the disk
    // (when the record is closed, say, once a full disk has room again):
    // the copy then stays, so that the record never names a file without
    // the copy it needs.
    if (!recording_started) taken_names_.erase(latin1_upper(backup_name));
    if (copy_started && !recording_started) {
      try {
        disk_.remove_file(backup_path);
      } catch (const Failure&) {
        // A partial copy that cannot be removed is left; the record does
        // not name it.
      }
    }
    throw;
  }
  preserved_.insert(key);
}

void ComponentTransaction::before_making_directory(std::string_view path) {
  if (disk_.entry_exists(path)) return;
  FileFact fact;
  check_recordable_name(path);
  fact.kind = FileFact::Kind::kMadeDirectory;
  fact.path = std::string(path);
  made_directory_ = true;
  append(facts_, file_fact_line(fact));
}

void ComponentTransaction::string_replaced(const ReplacedString& old) {
  if (!strings_.file.is_open()) {
    std::string path = dir_ + "/" + record_file_names(number_)[2];
    strings_.file = disk_.open_file(path, "wb");
    append(strings_, replaced_strings_header(tables_));
  }
  append(strings_, replaced_string_record(old));
  replaced_.push_back(old);
}

void ComponentTransaction::close() {
  std::exception_ptr first_failure;
  auto attempt = [&first_failure](const std::function<void()>& step) {
    try {
      step();
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  };
  // The end lines, once: what the component left of each file (so that a
  // record no log lists can be told from one whose files have changed
  // since), and how many strings it replaced. A part that could not be
  // written in full is never ended: it reads back as cut short.
  if (!broken_ && !record_.ended) {
    attempt([this] {
      std::string written;
      for (const std::string& path : paths_) {
        if (std::optional<WrittenFile> now = file_now_at(disk_, path)) {
          written += format("wrote\t%d\t%s\t%s\n", now->size, crc_text(now->crc), path);
        } else {
          written += "absent\t" + path + "\n";
        }
      }
      for (Part* part : {&strings_, &facts_, &record_}) {
        if (!part->file.is_open() || part->ended) continue;
        if (part == &facts_) append(facts_, written);
        if (part == &record_) {
          append(record_, format("strings\t%d\n", static_cast<int64_t>(replaced_.size())));
        }
        append(*part, record_end_line(part->crc));
        part->ended = true;
      }
    });
  }
  // The copies first: a durable record line must never name a copy that a
  // crash could lose. They are synced together, in one step where the
  // system allows it, and with them every file the component wrote into the
  // game (a component the log lists must be whole after a crash); a
  // component that made no copy still has its files synced (the record
  // file names the disk for that).
  attempt([this] {
    std::vector<std::string> first = unsynced_copies_;
    if (first.empty() && record_.file.is_open()) first.push_back(record_.file.path());
    disk_.sync_written(first);
    unsynced_copies_.clear();
  });
  for (File* file : {&facts_.file, &record_.file, &strings_.file}) {
    if (!file->is_open()) continue;
    attempt([file] { file->sync(); });
    attempt([file] { file->close(); });
  }
  // The names of the copies made since the record files were created.
  attempt([this] { disk_.sync_directory(dir_); });
  if (first_failure) std::rethrow_exception(first_failure);
}

// ---- Replay --------------------------------------------------------------------

namespace {

// Adds the facts of a facts text to the record: each file's found by its
// path exactly as recorded (the record line and the fact are written from
// one text; names that differ only in case may be two files), the first
// fact of a path counting; and the folders made, in the order of making.
void add_facts(RecordContents& record, std::string_view text) {
  for (FileFact& fact : parse_file_facts(text)) {
    if (fact.kind == FileFact::Kind::kMadeDirectory) {
      record.made_directories.push_back(std::move(fact.path));
      continue;
    }
    std::string key = fact.path;
    record.facts.emplace(std::move(key), std::move(fact));
  }
}

}  // namespace

RecordContents read_record(Disk& disk, const std::string& dir, int number, bool require_complete) {
  std::vector<std::string> side = record_file_names(number);
  RecordContents out;
  out.dir = dir;
  out.number = number;
  out.record_path = dir + "/" + side[0];
  const std::string facts_path = dir + "/" + side[1];
  const std::string strings_path = dir + "/" + side[2];
  const std::string record_text = read_whole_file(disk, out.record_path);
  bool facts_exist = false;
  const std::string facts_text = read_optional_side_file(disk, facts_path, &facts_exist);
  bool strings_exist = false;
  const std::string strings_text = read_optional_side_file(disk, strings_path, &strings_exist);

  const CheckedRecord record = check_record(record_text, kRecordFormat);
  const CheckedRecord facts = check_record(facts_text, kFactsFormat);
  using State = CheckedRecord::State;
  auto check_part = [require_complete](const std::string& path, const CheckedRecord& part,
                                       bool closed) {
    if (part.state == State::kEarlierFormat) fail_damaged_record(path, "no format line");
    if (part.state == State::kDamaged) fail_damaged_record(path, "its checksum does not match");
    if (part.state == State::kOpen && (require_complete || closed)) {
      fail_damaged_record(path, "cut short");
    }
  };
  int64_t replaced_count = -1;
  if (record.state == State::kEarlierFormat && facts.state == State::kEarlierFormat) {
    // A record of an earlier version: its lines are the paths.
    out.earlier_format = true;
    out.paths = record_paths(record_text);
    if (facts_exist) add_facts(out, facts_text);
    if (strings_exist && !strings_text.empty()) out.replaced = parse_replaced_strings(strings_text);
  } else if (!require_complete && std::string(kRecordFormat).append("\n").rfind(record_text, 0) == 0) {
    // Interrupted before the record's first line was written: the
    // component had not written anything yet.
  } else {
    check_part(out.record_path, record, false);
    out.complete = record.state == State::kComplete;
    if (!facts_exist) fail_damaged_record(facts_path, "missing");
    check_part(facts_path, facts, out.complete);
    for (std::string_view line : complete_lines(record.body)) {
      if (line.substr(0, 8) == "strings\t") {
        replaced_count = StringRecordReader::number(line.substr(8));
      } else if (!line.empty()) {
        out.paths.emplace_back(line);
      }
    }
    std::vector<std::string_view> fact_lines = complete_lines(facts.body);
    if (fact_lines.empty() || fact_lines[0].substr(0, 5) != "game\t") {
      fail_damaged_record(facts_path, "no game");
    }
    std::vector<std::string_view> game = split_fields(fact_lines[0], '\t');
    if (game.size() != 3) fail_damaged_record(facts_path, "no game");
    if (!game[1].empty()) out.game = std::string(game[1]);
    out.installed_at = std::strtoll(std::string(game[2]).c_str(), nullptr, 10);
    std::string fact_text;
    for (std::string_view line : fact_lines) {
      std::vector<std::string_view> f = split_fields(line, '\t');
      if (f.size() == 4 && f[0] == "wrote") {
        WrittenFile file;
        file.size = std::strtoll(std::string(f[1]).c_str(), nullptr, 10);
        file.crc = static_cast<uint32_t>(std::strtoul(std::string(f[2]).c_str(), nullptr, 16));
        out.written[std::string(f[3])] = file;
      } else if (f.size() == 2 && f[0] == "absent") {
        out.written[std::string(f[1])] = std::nullopt;
      } else {
        fact_text.append(line).append("\n");
      }
    }
    add_facts(out, fact_text);
    for (const std::string& path : out.paths) {
      if (!out.facts.count(path)) {
        fail_damaged_record(facts_path, "[" + path + "] is not in it");
      }
    }
    if (out.complete && replaced_count < 0) fail_damaged_record(out.record_path, "no string count");
    if (!out.complete && strings_exist) {
      // Its header is its first write, and each entry is written before its
      // change: what is cut short was never changed.
      try {
        out.replaced = parse_replaced_strings(strings_text);
      } catch (const Failure&) {
      }
    } else if (replaced_count > 0) {
      if (!strings_exist) fail_damaged_record(strings_path, "missing");
      const CheckedRecord strings = check_record(strings_text, kStringsMagic);
      check_part(strings_path, strings, true);
      const size_t head = kStringsMagic.size() + 1;
      try {
        out.replaced = parse_replaced_strings(strings_text.substr(0, head + strings.body.size()));
      } catch (const Failure&) {
        fail_damaged_record(strings_path, "cut short");
      }
      if (out.replaced.entries.size() != static_cast<size_t>(replaced_count)) {
        fail_damaged_record(strings_path, "entries are missing");
      }
    }
  }
  for (const std::string& path : out.paths) check_inside_game(out.record_path, path);
  for (const std::string& path : out.made_directories) check_inside_game(facts_path, path);
  out.backup_names = backup_names_for_record(out.paths, number);
  return out;
}

void check_record_game(const RecordContents& record, const std::optional<std::string>& game) {
  if (!record.game || record.game == game) return;
  throw UntrustedRecord(
      format("the record [%s] was not written for this game", record.record_path));
}

std::optional<std::string> unlogged_record_distrust(const RecordContents& record,
                                                    const std::optional<std::string>& game) {
  if (record.earlier_format) return std::string("names no game (it is of an earlier format)");
  if (!record.game || record.game != game) return std::string("was not written for this game");
  if (!record.complete) return std::string("was not completed");
  return std::nullopt;
}

std::optional<std::string> changed_since_recorded(Disk& disk, const RecordContents& record) {
  for (const std::string& path : record.paths) {
    auto claim = record.written.find(path);
    if (claim == record.written.end() || file_now_at(disk, path) != claim->second) return path;
  }
  return std::nullopt;
}

ReplayResult replay_record(Disk& disk, const std::string& dir, int number,
                           const StringRestorer& strings) {
  return replay_record(disk, read_record(disk, dir, number, false), strings);
}

ReplayResult replay_record(Disk& disk, const RecordContents& record,
                           const StringRestorer& strings) {
  const std::string& dir = record.dir;
  const int number = record.number;
  std::vector<std::string> side = record_file_names(number);
  const std::string& record_path = record.record_path;
  const std::string facts_path = dir + "/" + side[1];
  const std::string strings_path = dir + "/" + side[2];
  const std::vector<std::string>& paths = record.paths;
  const std::vector<std::string>& names = record.backup_names;
  const std::unordered_map<std::string, FileFact>& facts = record.facts;
  const std::vector<std::string>& made_directories = record.made_directories;
  const ReplacedStrings& replaced = record.replaced;

  // Every copy that is needed must be there before anything changes.
  std::vector<const FileFact*> fact_of(paths.size(), nullptr);
  bool missing = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto found = facts.find(paths[i]);
    if (found != facts.end()) fact_of[i] = &found->second;
    const FileFact* fact = fact_of[i];
    std::string copy = dir + "/" + names[i];
    FileInfo info;
    bool usable = disk.file_info(copy, &info) && info.is_regular && disk.file_may_be_read(copy);
    if (!fact) {
      // Without facts a copy that is there but cannot be read still shows
      // that the file existed.
      if (usable || !disk.file_info(copy, &info)) continue;
    } else if (fact->kind != FileFact::Kind::kExisted || fact->size == 0 ||
               (usable && info.size == fact->size)) {
      continue;
    }
    {
      to_console_and_log(
          "ERROR: the backup copy [%s] of [%s] is missing or unreadable: [%s] is left as it is\n",
          copy, paths[i], paths[i]);
      missing = true;
    }
  }
  // Names that differ only in case are two files only while both exist: a
  // missing one is taken for the other by every lookup, and putting it back
  // would overwrite the other.
  std::unordered_map<std::string, std::vector<size_t>> by_form;
  for (size_t i = 0; i < paths.size(); ++i) by_form[normalised_path(paths[i])].push_back(i);
  for (const auto& [form, lines] : by_form) {
    if (lines.size() < 2) continue;
    std::unordered_set<std::string> keys;
    bool apart = true;
    for (size_t i : lines) apart = keys.insert(disk.same_file_key(paths[i])).second && apart;
    for (size_t i : lines) apart = apart && disk.entry_exists(paths[i]);
    if (apart) continue;
    to_console_and_log(
        "ERROR: [%s] and [%s], whose names differ only in case, are no longer both there: they "
        "are left as they are\n",
        paths[lines[0]], paths[lines[1]]);
    missing = true;
  }
  if (missing) return ReplayResult::kMissingBackup;

  // A file that cannot be put back does not stop the others: each is
  // reported, and the record stays for a later replay.
  int64_t failed = 0;
  std::vector<std::string> used_copies;
  std::vector<std::string> restored;
  // Files to delete that follow each other in the record go together (the
  // system deletes them at once where it can); the log tells of each in
  // the record's order.
  std::vector<std::string> deletions;
  // The folders whose entries the replay changed.
  std::vector<std::string> changed_dirs;
  // The folders made again for files put back.
  std::vector<std::string> made_again;
  auto changed_dir = [&changed_dirs](const std::string& path) {
    const std::string parent = parent_directory_of(path);
    if (std::find(changed_dirs.begin(), changed_dirs.end(), parent) == changed_dirs.end()) {
      changed_dirs.push_back(parent);
    }
  };
  auto delete_pending = [&disk, &deletions, &failed, &changed_dir] {
    if (deletions.empty()) return;
    std::vector<std::string> failures = disk.remove_files(deletions);
    for (size_t i = 0; i < deletions.size(); ++i) {
      to_log_or_console("  Deleting [%s] (to restore original game condition)\n", deletions[i]);
      changed_dir(deletions[i]);
      if (failures[i].empty()) continue;
      // A file that is gone already is as it should be.
      if (!disk.entry_exists(deletions[i])) {
        to_log_or_console("Unable to Unlink [%s]: %s\n", deletions[i], failures[i]);
        continue;
      }
      to_console_and_log("ERROR: Unable to Unlink [%s]: %s\n", deletions[i], failures[i]);
      ++failed;
    }
    deletions.clear();
  };
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    std::string copy = dir + "/" + names[i];
    const FileFact* fact = fact_of[i];
    // Created by the component, or (a record of an older version that
    // keeps no facts) with no copy.
    const bool created =
        fact ? fact->kind == FileFact::Kind::kCreated : size_of_file(disk, copy) <= 0;
    if (created) {
      deletions.push_back(path);
      continue;
    }
    delete_pending();
    try {
      if (fact && fact->kind == FileFact::Kind::kLink) {
        to_log_or_console("  Restoring link [%s] to [%s]\n", path, fact->link_target);
        remove_if_present(disk, path);
        disk.make_symbolic_link(fact->link_target, path);
        // A new entry of its folder, durable before the record goes.
        changed_dir(path);
      } else if (fact && fact->size == 0) {
        to_log_or_console("  Restoring empty [%s]\n", path);
        write_restored_file(disk, path, "", fact->mode, &made_again);
        restored.push_back(path);
      } else if (fact) {
        to_log_or_console("  Restoring backed-up [%s]\n", copy);
        restore_copy(disk, path, copy, fact->mode, fact->size, &made_again);
        restored.push_back(path);
        used_copies.push_back(copy);
      } else {
        // A record of an older version that keeps no facts: a copy means
        // the file existed.
        to_log_or_console("  Restoring backed-up [%s]\n", copy);
        write_restored_file(disk, path, read_whole_file(disk, copy), std::nullopt, &made_again);
        restored.push_back(path);
        used_copies.push_back(copy);
      }
    } catch (const std::exception& error) {
      to_console_and_log("ERROR: unable to restore [%s]: %s\n", path, failure_text_of(error));
      ++failed;
    }
  }
  delete_pending();
  if (failed > 0) return ReplayResult::kIncomplete;
  if (!replaced.entries.empty() && strings.put_back) {
    for (auto it = replaced.entries.rbegin(); it != replaced.entries.rend(); ++it) {
      strings.put_back(*it);
    }
  }
  if (strings.save) strings.save();
  // The folders go once their files have (a replay repeated after this
  // finds them gone).
  for (auto it = made_directories.rbegin(); it != made_directories.rend(); ++it) {
    remove_made_directory(disk, *it);
  }
  // The restored files are on the disk before the record that could
  // restore them again goes (together, in one step where the system allows),
  // and so are the entries of their folders: the deletions, and the renames
  // that put files back, would otherwise be lost with the machine's power
  // while the record's own deletion is not.
  disk.sync_files(restored);
  for (const std::string& path : restored) changed_dir(path);
  for (const std::string& folder : made_directories) changed_dir(folder);
  for (const std::string& folder : made_again) changed_dir(folder);
  // Each as the nearest folder that is still there (the folders the
  // component made have gone).
  std::vector<std::string> folders;
  for (const std::string& folder : changed_dirs) {
    std::string existing = folder;
    while (existing != "." && !directory_exists(disk, existing)) {
      existing = parent_directory_of(existing);
    }
    if (std::find(folders.begin(), folders.end(), existing) == folders.end()) {
      folders.push_back(existing);
    }
  }
  for (const std::string& folder : folders) disk.sync_directory(folder);
  // The record goes first: while it exists, the copies it needs are there,
  // so an interrupted replay can be run again.
  disk.remove_file(record_path);
  disk.sync_directory(dir);
  remove_if_present(disk, facts_path);
  remove_if_present(disk, strings_path);
  for (const std::string& copy : used_copies) remove_if_present(disk, copy);
  // And copies of files whose first write never happened.
  remove_record_leftovers(disk, dir, number);
  return ReplayResult::kDone;
}

void remove_record_leftovers(Disk& disk, const std::string& dir, int number) {
  if (record_exists(disk, dir, number) || !directory_exists(disk, dir)) return;
  for (const std::string& name : disk.list_directory(dir)) {
    std::string path = dir + "/" + name;
    FileInfo info;
    if (disk.file_info(path, &info) && info.is_regular) disk.remove_file(path);
  }
}

}  // namespace ulvas
