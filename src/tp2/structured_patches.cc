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
  std::vector<std::string> out;
  std::string word;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '&' || ch == '|' || ch == '\n' || ch == '\r') {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

const Field& field(const FileType& t, std::string_view list, std::string_view name) {
  return *find_field(t.lists[static_cast<size_t>(t.list(list))].fields, name);
}

// The slots of a creature's item table by name, and the names that stand
// for several.
int32_t slot_number(std::string_view name) {
  std::span<const Field> slots = cre_v10().lists[static_cast<size_t>(cre_v10().list("slots"))].fields;
  std::string lower(name);
  for (char& ch : lower) ch = latin1_lower(ch);
  if (lower == "magic") lower = "magic_weapon";
  if (lower == "quiver") lower = "quiver1";
  for (size_t i = 0; i < 38; ++i) {
    if (slots[i].name == lower) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<int32_t> slots_named(std::string_view list) {
  std::vector<int32_t> out;
  for (const std::string& w : words_of(list)) {
    std::string u = latin1_upper(w);
    auto range = [&](int32_t from, int32_t to) {
      for (int32_t i = from; i <= to; ++i) out.push_back(i);
    };
    if (u == "RING") range(4, 5);
    else if (u == "WEAPON") range(9, 12);
    else if (u == "QUIVER") range(13, 15);
    else if (u == "QITEM") range(18, 20);
    else if (u == "INV") range(21, 36);
    else if (int32_t n = slot_number(u); n >= 0) out.push_back(n);
  }
  return out;
}

constexpr int32_t kEmptySlot = 0xffff;

}  // namespace

// The state of one patch: the interpreter, the statement and the buffer.
class GameData::StructuredPatch {
 public:
  StructuredPatch(Interpreter& in, const Statement& s, PatchBuffer& buffer)
      : in_(in), s_(s), b_(buffer.mutable_bytes()) {}

  [[noreturn]] void error(const std::string& message) {
    fail_at(s_.place, format("%s: %s", s_.construct, message));
  }

  const FileType& type(const FileType& wanted) {
    if (file_type_of(b_) != &wanted) {
      error(format("the file being patched is not of type %s", wanted.name));
    }
    return wanted;
  }

  bool present(size_t i) const { return i < s_.exprs.size() && s_.exprs[i].op != Op::kNotSupported; }
  int32_t number(size_t i) { return in_.evaluate(s_.exprs[i]); }
  std::string text(size_t i) { return in_.value_text(s_.exprs[i]); }
  bool option(std::string_view word) const {
    for (const auto& [key, value] : s_.pairs) {
      if (key[0].text == word) return true;
    }
    return false;
  }
  std::string option_text(std::string_view word) {
    for (const auto& [key, value] : s_.pairs) {
      if (key[0].text == word) return in_.text(value);
    }
    return {};
  }

  // The flags of an item: a number, or words IDENTIFIED, UNSTEALABLE,
  // STOLEN, UNDROPPABLE (NONE for no flag).
  int32_t item_flags(const std::string& text) {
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
    check_field(b_, at, static_cast<int64_t>(record.size()));
    b_.replace(static_cast<size_t>(at), record.size(), record);
  }

  // ------------------------------------------------------ creature items

  int32_t slot(int32_t n) {
    return read_number(b_, list_place(b_, cre_v10(), cre_v10().list("slots")).offset, Field{"", n * 2, 2});
  }
  void set_slot(int32_t n, int32_t value) {
    write_number(b_, list_place(b_, cre_v10(), cre_v10().list("slots")).offset, Field{"", n * 2, 2}, value);
  }

  std::string cre_item_record(const std::string& item, size_t first) {
    const FileType& t = cre_v10();
    std::string record(0x14, '\0');
    write_text(record, 0, field(t, "items", "item"), item);
    for (int k = 0; k < 3; ++k) {
      write_number(record, 0, field(t, "items", std::string("charges") + char('1' + k)), number(first + k));
    }
    write_number(record, 0, field(t, "items", "flags"), item_flags(text(first + 3)));
    return record;
  }

  // A free backpack slot, -1 when none.
  int32_t free_inventory() {
    for (int32_t i = 21; i <= 36; ++i) {
      if (slot(i) == kEmptySlot) return i;
    }
    return -1;
  }

  void to_backpack(int32_t from) {
    int32_t free = free_inventory();
    if (free < 0) error("the creature's backpack is full");
    set_slot(free, slot(from));
    set_slot(from, kEmptySlot);
  }

  void add_cre_item(bool replace) {
    const FileType& t = type(cre_v10());
    std::string item = text(0);
    std::vector<int32_t> wanted = slots_named(text(5));
    if (wanted.empty()) error("no slot named in " + text(5));
    std::string record = cre_item_record(item, 1);
    int32_t chosen = -1;
    if (replace) {
      chosen = wanted[0];
      if (int32_t index = slot(chosen); index != kEmptySlot) {
        ListPlace items = list_place(b_, t, t.list("items"));
        if (index >= items.count) error("the creature's slot points past its items");
        replace_record(items.at(index), record);
        return;
      }
    } else {
      for (int32_t n : wanted) {
        if (slot(n) == kEmptySlot) {
          chosen = n;
          break;
        }
      }
      if (chosen < 0) {
        chosen = wanted[0];
        to_backpack(chosen);
      }
    }
    if (option("TWOHANDED") && chosen >= 9 && chosen <= 12 && slot(2) != kEmptySlot) to_backpack(2);
    int32_t index = list_place(b_, t, t.list("items")).count;
    insert_records(b_, t, t.list("items"), index, record);
    set_slot(chosen, index);
    if (option("EQUIP") && chosen >= 9 && chosen <= 12) set_slot(38, chosen - 9);
  }

  // Removes item records (all of them with `all`, else those of the named
  // resources); the slots that held them are emptied and the others
  // renumbered.
  void remove_cre_items(bool all) {
    const FileType& t = type(cre_v10());
    std::vector<std::string> names;
    for (const Text& x : s_.texts) names.push_back(latin1_upper(in_.text(x)));
    const int list = t.list("items");
    for (int32_t i = list_place(b_, t, list).count - 1; i >= 0; --i) {
      std::string item = latin1_upper(read_text(b_, list_place(b_, t, list).at(i), field(t, "items", "item")));
      if (!all && std::find(names.begin(), names.end(), item) == names.end()) continue;
      delete_records(b_, t, list, i, 1);
      for (int32_t n = 0; n < 38; ++n) {
        int32_t v = slot(n);
        if (v == i) set_slot(n, kEmptySlot);
        else if (v != kEmptySlot && v > i) set_slot(n, v - 1);
      }
    }
  }

  // ------------------------------------------------------ creature spells

  static int32_t spell_type(const std::string& text) {
    std::string u = latin1_upper(text);
    if (u == "PRIEST") return 0;
    if (u == "WIZARD") return 1;
    if (u == "INNATE") return 2;
    return integer_of_text(text).value_or(-1);
  }

  void add_known_spell() {
    const FileType& t = type(cre_v10());
    std::string spell = text(0);
    int32_t level = number(1);
    int32_t kind = spell_type(text(2));
    if (kind < 0) error("unknown spell type " + text(2));
    const int list = t.list("known_spells");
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

  void add_memorized_spell() {
    const FileType& t = type(cre_v10());
    std::string spell = text(0);
    int32_t level = number(1);
    int32_t kind = spell_type(text(2));
    if (kind < 0) error("unknown spell type " + text(2));
    int32_t times = present(3) ? number(3) : 1;
    const int info = t.list("memorization");
    const int memorized = t.list("memorized_spells");
    int32_t record = -1;
    ListPlace p = list_place(b_, t, info);
    for (int32_t i = 0; i < p.count; ++i) {
      if (read_number(b_, p.at(i), field(t, "memorization", "level")) == level &&
          read_number(b_, p.at(i), field(t, "memorization", "type")) == kind) {
        record = i;
      }
    }
    if (record < 0) {
      // A level the creature had no table for: a new one, after the others.
      std::string fresh(0x10, '\0');
      write_number(fresh, 0, field(t, "memorization", "level"), level);
      write_number(fresh, 0, field(t, "memorization", "type"), kind);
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
    auto [first, count] = range_of(b_, t, 0, record);
    insert_records(b_, t, memorized, first + count, all, 0, record);
    // The level can hold what it now has.
    int32_t at = list_place(b_, t, info).at(record);
    for (const char* n : {"count", "count_after_effects"}) {
      const Field& f = field(t, "memorization", n);
      if (read_number(b_, at, f) < count + times) write_number(b_, at, f, count + times);
    }
  }

  // Removes the records of `list` whose field matches one of the named
  // resources (all of them with `all`).
  void remove_named(std::string_view list_name, std::string_view field_name, bool all,
                    const FileType& t) {
    type(t);
    std::vector<std::string> names;
    for (const Text& x : s_.texts) names.push_back(latin1_upper(in_.text(x)));
    const int list = t.list(list_name);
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
    const FileType& t = type(cre_v10());
    int32_t proficiency = number(0);
    int32_t stars = number(1);
    const int list = t.list("effects");
    ListPlace p = list_place(b_, t, list);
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
    if (stars <= 0) return;
    std::string record(static_cast<size_t>(p.record_size), '\0');
    if (p.record_size == kEffectV2Size) write_text(record, 0, fields[0], "EFF V2.0");
    write_number(record, 0, opcode, 233);
    write_number(record, 0, *find_field(fields, "target"), 1);
    write_number(record, 0, p1, stars);
    write_number(record, 0, p2, proficiency);
    write_number(record, 0, *find_field(fields, "timing"), 9);
    write_number(record, 0, *find_field(fields, "probability1"), 100);
    insert_records(b_, t, list, p.count, record);
  }

  // ------------------------------------------------------ stores

  void add_store_item() {
    const FileType& t = type(sto_v10());
    const int list = t.list("items");
    std::string item = text(0);
    std::string record(0x1c, '\0');
    write_text(record, 0, field(t, "items", "item"), item);
    for (int k = 0; k < 3; ++k) {
      write_number(record, 0, field(t, "items", std::string("charges") + char('1' + k)), number(1 + k));
    }
    write_number(record, 0, field(t, "items", "flags"), item_flags(text(4)));
    write_number(record, 0, field(t, "items", "stock"), number(5));
    if (present(6)) {
      std::string restock = latin1_upper(text(6));
      int32_t infinite = restock == "UNLIMITED" ? 1
                         : restock == "LIMITED" ? 0
                                                : (integer_of_text(restock).value_or(0) != 0);
      write_number(record, 0, field(t, "items", "infinite"), infinite);
    }
    ListPlace p = list_place(b_, t, list);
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
    int32_t at = p.count;
    if (option("FIRST")) at = 0;
    for (const char* where : {"AFTER", "BEFORE"}) {
      if (!option(where)) continue;
      for (const std::string& other : words_of(option_text(where))) {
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
    const FileType& t = type(are_v10());
    static const char* colors[] = {"GRAY", "VIOLET", "GREEN", "ORANGE", "RED", "BLUE", "DARKBLUE", "LIGHTGRAY"};
    std::string color = latin1_upper(text(2));
    int32_t c = -1;
    for (int32_t i = 0; i < 8; ++i) {
      if (color == colors[i]) c = i;
    }
    if (c < 0) c = integer_of_text(color).value_or(-1);
    if (c < 0) error("unknown note colour " + text(2));
    const Expr& note = s_.exprs[3];
    int32_t strref = in_.host_.resolve_string(in_.lse(note.text));
    std::string record(0x34, '\0');
    write_number(record, 0, field(t, "map_notes", "x"), number(0));
    write_number(record, 0, field(t, "map_notes", "y"), number(1));
    write_number(record, 0, field(t, "map_notes", "strref"), strref);
    write_number(record, 0, field(t, "map_notes", "location"), 1);
    write_number(record, 0, field(t, "map_notes", "color"), c);
    const int list = t.list("map_notes");
    write_number(record, 0, field(t, "map_notes", "note_id"), list_place(b_, t, list).count);
    insert_records(b_, t, list, list_place(b_, t, list).count, record);
  }

  // ------------------------------------------------------ texts

  void lookup_ids_symbol() {
    std::string file = text(0);
    int32_t value = number(1);
    std::string name = file;
    if (latin1_upper(name).find(".IDS") == std::string::npos) name += ".IDS";
    std::optional<std::string> ids = in_.host_.fetch_resource(name);
    std::string symbol = text_of_integer(value);
    if (ids) {
      size_t at = 0;
      while (at < ids->size()) {
        size_t end = ids->find('\n', at);
        if (end == std::string::npos) end = ids->size();
        std::vector<std::string> w = words_of(std::string_view(*ids).substr(at, end - at));
        at = end + 1;
        if (w.size() < 2) continue;
        if (integer_of_text(w[0]) == value) {
          symbol = w[1];
          break;
        }
      }
    }
    in_.set_target_text(*s_.target, symbol);
  }

  void sprintf() {
    std::string form = text(0);
    std::string out;
    size_t next = 1;
    for (size_t i = 0; i < form.size(); ++i) {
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
    int32_t length = in_.evaluate(s_.exprs[0]);
    std::string value = in_.text(s_.texts[0]);
    if (length >= 0) {
      value = value.substr(0, std::min(value.size(), static_cast<size_t>(length)));
    } else {
      size_t keep = std::min(value.size(), static_cast<size_t>(-static_cast<int64_t>(length)));
      value = value.substr(value.size() - keep);
    }
    in_.set_target_text(*s_.target, value);
  }

 private:
  Interpreter& in_;
  const Statement& s_;
  std::string& b_;
};

bool GameData::patch(Interpreter& in, const Statement& s) {
  using Run = void (*)(StructuredPatch&);
  static const std::unordered_map<std::string_view, std::pair<bool, Run>> patches = {
      // (needs a buffer, what it does)
      {"ADD_CRE_ITEM", {true, [](StructuredPatch& p) { p.add_cre_item(false); }}},
      {"REPLACE_CRE_ITEM", {true, [](StructuredPatch& p) { p.add_cre_item(true); }}},
      {"REMOVE_CRE_ITEM", {true, [](StructuredPatch& p) { p.remove_cre_items(false); }}},
      {"REMOVE_CRE_ITEMS", {true, [](StructuredPatch& p) { p.remove_cre_items(true); }}},
      {"ADD_KNOWN_SPELL", {true, [](StructuredPatch& p) { p.add_known_spell(); }}},
      {"REMOVE_KNOWN_SPELL", {true, [](StructuredPatch& p) { p.remove_named("known_spells", "spell", false, cre_v10()); }}},
      {"REMOVE_KNOWN_SPELLS", {true, [](StructuredPatch& p) { p.remove_named("known_spells", "spell", true, cre_v10()); }}},
      {"ADD_MEMORIZED_SPELL", {true, [](StructuredPatch& p) { p.add_memorized_spell(); }}},
      {"REMOVE_MEMORIZED_SPELL", {true, [](StructuredPatch& p) { p.remove_named("memorized_spells", "spell", false, cre_v10()); }}},
      {"REMOVE_MEMORIZED_SPELLS", {true, [](StructuredPatch& p) { p.remove_named("memorized_spells", "spell", true, cre_v10()); }}},
      {"SET_BG2_PROFICIENCY", {true, [](StructuredPatch& p) { p.set_proficiency(); }}},
      {"ADD_STORE_ITEM", {true, [](StructuredPatch& p) { p.add_store_item(); }}},
      {"REMOVE_STORE_ITEM", {true, [](StructuredPatch& p) { p.remove_named("items", "item", false, sto_v10()); }}},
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
  PatchBuffer& buffer = it->second.first ? in.buffer(s.place) : (in.buffer_ ? *in.buffer_ : none);
  StructuredPatch patch(in, s, buffer);
  it->second.second(patch);
  return true;
}

}  // namespace ulvas::tp2::ir
