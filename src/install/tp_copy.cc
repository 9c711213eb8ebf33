/*
 * Carries out the copy actions and holds the patch engine they share with other actions.
 * run_copy_action first turns the pairs of an action into a full list of files, then takes them
 * one by one: the contents are read into memory, tested against the conditions, patched and
 * written out. The conditions therefore see the unpatched bytes, and a target is opened only once
 * its patches have succeeded. Patches run in order on one buffer, so an offset refers to the
 * contents as the patches before it left them. Location texts are resolved through a fixed table
 * of names, with plain integers as the other choice.
 */
#include "install/tp_copy.h"

#include <unordered_map>

#include "base/arch.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/output.h"
#include "base/pattern.h"
#include "base/stats.h"
#include "base/util.h"
#include "base/var.h"
#include "dcompile/translation.h"
#include "game/key.h"
#include "game/load.h"
#include "script/dlexer.h"

namespace ulvas {
namespace {

// Built from symbolic_locations() on the first call and kept for the rest of the run. Lookups are
// by exact spelling and case; two names may share an offset, as NAME2 and STORE_NAME do.
const std::unordered_map<std::string, int32_t>& location_index() {
  static const std::unordered_map<std::string, int32_t> index = [] {
    std::unordered_map<std::string, int32_t> map;
    for (const auto& [name, offset] : symbolic_locations()) map.emplace(name, offset);
    return map;
  }();
  return index;
}

// Fails unless `width` bytes at `offset` lie inside contents of `size` bytes.
void check_range(const char* patch, int64_t offset, int64_t width, size_t size) {
  // The sum is made in 64 bits and compared as a signed number. In a file of 12 bytes, 4 bytes at
  // offset 8 pass (12 is not above 12) and 4 bytes at offset 9 fail. A width of 0 passes at the
  // very end, which INSERT_BYTES relies on.
  if (offset < 0 || width < 0 || offset + width > static_cast<int64_t>(size)) {
    fail(format("%s: %d byte(s) at offset %d lie outside the %d bytes of the file", patch, width,
                offset, static_cast<int64_t>(size)));
  }
}

// Keeps the length of the contents, provided the caller has run check_range first:
// std::string::replace cuts the replaced count at the end of the string, so an unchecked write
// there would make the file longer.
void overwrite(std::string& contents, int64_t offset, std::string_view bytes) {
  contents.replace(static_cast<size_t>(offset), bytes.size(), bytes);
}

// Variables are substituted before the text is read as a number, so a value may be written as
// %name%. WRITE_LONG does not come through here, since it reads its value with
// integer_text_value_32.
int32_t patch_value_31(const Variables& variables, std::string_view value) {
  std::string text = variables.substitute(value);
  std::optional<int32_t> number = integer_text_value(text);
  if (!number) fail("Not An Integer: " + text);
  return *number;
}

// The string reference of a SAY or REPLACE text, or the "resolve" failure
// after the patch's own message.
int32_t resolve_patch_text(TpContext& context, const Lse& text, const char* message) {
  // A thrown Failure and a text that resolves to something other than a StringRef end the same
  // way: the patch's message is printed and "resolve" is the failure text. The wording of the
  // first failure is dropped.
  try {
    Lse resolved = resolve_lse(context.translations(), context.game, text);
    if (const StringRef* ref = std::get_if<StringRef>(&resolved)) return ref->index;
  } catch (const Failure&) {
    // Reported below like a text that resolves to no reference.
  }
  to_console_and_log("%s", message);
  fail("resolve");
}

// Every occurrence of a literal text replaced by a replacement template. An
// empty search text has no occurrences: replacing it would put the
// replacement between every two bytes of the file.
std::string replace_literal(std::string_view contents, std::string_view search,
                            std::string_view replacement_template) {
  if (search.empty()) return std::string(contents);
  return Pattern(search, PatternMode::kLiteral).replace_all(contents, replacement_template);
}

// The visitor that std::visit calls with the kind of patch held. It works through references on
// the caller's buffer, so each change is made in place. Each overload does its checks before it
// touches the buffer; keep that order when adding a patch, so that one that fails has changed
// nothing itself.
struct PatchApplier {
  TpContext& context;
  std::string& contents;

