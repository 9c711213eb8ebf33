// The structured patches of creatures, stores and areas (ADD_CRE_ITEM,
// ADD_STORE_ITEM, ADD_MEMORIZED_SPELL ...) and the text patches that come
// with them (LOOKUP_IDS_SYMBOL_OF_INT, SPRINTF, SNPRINT), on the tables of
// game/file_types.h. Their arguments are in the statement as
// lower_game_data leaves them.
#include <algorithm>
#include <unordered_map>

#include "base/case.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/util.h"
#include "game/file_types.h"
#include "tp2/game_data.h"
#include "tp2/interpreter.h"
#include "tp2/value.h"

namespace ulvas::tp2::ir {

namespace {

// The words of a text split at spaces, tabs and `&`.
std::vector<std::string> words_of(std::string_view text) {
  // Runs of separators give no empty words, so "HELMET & RING" yields two. A vertical bar and line
  // ends also separate, which lets flag lists and the lines of an IDS file go through the same
  // function.
  std::vector<std::string> out;
  std::string word;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '&' || ch == '|' || ch == '\n' || ch == '\r') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built in it.
      word.clear();
    } else {
      word += ch;
    }
  }
  // The last word has no separator after it to push it out.
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Both names must exist in the type: the result of the lookup is dereferenced unchecked, and a
// missing list would be a negative index. Callers that are unsure of a list go through `needed`
// first.
const Field& field(const FileType& t, std::string_view list, std::string_view name) {
  return *find_field(t.lists[static_cast<size_t>(t.list(list))].fields, name);
}

// The slots of a creature's item table (those of its version): every
// field of the table but the selected weapon and its ability.
std::span<const Field> slot_table(const FileType& t) {
  // Relies on the selected weapon and its ability being the last two fields of the list; the
  // position of a field in the result is the slot number used below.
  std::span<const Field> fields = t.lists[static_cast<size_t>(t.list("slots"))].fields;
  return fields.first(fields.size() - 2);
}