  // Stores the reference as a four-byte number over the old bytes, so the length of the file stays
  // the same.
  void operator()(const Tp2Patch::Say& say) {
    int32_t offset = resolve_location(say.location);
    int32_t reference = resolve_patch_text(context, say.text, "ERROR: cannot resolve SAY patch\n");
    check_range("SAY", offset, 4, contents.size());
    overwrite(contents, offset, encode_i32(reference));
  }
  // Unlike SAY, this puts the reference in as decimal text: reference 1234 becomes the four
  // characters "1234". The length may change, which moves the bytes that later offsets in the same
  // list point to.
  void operator()(const Tp2Patch::Replace& replace) {
    int32_t reference =
        resolve_patch_text(context, replace.text, "ERROR: cannot resolve REPLACE patch\n");
    contents = replace_literal(contents, replace.search, std::to_string(reference));
  }
  // Only the replacement goes through the variables; the search text is taken as it is written in
  // the script.
  void operator()(const Tp2Patch::ReplaceTextually& replace) {
    contents = replace_literal(contents, replace.search,
                               context.installer.variables.substitute(replace.replacement));
  }
  // Both files are cut down to their script bodies, so the block is found inside a larger script
  // whatever its first and last lines are. If the new file has an empty body, the block is
  // removed.
  void operator()(const Tp2Patch::ReplaceBcsBlock& replace) {
    std::string old_body = script_body(read_whole_file(replace.old_file));
    std::string new_body = script_body(read_whole_file(replace.new_file));
    // An empty old block would "occur" between every two bytes.
    if (old_body.empty() || contents.find(old_body) == std::string::npos) {
      // A block that is not found is only a warning: the contents stay as they are and the copy
      // goes on. A file that is not a BCS script fails earlier, in script_body.
      to_console_and_log("WARNING: cannot find block matching [%s]\n", replace.old_file);
      return;
    }
    contents = replace_literal(contents, old_body, new_body);
  }
  void operator()(const Tp2Patch::WriteByte& write) {
    int32_t offset = resolve_location(write.offset);
    int32_t value = patch_value_31(context.installer.variables, write.value);
    // Checked before the cast to char, which would keep only the low eight bits: 256 would be
    // written as 0.
    if (value < 0 || value > 255) fail(format("WRITE_BYTE value %d is not from 0 to 255", value));
    check_range("WRITE_BYTE", offset, 1, contents.size());
    contents[static_cast<size_t>(offset)] = static_cast<char>(value);
  }
  // A negative value reaches encode_u16 in unsigned form: -1 arrives there as 0xffffffff.
  void operator()(const Tp2Patch::WriteShort& write) {
    int32_t offset = resolve_location(write.offset);
    int32_t value = patch_value_31(context.installer.variables, write.value);
    check_range("WRITE_SHORT", offset, 2, contents.size());
    overwrite(contents, offset, encode_u16(static_cast<uint32_t>(value)));
  }
  void operator()(const Tp2Patch::WriteLong& write) {
    int32_t offset = resolve_location(write.offset);
    std::string text = context.installer.variables.substitute(write.value);
    std::optional<uint32_t> value = integer_text_value_32(text);
    if (!value) fail("Not An Integer: " + text);
    check_range("WRITE_LONG", offset, 4, contents.size());
    // The cast keeps the 32 bits and changes only how they are read: 4294967295 goes to encode_i32
    // as -1, with all bits set.
    overwrite(contents, offset, encode_i32(static_cast<int32_t>(*value)));
  }
  // Writes the text as it stands, with no variables substituted and no closing zero byte. Bytes
  // after it keep their old values: "AB" over "WXYZ" leaves "ABYZ".
  void operator()(const Tp2Patch::WriteAscii& write) {
    int32_t offset = resolve_location(write.offset);
    check_range("WRITE_ASCII", offset, static_cast<int64_t>(write.text.size()), contents.size());
    overwrite(contents, offset, write.text);
  }
  void operator()(const Tp2Patch::InsertBytes& insert) {
    // The offset may equal the length: the bytes are appended.
    check_range("INSERT_BYTES", insert.offset, 0, contents.size());
    // check_range was given width 0 and has not seen the count. A negative one would turn into a
    // huge size in the cast below.
    if (insert.count < 0) fail(format("INSERT_BYTES: negative count %d", insert.count));
    // The new bytes are zero, and all that follows moves up: 4 bytes inserted at 8 put the old
    // byte 8 at offset 12.
    contents.insert(static_cast<size_t>(insert.offset), static_cast<size_t>(insert.count), '\0');
  }
  void operator()(const Tp2Patch::DeleteBytes& remove) {
    // erase alone would quietly shorten a count that runs past the end; here such a count, or a
    // negative one, fails the patch.
    check_range("DELETE_BYTES", remove.offset, remove.count, contents.size());
    contents.erase(static_cast<size_t>(remove.offset), static_cast<size_t>(remove.count));
  }
};

// `dir`/`name`, without doubling a separator that `dir` already ends with:
// "override/" and "override" must name the same files, since the UNINSTALL
// record tells files apart by their spelling, and a file recorded under two
// spellings would be restored twice, the second time to the component's own
// earlier contents. An empty directory is the current one, not the root.
std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

// The contents of a copy source: a file for COPY, a game resource otherwise.
std::string copy_source_contents(TpContext& context, const Tp2Action::Copy& copy,
                                 const std::string& source) {
  // COPY reads a path through the run's disk. The other two copy actions look the name up as a
  // game resource, split into name and extension.
  if (!copy.existing) return read_whole_file(context.disk(), source);
  auto [name, extension] = split_extension(source);
  return fetch_resource(context.game, true, name, extension).bytes;
}

// Handles one source and target. A condition that does not hold ends the pair quietly, without
// failing the component; a failing patch is reported with both names and then passes on.
void copy_one_pair(TpContext& context, const Tp2Action::Copy& copy, const std::string& source,
                   const std::string& destination) {
  std::string contents = copy_source_contents(context, copy, source);
  if (!copy_conditions_hold(contents, copy.conditions, source, destination)) return;
  contents = reporting_failure(
      [&] { return apply_patches(context, std::move(contents), copy.patches); },
      [&](const std::string& text) {
        to_console_and_log("ERROR: [%s] -> [%s] Patching Failed (COPY) (%s)\n", source,
                           destination, text);
      });
  // When the destination is an existing directory the file keeps its base name: "mymod/sword.itm"
  // copied to "override" goes to "override/sword.itm". Otherwise the destination is itself the
  // file name.
  std::string target = directory_exists(context.disk(), destination)
                           ? join_path(destination, base_name_of(source))
                           : destination;
  time_step("saving files", [&] {
    // The recorder is handed over with the open, so that the old file can be backed up before its
    // contents are replaced.
    File out = open_for_writing(context.disk(), target, true, context.recorder());
    out.write(contents);
    out.close();
  });
  to_log_only("Copied [%s] to [%s]\n", source, target);
}

}  // namespace

// The spelling of a name is what scripts must match, so correcting one such as EXISTANCE1 would
// break the scripts that use it. Several names stand for the same offset, for instance BIO and
// EXISTANCE5, both 0x1cc. The order shows only in the unknown-location report.
const std::vector<std::pair<std::string, int32_t>>& symbolic_locations() {
  static const std::vector<std::pair<std::string, int32_t>> table = {
      {"AREA_CITY", 0xfc},
      {"AREA_DAY", 0x104},
      {"AREA_DUNGEON", 0x100},
      {"AREA_FOREST", 0xf8},
      {"AREA_NIGHT", 0x108},
      {"ATTACK1", 0xdc},
      {"ATTACK2", 0xe0},
      {"ATTACK3", 0xe4},
      {"ATTACK4", 0xe8},
      {"BATTLE_CRY1", 0xc8},
      {"BATTLE_CRY2", 0xcc},
      {"BATTLE_CRY3", 0xd0},
      {"BATTLE_CRY4", 0xd4},
      {"BATTLE_CRY5", 0xd8},
      {"BIO", 0x1cc},
      {"BORED", 0xc4},
      {"COMPLIMENT1", 0x160},
      {"COMPLIMENT2", 0x164},
      {"COMPLIMENT3", 0x168},
      {"CRITICAL_HIT", 0x1a8},
      {"CRITICAL_MISS", 0x1ac},
      {"DAMAGE", 0xec},
      {"DESC", 0x54},
      {"DIALOGUE_DEFAULT", 0x19c},
      {"DIALOGUE_HOSTILE", 0x198},
      {"DYING", 0xf0},
      {"EXISTANCE1", 0x1bc},
      {"EXISTANCE2", 0x1c0},
      {"EXISTANCE3", 0x1c4},
      {"EXISTANCE4", 0x1c8},
      {"EXISTANCE5", 0x1cc},
      {"HAPPY", 0xac},
      {"HURT", 0xf4},
      {"INITIAL_MEETING", 0xa4},
      {"INSULT", 0x154},
      {"INTERACTION1", 0x140},
      {"INTERACTION2", 0x144},
      {"INTERACTION3", 0x148},
      {"INTERACTION4", 0x14c},
      {"INTERACTION5", 0x150},
      {"INVENTORY_FULL", 0x1b4},
      {"LEADER", 0xbc},
      {"MISCELLANEOUS", 0x180},
      {"MORALE", 0xa8},
      {"NAME1", 0x8},
      {"NAME2", 0xc},
      {"PICKED_POCKET", 0x1b8},
      {"REACT_TO_DIE_GENERAL", 0x178},
      {"REACT_TO_DIE_SPECIFIC", 0x17c},
      {"RESPONSE_TO_COMPLIMENT2", 0x184},
      {"RESPONSE_TO_COMPLIMENT3", 0x188},
      {"RESPONSE_TO_INSULT1", 0x18c},
      {"RESPONSE_TO_INSULT2", 0x190},
      {"RESPONSE_TO_INSULT3", 0x194},
      {"SELECT_ACTION1", 0x124},
      {"SELECT_ACTION2", 0x128},
      {"SELECT_ACTION3", 0x12c},
      {"SELECT_ACTION4", 0x130},
      {"SELECT_ACTION5", 0x134},
      {"SELECT_ACTION6", 0x138},
      {"SELECT_ACTION7", 0x13c},
      {"SELECT_COMMON1", 0x10c},
      {"SELECT_COMMON2", 0x110},
      {"SELECT_COMMON3", 0x114},
      {"SELECT_COMMON4", 0x118},
      {"SELECT_COMMON5", 0x11c},
      {"SELECT_COMMON6", 0x120},
      {"SELECT_RARE1", 0x1a0},
      {"SELECT_RARE2", 0x1a4},
      {"SPECIAL1", 0x16c},
      {"SPECIAL2", 0x170},
      {"SPECIAL3", 0x174},
      {"TARGET_IMMUNE", 0x1b0},
      {"TIRED", 0xc0},
      {"UNHAPPY_ANNOYED", 0xb0},
      {"UNHAPPY_BREAKING", 0xb8},
      {"UNHAPPY_SERIOUS", 0xb4},
      {"UNIDENTIFIED_DESC", 0x50},
      {"HIDDEN_IN_SHADOWS", 0x1bc},
      {"SPELL_DISRUPTED", 0x1c0},
      {"SET_A_TRAP", 0x1c4},
      {"STORE_NAME", 0xc},
  };
  return table;
}

// Names are tried before numbers. A negative number is returned like any other; the patches reject
// it afterwards through check_range.
int32_t resolve_location(std::string_view location) {
  const auto& index = location_index();
  auto it = index.find(std::string(location));
  if (it != index.end()) return it->second;
  if (std::optional<int32_t> number = integer_text_value(location)) return *number;
  to_console_and_log("ERROR: unknown symbolic patch location [%s]\n", location);
  for (const auto& [name, offset] : symbolic_locations()) {
    to_console_and_log("\tKnown symbolic location [%s] means 0x%x\n", name, offset);
  }
  fail("unknown symbolic patch location " + std::string(location));
}

// Takes what lies between the first newline and the last capital S, less the newline before that
// S. For "SC\nCR\nSC\n" the first newline is at 2 and the last S at 6, so the body starts at 3, is
// 6 - 1 - 3 = 2 bytes long and reads "CR".
std::string script_body(std::string_view text) {
  if (text.empty()) return std::string();
  size_t first_newline = text.find('\n');
  size_t last_s = text.rfind('S');
  // The last test keeps the length below from going under zero. In "SC\nSC" the last S is at 3,
  // less than 2 + 2, and the length would be 3 - 1 - 3 = -1, a huge unsigned count.
  if (first_newline == std::string_view::npos || last_s == std::string_view::npos ||
      last_s < first_newline + 2) {
    to_console_and_log("ERROR: not a BCS script\n");
    fail("not a BCS script");
  }
  size_t start = first_newline + 1;
  return std::string(text.substr(start, last_s - 1 - start));
}

// Works on its own copy of the contents, so a failing patch leaves the caller without a
// half-changed result.
std::string apply_patch(TpContext& context, std::string contents, const Tp2Patch& patch) {
  std::visit(PatchApplier{context, contents}, patch.value);
  return contents;
}

// One buffer serves the whole list, and the first failure abandons it. After INSERT_BYTES puts 4
// bytes at offset 0, a WRITE_BYTE at offset 8 changes what was byte 4 of the source.
std::string apply_patches(TpContext& context, std::string contents,
                          const std::vector<Tp2Patch>& patches) {
  for (const Tp2Patch& patch : patches) {
    std::visit(PatchApplier{context, contents}, patch.value);
  }
  return contents;
}

// All conditions must hold, and an empty list holds. The search stops at the first that fails, so
// at most one line per file goes to the log. Texts are compared byte by byte, with regard to
// letter case.
bool copy_conditions_hold(std::string_view contents, const std::vector<CopyCondition>& conditions,
                          std::string_view source, std::string_view destination) {
  for (const CopyCondition& condition : conditions) {
    if (const auto* wanted = std::get_if<CopyCondition::If>(&condition.value)) {
      if (contents.find(wanted->text) == std::string_view::npos) {
        to_log_only("Not copying [%s] to [%s] because it does NOT contain [%s]\n", source,
                    destination, wanted->text);
        return false;
      }
    } else if (const auto* unwanted = std::get_if<CopyCondition::Unless>(&condition.value)) {
      if (contents.find(unwanted->text) != std::string_view::npos) {
        to_log_only("Not copying [%s] to [%s] because it DOES contain [%s]\n", source,
                    destination, unwanted->text);
        return false;
      }
    } else if (const auto* size = std::get_if<CopyCondition::IfSizeIs>(&condition.value)) {
      if (static_cast<int64_t>(contents.size()) != size->size) {
        to_log_only("Not copying [%s] to [%s] because size is %d, NOT %d\n", source, destination,
                    static_cast<int64_t>(contents.size()), size->size);
        return false;
      }
    }
  }
  return true;
}

// Works in two stages: patterns become resource names first, then sources that are directories
// become the files in them. Plain pairs go through the second stage only.
std::vector<std::pair<std::string, std::string>> expand_copy_pairs(TpContext& context,
                                                                   const Tp2Action::Copy& copy) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (copy.regexp) {
    std::vector<std::string> names;
    bool have_names = false;
    for (const auto& [pattern_text, directory] : copy.pairs) {
      // The list of resource names is made once, at the first pattern, and reused for the others.
      if (!have_names) {
        names = resource_name_list(context.game.key_index);
        have_names = true;
      }
      Pattern pattern(pattern_text, PatternMode::kCaseInsensitive);
      // Remembered per pattern, so that one without a match is noticed even when earlier patterns
      // have added pairs.
      size_t before = pairs.size();
      // Walks the list backwards, so the matches of a pattern are copied in the reverse of the
      // list's order.
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (pattern.match_at_start(*it)) pairs.emplace_back(*it, join_path(directory, *it));
      }
      // A pattern that matches nothing stays as a pair of its own instead of vanishing; its text
      // is then treated as the name of a source.
      if (pairs.size() == before) pairs.emplace_back(pattern_text, directory);
    }
  } else {
    pairs = copy.pairs;
  }

  std::vector<std::pair<std::string, std::string>> expanded;
  expanded.reserve(pairs.size());
  // The strings are moved out of the local list, which is a copy, so the action itself stays
  // intact.
  for (auto& [source, destination] : pairs) {
    // A source that does not exist also passes through here unchanged; reading it later reports
    // the failure.
    if (!directory_exists(context.disk(), source)) {
      expanded.emplace_back(std::move(source), std::move(destination));
      continue;
    }
    for (const std::string& entry : context.disk().list_directory(source)) {
      std::string path = join_path(source, entry);
      // Folders inside the source directory are skipped, not descended into, so an empty directory
      // or one with only folders adds no pair.
      if (directory_exists(context.disk(), path)) continue;
      expanded.emplace_back(std::move(path), join_path(destination, entry));
    }
  }
  return expanded;
}

void run_copy_action(TpContext& context, const Tp2Action::Copy& copy) {
  // Counts the pairs written in the action, not the files: one pattern that matches fifty
  // resources is announced as 1.
  to_console_and_log("Copying %d file(s) ...\n", static_cast<int64_t>(copy.pairs.size()));
  // The list is complete before the first write, so a file this action creates in a source
  // directory is not picked up as a source. If a pair fails, the files of earlier pairs have
  // already been written.
  for (const auto& [source, destination] : expand_copy_pairs(context, copy)) {
    copy_one_pair(context, copy, source, destination);
  }
}

}  // namespace ulvas