// Compares case exactly, so callers pass lower-case names; -1 when this version has no such slot.
int32_t slot_named(const FileType& t, std::string_view name) {
  std::span<const Field> slots = slot_table(t);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The slots a text names: slot names (HELMET, LRING or RING_LEFT, WEAPON2,
// INV5 ...), and RING, WEAPON, QUIVER (the first three), QITEM and INV for
// all of those slots the creature's version has.
std::vector<int32_t> slots_named(const FileType& t, std::string_view list) {
  // The order of the result matters: add_cre_item takes the first empty slot in it and falls back
  // on its first entry. Words that name no slot are dropped here, and an empty result is left to
  // the caller to report.
  std::vector<int32_t> out;
  for (const std::string& w : words_of(list)) {
    std::string lower(w);
    for (char& ch : lower) ch = latin1_lower(ch);
    // Other spellings are turned into the field names of the slot table before any lookup.
    if (lower == "magic") lower = "magic_weapon";
    if (lower == "ring_left") lower = "lring";
    if (lower == "ring_right") lower = "rring";
    // Numbers the version lacks are skipped, so `last` is only an upper bound: with 24 asked for
    // and inv1 to inv16 in the table, 16 slots are added.
    auto numbered = [&](const std::string& prefix, int last) {
      for (int n = 1; n <= last; ++n) {
        if (int32_t i = slot_named(t, prefix + std::to_string(n)); i >= 0) out.push_back(i);
      }
    };
    if (lower == "ring") {
      out.push_back(slot_named(t, "lring"));
      out.push_back(slot_named(t, "rring"));
    } else if (lower == "weapon") {
      numbered("weapon", 4);
    } else if (lower == "quiver") {
      numbered("quiver", 3);
    } else if (lower == "qitem") {
      numbered("qitem", 5);
    } else if (lower == "inv") {
      numbered("inv", 24);
    } else if (int32_t n = slot_named(t, lower); n >= 0) {
      out.push_back(n);
    }
  }
  return out;
}

// What a slot holds when it refers to no item; any other value is an index into the item list.
constexpr int32_t kEmptySlot = 0xffff;

// The article of a type's name in a sentence.
const char* article(std::string_view name) {
  // Only capitals are looked for, as in type names: "ARE" gets "an", "CRE" gets "a", and so does
  // an empty name.
  return !name.empty() && std::string_view("AEIOU").find(name[0]) != std::string_view::npos ? "an" : "a";
}

}  // namespace

// Tries the families in order and returns the type of the bytes as soon as one fits. The names of
// the types of the families that did not fit are gathered on the way, for the error raised when
// none does.
const FileType& patched_type(const Statement& s, std::string_view what, std::string_view bytes,
                             std::initializer_list<std::string_view> families) {
  const FileType* t = file_type_of(bytes);
  std::string names;
  for (std::string_view family : families) {
    if (t && t->family() == family) return *t;
    for (const FileType& k : file_types()) {
      if (k.family() == family) names += (names.empty() ? "" : ", ") + std::string(k.name);
    }
  }
  fail_at(s.place, format("%s: the file being patched is not of type %s", what, names));
}

// Ends in an error whose sentence `lack` completes, such as "has no known spells". The file is
// named by SOURCE_FILE, or by a general phrase where that variable is unset or empty.
void layout_lacks(const Statement& s, std::string_view what, const Environment& env,
                  const FileType& type, std::string_view lack) {
  const std::string* file = env.text_of("SOURCE_FILE");
  std::string named = file && !file->empty() ? *file : std::string("the file being patched");
  fail_at(s.place, format("%s: %s is %s %s file, which %s", what, named, article(type.name), type.name, lack));
}

// Turns the list's name into words for the error: "known_spells" is reported as "has no known
// spells".
int needed_list(const Statement& s, std::string_view what, const Environment& env,
                const FileType& type, std::string_view list) {
  int found = type.list(list);
  if (found >= 0) return found;
  std::string spaced(list);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  layout_lacks(s, what, env, type, "has no " + spaced);
}

// The state of one patch: the interpreter, the statement and the buffer.
class GameData::StructuredPatch {
 public:
  // Binds to the bytes of the buffer, not to a copy, so each insertion or deletion changes the
  // patched file at once and later steps read the result.
  StructuredPatch(Interpreter& in, const Statement& s, PatchBuffer& buffer)
      : in_(in), s_(s), b_(buffer.mutable_bytes()) {}

  [[noreturn]] void error(const std::string& message) {
    fail_at(s_.place, format("%s: %s", s_.construct, message));
  }

  // The table of the file being patched, of any version of `family`.
  const FileType& type(std::string_view family) { return patched_type(s_, s_.construct, b_, {family}); }
  // The list of that name, or an error naming the file and its version.
  int needed(const FileType& t, std::string_view name) {
    return needed_list(s_, s_.construct, in_.env_, t, name);
  }

  // An argument left out is either past the end of the expressions or marked kNotSupported. Ask
  // this before reading an optional argument, since `number` and `text` don't check the index.
  bool present(size_t i) const { return i < s_.exprs.size() && s_.exprs[i].op != Op::kNotSupported; }
  int32_t number(size_t i) { return in_.evaluate(s_.exprs[i]); }
  std::string text(size_t i) { return in_.value_text(s_.exprs[i]); }
  // Only the first text of a pair's key is compared; the value is not looked at, so this also
  // serves options that are bare words.
  bool option(std::string_view word) const {
    for (const auto& [key, value] : s_.pairs) {
      if (key[0].text == word) return true;
    }
    return false;
  }
  // Empty when the option is absent, which callers that must tell the two apart find out with
  // `option`.
  std::string option_text(std::string_view word) {
    for (const auto& [key, value] : s_.pairs) {
      if (key[0].text == word) return in_.text(value);
    }
    return {};
  }

  // The flags of an item: a number, or words IDENTIFIED, UNSTEALABLE,
  // STOLEN, UNDROPPABLE (NONE for no flag).
  int32_t item_flags(const std::string& text) {
    // A number is taken as it is, with no check of its bits. Words are combined: "IDENTIFIED &
    // STOLEN" gives 1 | 4 = 5.
    if (std::optional<int32_t> n = integer_of_text(text)) return *n;
    int32_t flags = 0;
    for (const std::string& w : words_of(text)) {
      std::string u = latin1_upper(w);
      if (u == "IDENTIFIED") flags |= 1;
      else if (u == "UNSTEALABLE") flags |= 2;
      else if (u == "STOLEN") flags |= 4;
      else if (u == "UNDROPPABLE") flags |= 8;
      else if (u != "NONE") error("unknown item flag " + w);
    }
    return flags;
  }

  // Overwrites the record at `at`, which must lie inside the file.
  void replace_record(int32_t at, const std::string& record) {
    // Checked first because replacing at the end of a string would otherwise lengthen it. With the
    // size unchanged, no offset in the file has to move.
    check_field(b_, at, static_cast<int64_t>(record.size()));
    b_.replace(static_cast<size_t>(at), record.size(), record);
  }

  // ------------------------------------------------------ creature items

  int32_t slot(const FileType& t, int32_t n) {
    // A slot is two bytes, so slot 5 is at byte 10 of the table. The table's place is looked up on
    // each call because inserting or deleting records can move it.
    return read_number(b_, list_place(b_, t, t.list("slots")).offset, Field{"", n * 2, 2});
  }
  void set_slot(const FileType& t, int32_t n, int32_t value) {
    write_number(b_, list_place(b_, t, t.list("slots")).offset, Field{"", n * 2, 2}, value);
  }

  // Builds a 20-byte item record. `first` is the argument holding the first of three charges, and
  // the flags come right after them: with 1, the charges are arguments 1 to 3 and the flags
  // argument 4.
  std::string cre_item_record(const FileType& t, const std::string& item, size_t first) {
    std::string record(0x14, '\0');
    write_text(record, 0, field(t, "items", "item"), item);
    // Charges and flags left out are 0.
    for (size_t k = 0; k < 3; ++k) {
      if (!present(first + k)) continue;
      write_number(record, 0, field(t, "items", std::string("charges") + char('1' + k)), number(first + k));
    }
    if (present(first + 3)) write_number(record, 0, field(t, "items", "flags"), item_flags(text(first + 3)));
    return record;
  }

  // A free backpack slot, -1 when none.
  int32_t free_inventory(const FileType& t) {
    // Takes the first free one in the order of the slot table.
    std::span<const Field> slots = slot_table(t);
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].name.substr(0, 3) == "inv" && slot(t, static_cast<int32_t>(i)) == kEmptySlot) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }

  // Moves only the reference: the item record stays where it is in the list, so no index changes.
  // The search comes first, so a full backpack raises the error before this function has written a
  // slot.
  void to_backpack(const FileType& t, int32_t from) {
    int32_t free = free_inventory(t);
    if (free < 0) error("the creature's backpack is full");
    set_slot(t, free, slot(t, from));
    set_slot(t, from, kEmptySlot);
  }

  // Arguments: the item, three charges, the flags, then the slot names. Adding uses the first
  // empty named slot; replacing looks only at the first named slot, and when that is empty goes on
  // to append the item as adding does.
  void add_cre_item(bool replace) {
    const FileType& t = type("CRE");
    std::string item = text(0);
    std::vector<int32_t> wanted = slots_named(t, text(5));
    if (wanted.empty()) layout_lacks(s_, s_.construct, in_.env_, t, "has no slot named in " + text(5));
    std::string record = cre_item_record(t, item, 1);
    int32_t chosen = -1;
    if (replace) {
      chosen = wanted[0];
      if (int32_t index = slot(t, chosen); index != kEmptySlot) {
        ListPlace items = list_place(b_, t, t.list("items"));
        // The index comes from the file itself, so it is compared with the list before a record is
        // overwritten.
        if (index >= items.count) error("the creature's slot points past its items");
        replace_record(items.at(index), record);
        // The slot already refers to this record, so nothing is renumbered; TWOHANDED and EQUIP
        // are not applied on this path.
        return;
      }
    } else {
      for (int32_t n : wanted) {
        if (slot(t, n) == kEmptySlot) {
          chosen = n;
          break;
        }
      }
      // All the named slots are taken: the item in the first one moves to the backpack to make
      // room.
      if (chosen < 0) {
        chosen = wanted[0];
        to_backpack(t, chosen);
      }
    }
    // A weapon slot: weaponN, the Nth of the selected-weapon numbers; its
    // shield is the one slot of that name, or shieldN where each weapon has
    // its own.
    std::string_view chosen_name = slot_table(t)[static_cast<size_t>(chosen)].name;
    // "weapon2" gives '2' - '1' = 1. Other slots, magic_weapon among them, give -1, which switches
    // off both options below.
    int32_t weapon = chosen_name.substr(0, 6) == "weapon" ? chosen_name[6] - '1' : -1;
    if (option("TWOHANDED") && weapon >= 0) {
      // For weapon 1 this tries "shield2", then plain "shield". What the slot held goes to the
      // backpack, since a two-handed weapon leaves no hand for it.
      int32_t shield = slot_named(t, "shield" + std::to_string(weapon + 1));
      if (shield < 0) shield = slot_named(t, "shield");
      if (shield >= 0 && slot(t, shield) != kEmptySlot) to_backpack(t, shield);
    }
    // The count before the insertion is the index the appended record gets. Existing items keep
    // theirs, so no other slot needs a change.
    int32_t index = list_place(b_, t, t.list("items")).count;
    insert_records(b_, t, t.list("items"), index, record);
    // Written after the insertion, so the slot table is found where it now lies.
    set_slot(t, chosen, index);
    if (option("EQUIP") && weapon >= 0) {
      write_number(b_, list_place(b_, t, t.list("slots")).offset, field(t, "slots", "selected_weapon"), weapon);
    }
  }

  // Removes item records (all of them with `all`, else those of the named
  // resources); the slots that held them are emptied and the others
  // renumbered.
  void remove_cre_items(bool all) {
    const FileType& t = type("CRE");
    std::vector<std::string> names;
    for (const Text& x : s_.texts) names.push_back(latin1_upper(in_.text(x)));
    const int list = t.list("items");
    const int32_t slots = static_cast<int32_t>(slot_table(t).size());
    // Runs from the last record down, so a deletion does not shift the records still to be looked
    // at. Places are looked up anew each time because deletions change the layout.
    for (int32_t i = list_place(b_, t, list).count - 1; i >= 0; --i) {
      std::string item = latin1_upper(read_text(b_, list_place(b_, t, list).at(i), field(t, "items", "item")));
      if (!all && std::find(names.begin(), names.end(), item) == names.end()) continue;
      delete_records(b_, t, list, i, 1);
      for (int32_t n = 0; n < slots; ++n) {
        int32_t v = slot(t, n);
        // Deleting item 1 empties the slots that held 1 and turns a slot holding 3 into 2. The
        // empty mark is excluded first, being larger than any index: lowered by one it would look
        // like an item.
        if (v == i) set_slot(t, n, kEmptySlot);
        else if (v != kEmptySlot && v > i) set_slot(t, n, v - 1);
      }
    }
  }

  // ------------------------------------------------------ creature spells

  static int32_t spell_type(const std::string& text) {
    // Accepts the three words in any case, or a number. Text that is neither gives -1, and callers
    // report any negative result as unknown.
    std::string u = latin1_upper(text);
    if (u == "PRIEST") return 0;
    if (u == "WIZARD") return 1;
    if (u == "INNATE") return 2;
    return integer_of_text(text).value_or(-1);
  }

  // A spell counts as known when both its resource, compared without case, and its type match. The
  // level is not compared, so a known spell keeps the level it has.
  void add_known_spell() {
    const FileType& t = type("CRE");
    const int list = needed(t, "known_spells");
    std::string spell = text(0);
    int32_t level = number(1);
    int32_t kind = spell_type(text(2));
    if (kind < 0) error("unknown spell type " + text(2));
    ListPlace p = list_place(b_, t, list);
    for (int32_t i = 0; i < p.count; ++i) {
      if (latin1_upper(read_text(b_, p.at(i), field(t, "known_spells", "spell"))) == latin1_upper(spell) &&
          read_number(b_, p.at(i), field(t, "known_spells", "type")) == kind) {
        return;  // already known
      }
    }
    std::string record(0x0c, '\0');
    write_text(record, 0, field(t, "known_spells", "spell"), spell);
    write_number(record, 0, field(t, "known_spells", "level"), level);
    write_number(record, 0, field(t, "known_spells", "type"), kind);
    insert_records(b_, t, list, p.count, record);
  }

  // Works on two linked lists: one record per level and type, which says which part of the second
  // list belongs to it, and the memorized spells themselves. The record must exist before spells
  // can be added to its range.
  void add_memorized_spell() {
    const FileType& t = type("CRE");
    const int info = needed(t, "memorization");
    const int memorized = needed(t, "memorized_spells");
    std::string spell = text(0);
    int32_t level = number(1);
    int32_t kind = spell_type(text(2));
    if (kind < 0) error("unknown spell type " + text(2));
    int32_t times = present(3) ? number(3) : 1;
    int32_t record = -1;
    ListPlace p = list_place(b_, t, info);
    for (int32_t i = 0; i < p.count; ++i) {
      if (read_number(b_, p.at(i), field(t, "memorization", "level")) == level &&
          read_number(b_, p.at(i), field(t, "memorization", "type")) == kind) {
        // There is no early exit, so the last matching record is used if several fit.
        record = i;
      }
    }
    if (record < 0) {
      // A level the creature had no table for: a new one, after the others.
      std::string fresh(0x10, '\0');
      write_number(fresh, 0, field(t, "memorization", "level"), level);
      write_number(fresh, 0, field(t, "memorization", "type"), kind);
      // The new record's range starts at the present end of the spells and is empty, as its count
      // is still 0: with 12 spells memorized, the index is 12.
      write_number(fresh, 0, field(t, "memorization", "spells_index"),
                   list_place(b_, t, memorized).count);
      record = p.count;
      insert_records(b_, t, info, record, fresh);
    }
    std::string one(0x0c, '\0');
    write_text(one, 0, field(t, "memorized_spells", "spell"), spell);
    write_number(one, 0, field(t, "memorized_spells", "flags"), 1);
    std::string all;
    for (int32_t k = 0; k < times; ++k) all += one;
    // New spells go at the end of this record's own range, not at the end of the list: a range
    // starting at 5 with 3 spells gets them at 8.
    auto [first, count] = range_of(b_, t, 0, record);
    insert_records(b_, t, memorized, first + count, all, 0, record);
    // The level can hold what it now has.
    int32_t at = list_place(b_, t, info).at(record);
    for (const char* n : {"count", "count_after_effects"}) {
      const Field& f = field(t, "memorization", n);
      // The two capacities are only ever raised: with 3 spells in the range and 2 added, a
      // capacity of 3 becomes 5 and one of 6 stays.
      if (read_number(b_, at, f) < count + times) write_number(b_, at, f, count + times);
    }
  }

  // Removes the records of `list` whose field matches one of the named
  // resources (all of them with `all`).
  void remove_named(std::string_view list_name, std::string_view field_name, bool all,
                    std::string_view family) {
    // Names are upper-cased on both sides, so case does not matter. The list is walked from its
    // end so that a deletion leaves the indices still to be visited valid.
    const FileType& t = type(family);
    const int list = needed(t, list_name);
    std::vector<std::string> names;
    for (const Text& x : s_.texts) names.push_back(latin1_upper(in_.text(x)));
    for (int32_t i = list_place(b_, t, list).count - 1; i >= 0; --i) {
      std::string value = latin1_upper(read_text(b_, list_place(b_, t, list).at(i), field(t, list_name, field_name)));
      if (all || std::find(names.begin(), names.end(), value) != names.end()) {
        delete_records(b_, t, list, i, 1);
      }
    }
  }

  // SET_BG2_PROFICIENCY: the creature's proficiency effect (opcode 233,
  // parameter2 the proficiency, parameter1 the stars) set, added, or with 0
  // stars removed.
  void set_proficiency() {
    const FileType& t = type("CRE");
    int32_t proficiency = number(0);
    int32_t stars = number(1);
    const int list = t.list("effects");
    ListPlace p = list_place(b_, t, list);
    // The effect layout is asked for with the file's bytes, not just its type, as a creature's
    // effects can have records of different sizes; the plain `field` lookup would not tell them
    // apart.
    std::span<const Field> fields = record_fields(b_, t, list);
    const Field& opcode = *find_field(fields, "opcode");
    const Field& p1 = *find_field(fields, "parameter1");
    const Field& p2 = *find_field(fields, "parameter2");
    for (int32_t i = p.count - 1; i >= 0; --i) {
      int32_t at = list_place(b_, t, list).at(i);
      if (read_number(b_, at, opcode) != 233 || read_number(b_, at, p2) != proficiency) continue;
      if (stars == 0) {
        delete_records(b_, t, list, i, 1);
      } else {
        write_number(b_, at, p1, stars);
        stars = -1;
      }
    }
    // Nothing is left to add after a removal (0) or after an existing effect was updated, which
    // sets `stars` to -1.
    if (stars <= 0) return;
    std::string record(static_cast<size_t>(p.record_size), '\0');
    // The larger kind of record begins with its own signature; the other has none to write.
    if (p.record_size == kEffectV2Size) write_text(record, 0, fields[0], "EFF V2.0");
    write_number(record, 0, opcode, 233);
    write_number(record, 0, *find_field(fields, "target"), 1);
    write_number(record, 0, p1, stars);
    write_number(record, 0, p2, proficiency);
    write_number(record, 0, *find_field(fields, "timing"), 9);
    write_number(record, 0, *find_field(fields, "probability1"), 100);
    // `p` still holds here: this point is reached only when no effect matched, so nothing was
    // deleted since it was read.
    insert_records(b_, t, list, p.count, record);
  }

  // ------------------------------------------------------ stores

  void add_store_item() {
    // Arguments: the item, three charges, the flags, the stock, and optionally whether the stock
    // is unlimited. The record is built in full before the search, as it may replace an entry or
    // be inserted.
    const FileType& t = type("STO");
    const int list = t.list("items");
    std::string item = text(0);
    // The whole record of the store's version, its fields past the common
    // ones zero.
    std::string record(static_cast<size_t>(list_place(b_, t, list).record_size), '\0');
    write_text(record, 0, field(t, "items", "item"), item);
    for (int k = 0; k < 3; ++k) {
      write_number(record, 0, field(t, "items", std::string("charges") + char('1' + k)), number(1 + k));
    }
    write_number(record, 0, field(t, "items", "flags"), item_flags(text(4)));
    write_number(record, 0, field(t, "items", "stock"), number(5));
    if (present(6)) {
      // Besides the two words, a nonzero number means unlimited; 0 or any other text means
      // limited.
      std::string restock = latin1_upper(text(6));
      int32_t infinite = restock == "UNLIMITED" ? 1
                         : restock == "LIMITED" ? 0
                                                : (integer_of_text(restock).value_or(0) != 0);
      write_number(record, 0, field(t, "items", "infinite"), infinite);
    }
    ListPlace p = list_place(b_, t, list);
    // Gives the first entry with that resource, ignoring case, or -1. It reads through `p`, so it
    // must not be used once records have been inserted.
    auto index_of = [&](const std::string& name) {
      for (int32_t i = 0; i < p.count; ++i) {
        if (latin1_upper(read_text(b_, p.at(i), field(t, "items", "item"))) == latin1_upper(name)) return i;
      }
      return -1;
    };
    if (int32_t existing = index_of(item); existing >= 0) {
      // Sold already: with + the entry is replaced, otherwise kept.
      if (s_.flag) replace_record(p.at(existing), record);
      return;
    }
    // The default is the end of the list. A position found through AFTER or BEFORE overrides
    // FIRST, and BEFORE, tried last, overrides AFTER.
    int32_t at = p.count;
    if (option("FIRST")) at = 0;
    for (const char* where : {"AFTER", "BEFORE"}) {
      if (!option(where)) continue;
      for (const std::string& other : words_of(option_text(where))) {
        // The first listed item the store sells decides: found at 4, it gives 5 for AFTER and 4
        // for BEFORE. If none is sold, the earlier position stands.
        if (int32_t i = index_of(other); i >= 0) {
          at = std::string_view(where) == "AFTER" ? i + 1 : i;
          break;
        }
      }
    }
    insert_records(b_, t, list, at, record);
  }

  // ------------------------------------------------------ areas

  void add_map_note() {
    // Arguments: x, y, the colour and the note's text.
    const FileType& t = type("ARE");
    // The position in this table is the number stored, so the order must not change: RED is 4. A
    // colour may also be given as a number.
    static const char* colors[] = {"GRAY", "VIOLET", "GREEN", "ORANGE", "RED", "BLUE", "DARKBLUE", "LIGHTGRAY"};
    std::string color = latin1_upper(text(2));
    int32_t c = -1;
    for (int32_t i = 0; i < 8; ++i) {
      if (color == colors[i]) c = i;
    }
    if (c < 0) c = integer_of_text(color).value_or(-1);
    if (c < 0) error("unknown note colour " + text(2));
    // The note is a string, not a number: its text is resolved to a string reference, which is
    // what the record stores.
    const Expr& note = s_.exprs[3];
    int32_t strref = in_.host_.resolve_string(in_.lse(note.text));
    std::string record(0x34, '\0');
    write_number(record, 0, field(t, "map_notes", "x"), number(0));
    write_number(record, 0, field(t, "map_notes", "y"), number(1));
    write_number(record, 0, field(t, "map_notes", "strref"), strref);
    write_number(record, 0, field(t, "map_notes", "location"), 1);
    write_number(record, 0, field(t, "map_notes", "color"), c);
    const int list = t.list("map_notes");
    // The count before the insertion serves as the number of the new note: the first note of an
    // area gets 0.
    write_number(record, 0, field(t, "map_notes", "note_id"), list_place(b_, t, list).count);
    insert_records(b_, t, list, list_place(b_, t, list).count, record);
  }

  // ------------------------------------------------------ texts

  void lookup_ids_symbol() {
    // The resource may be given with or without its extension, in any case.
    std::string file = text(0);
    int32_t value = number(1);
    std::string name = file;
    if (latin1_upper(name).find(".IDS") == std::string::npos) name += ".IDS";
    std::optional<std::string> ids = in_.host_.fetch_resource(name);
    // Stays the result when the file is missing or has no line for the value, so the variable is
    // always set to something readable.
    std::string symbol = text_of_integer(value);
    if (ids) {
      size_t at = 0;
      while (at < ids->size()) {
        size_t end = ids->find('\n', at);
        if (end == std::string::npos) end = ids->size();
        std::vector<std::string> w = words_of(std::string_view(*ids).substr(at, end - at));
        at = end + 1;
        // Lines without both a number and a symbol, such as blank ones, are passed over; `at` has
        // already moved on, so the loop still advances.
        if (w.size() < 2) continue;
        // The first line with the value wins; a first word that is no number never matches.
        if (integer_of_text(w[0]) == value) {
          symbol = w[1];
          break;
        }
      }
    }
    in_.set_target_text(*s_.target, symbol);
  }

  // Argument 0 is the form and the values follow, one for each form other than %%. With 3 and
  // "rats", "%d %s" gives "3 rats". Too few values is an error; surplus ones are ignored.
  void sprintf() {
    std::string form = text(0);
    std::string out;
    size_t next = 1;
    for (size_t i = 0; i < form.size(); ++i) {
      // A % that ends the text has no letter after it and is copied as it is.
      if (form[i] != '%' || i + 1 >= form.size()) {
        out += form[i];
        continue;
      }
      char kind = form[++i];
      if (kind == '%') {
        out += '%';
        continue;
      }
      if (next >= s_.exprs.size()) error("more % forms than values");
      switch (kind) {
        case 'd': case 'i': out += text_of_integer(number(next)); break;
        // Goes through an unsigned 32-bit number, so -1 is shown as ffffffff.
        case 'x': out += format("%x", static_cast<int64_t>(static_cast<uint32_t>(number(next)))); break;
        case 'X': out += latin1_upper(format("%x", static_cast<int64_t>(static_cast<uint32_t>(number(next))))); break;
        case 'c': out += static_cast<char>(number(next)); break;
        case 's': out += text(next); break;
        default: error(std::string("unknown form %") + kind);
      }
      ++next;
    }
    in_.set_target_text(*s_.target, out);
  }

  void snprint() {
    // The sign chooses the end to keep: of "abcdef", 2 gives "ab" and -2 gives "ef". A length
    // beyond the text keeps it whole.
    int32_t length = in_.evaluate(s_.exprs[0]);
    std::string value = in_.text(s_.texts[0]);
    if (length >= 0) {
      value = value.substr(0, std::min(value.size(), static_cast<size_t>(length)));
    } else {
      // Widened before the sign is changed, since the lowest 32-bit number has no positive
      // counterpart in 32 bits.
      size_t keep = std::min(value.size(), static_cast<size_t>(-static_cast<int64_t>(length)));
      value = value.substr(value.size() - keep);
    }
    in_.set_target_text(*s_.target, value);
  }

 private:
  // The three references are borrowed for a single patch; the object is created in GameData::patch
  // and ends with it.
  Interpreter& in_;
  const Statement& s_;
  std::string& b_;
};

// Looks the construct up by its exact name and returns false, having done nothing, when it is not
// in the table, so the caller can tell that the statement was not handled here.
bool GameData::patch(Interpreter& in, const Statement& s) {
  using Run = void (*)(StructuredPatch&);
  // Built once, on the first call. A new structured patch needs an entry here, with true if it
  // reads or changes the file's bytes.
  static const std::unordered_map<std::string_view, std::pair<bool, Run>> patches = {
      // (needs a buffer, what it does)
      {"ADD_CRE_ITEM", {true, [](StructuredPatch& p) { p.add_cre_item(false); }}},
      {"REPLACE_CRE_ITEM", {true, [](StructuredPatch& p) { p.add_cre_item(true); }}},
      {"REMOVE_CRE_ITEM", {true, [](StructuredPatch& p) { p.remove_cre_items(false); }}},
      {"REMOVE_CRE_ITEMS", {true, [](StructuredPatch& p) { p.remove_cre_items(true); }}},
      {"ADD_KNOWN_SPELL", {true, [](StructuredPatch& p) { p.add_known_spell(); }}},
      {"REMOVE_KNOWN_SPELL", {true, [](StructuredPatch& p) { p.remove_named("known_spells", "spell", false, "CRE"); }}},
      {"REMOVE_KNOWN_SPELLS", {true, [](StructuredPatch& p) { p.remove_named("known_spells", "spell", true, "CRE"); }}},
      {"ADD_MEMORIZED_SPELL", {true, [](StructuredPatch& p) { p.add_memorized_spell(); }}},
      {"REMOVE_MEMORIZED_SPELL", {true, [](StructuredPatch& p) { p.remove_named("memorized_spells", "spell", false, "CRE"); }}},
      {"REMOVE_MEMORIZED_SPELLS", {true, [](StructuredPatch& p) { p.remove_named("memorized_spells", "spell", true, "CRE"); }}},
      {"SET_BG2_PROFICIENCY", {true, [](StructuredPatch& p) { p.set_proficiency(); }}},
      {"ADD_STORE_ITEM", {true, [](StructuredPatch& p) { p.add_store_item(); }}},
      {"REMOVE_STORE_ITEM", {true, [](StructuredPatch& p) { p.remove_named("items", "item", false, "STO"); }}},
      {"ADD_MAP_NOTE", {true, [](StructuredPatch& p) { p.add_map_note(); }}},
      {"LOOKUP_IDS_SYMBOL_OF_INT", {false, [](StructuredPatch& p) { p.lookup_ids_symbol(); }}},
      {"SPRINTF", {false, [](StructuredPatch& p) { p.sprintf(); }}},
      {"SNPRINT", {false, [](StructuredPatch& p) { p.snprint(); }}},
      {"OUTER_SNPRINT", {false, [](StructuredPatch& p) { p.snprint(); }}},
  };
  auto it = patches.find(s.construct);
  if (it == patches.end()) return false;
  // The text patches need no buffer; an empty one stands in outside a file.
  PatchBuffer none;
  // Patches that work on a file ask the interpreter for its buffer, giving the statement's place.
  // The others take the current one if there is one, and otherwise the empty local, which must
  // outlive `patch`.
  PatchBuffer& buffer = it->second.first ? in.buffer(s.place) : (in.buffer_ ? *in.buffer_ : none);
  StructuredPatch patch(in, s, buffer);
  it->second.second(patch);
  return true;
}

}  // namespace ulvas::tp2::ir
