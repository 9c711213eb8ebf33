// The functions of the newer TP2 language that this system provides for
// mods that call them without a definition of their own: effects and
// ability headers of items, spells and creatures, the records of areas, the
// world map and stores. Each is a patch function on the file being patched
// and takes the parameter names mods pass; a number left at -1 and a text
// left empty or "SAME" keep the field as it is.
#include <algorithm>
#include <unordered_map>

#include "base/case.h"
#include "base/fields.h"
#include "base/format.h"
#include "base/output.h"
#include "game/file_types.h"
#include "tp2/builtin_call.h"
#include "tp2/game_data.h"
#include "tp2/value.h"

namespace ulvas::tp2::ir {

namespace {

// ------------------------------------------------------------ effects

// The effects of one owner: an item's or spell's global effects or one
// ability's, or a creature's.
struct EffectGroup {
  // range is the index handed to range_of and insert_records. The functions below use 0 with
  // ability -1 for the globals, and 1 with an ability's index for that ability's effects.
  int range = -1;        // -1: the whole list (a creature's, an EFF file's)
  int32_t ability = -1;  // the ability's index, -1 the globals
};

// Worked out by effect_file and passed through the effect functions. It holds no positions in the
// buffer: those are asked for again after records were inserted or deleted, because the bytes
// change while this stays as it is.
struct EffectFile {
  const FileType& type;
  int effects;
  bool whole_list;  // no abilities: a creature's effects, an EFF file's one
  std::span<const Field> fields;
};

// A creature's effects and the one of an EFF file are one list without
// abilities.
EffectFile effect_file(BuiltInCall& c) {
  const FileType& t = c.type({"ITM", "SPL", "CRE", "EFF"});
  // A negative index means the type has no such list. Creatures and EFF files are told from items
  // and spells by this alone, not by family name.
  bool whole_list = t.list("abilities") < 0;
  int list = t.list("effects");
  // The fields come from record_fields, which is given the bytes too, and not from the type's list
  // as in the header functions. Matching, changing and building an effect all have to go through
  // f.fields to agree on one layout.
  return {t, list, whole_list, record_fields(c.bytes(), t, list)};
}

// An EFF file is one effect: there is no place for a copy, and without it
// the file would be no effect at all.
void refuse_in_effect_file(BuiltInCall& c, const EffectFile& f, std::string_view why) {
  // lacks does not return, so callers go on only for the other families. They call this before
  // they change a byte.
  if (f.type.family() == "EFF") c.lacks(f.type, why);
}

// (first index, count) of a group's effects.
std::pair<int32_t, int32_t> group_range(BuiltInCall& c, const EffectFile& f, const EffectGroup& g) {
  // The count is read from the bytes at each call, so a group asked for after an earlier group has
  // grown or shrunk still gets its present range.
  if (g.range < 0) return {0, list_place(c.bytes(), f.type, f.effects).count};
  return range_of(c.bytes(), f.type, g.range, g.ability);
}

// The groups ALTER_EFFECT and its kin look at: the globals with
// check_globals, the abilities with check_headers (limited to `header`, a
// 0-based index, and `header_type`).
std::vector<EffectGroup> effect_groups(BuiltInCall& c, const EffectFile& f) {
  // The groups are listed in rising order, the globals first and then the abilities by index.
  // delete_matching walks the result backwards and relies on that order.
  std::vector<EffectGroup> out;
  if (f.whole_list) return {EffectGroup{}};
  // check_global is only the fallback for check_globals, and with neither given the globals are
  // looked at. With check_global 0 alone they are left out; with check_globals 1 beside it they
  // are in. The inner call runs in either case, so a check_global that is no number fails even
  // when it is not used.
  if (c.number("check_globals", c.number("check_global", 1)) != 0) out.push_back({0, -1});
  if (c.number("check_headers", 1) != 0) {
    int abilities = f.type.list("abilities");
    ListPlace p = list_place(c.bytes(), f.type, abilities);
    // This header counts from 0, while chosen_abilities and add_ability_effect count from 1:
    // header 2 is the third ability here and the second there. A negative value sets no limit.
    int32_t header = c.number("header");
    int32_t header_type = c.number("header_type");
    const Field& type_field = *find_field(f.type.lists[static_cast<size_t>(abilities)].fields, "type");
    for (int32_t i = 0; i < p.count; ++i) {
      if (header >= 0 && header != i) continue;
      if (header_type >= 0 && read_number(c.bytes(), p.at(i), type_field) != header_type) continue;
      out.push_back({1, i});
    }
  }
  return out;
}

// All match_ parameters given must hold, and with none given every effect matches. The key is the
// field's name with a prefix, so match_opcode tests the field opcode. `at` is the record's
// position in the patched buffer, not an index in the list.
bool effect_matches(BuiltInCall& c, const EffectFile& f, int32_t at) {
  for (const Field& field : f.fields) {
    std::string key = "match_" + std::string(field.name);
    if (!c.has(key)) continue;
    if (field.size == 8) {
      // An empty text sets no condition. This does not go through keeps, so "SAME" is compared
      // here like any other resource name.
      std::string wanted = c.text(key);
      if (!wanted.empty() && !same_resource(read_text(c.bytes(), at, field), wanted)) return false;
      continue;
    }
    // read_number yields 32 bits, so a wider field that is not an 8-byte text takes no part in the
    // match.
    if (field.size > 4) continue;
    int32_t wanted = c.number(key);
    // -1 means any value, so an effect cannot be picked out by a field that itself holds -1.
    if (wanted != kKeep && read_number(c.bytes(), at, field) != wanted) return false;
  }
  return true;
}

// Writes to the bytes it is given, which need not be the buffer: alter_effect passes the buffer
// and a record's position, clone_effect a lone record and position 0. The parameters are the plain
// field names, so one call can select with match_opcode and change with opcode.
void change_effect(BuiltInCall& c, const EffectFile& f, std::string& bytes, int32_t at) {
  for (const Field& field : f.fields) {
    if (field.name == "signature" || !c.has(field.name)) continue;
    if (field.size == 8) {
      std::string value = c.text(field.name);
      if (!keeps(value)) write_text(bytes, at, field, value);
      continue;
    }
    int32_t value = c.number(field.name);
    if (value != kKeep) write_number(bytes, at, field, value);
  }
}

// A new effect record from the call's values (probability1 100 when not
// given).
std::string new_effect(BuiltInCall& c, const EffectFile& f) {
  // The size is taken from the file's own list, so that the record fits the layout the file uses.
  // It starts as zeros, which is what a field skipped by the loop keeps.
  int32_t size = list_place(c.bytes(), f.type, f.effects).record_size;
  std::string record(static_cast<size_t>(size), '\0');
  for (const Field& field : f.fields) {
    // Only a layout with a signature field gets one. The text is fixed, and a parameter of that
    // name is not looked at.
    if (field.name == "signature") {
      write_text(record, 0, field, "EFF V2.0");
    } else if (field.size == 8) {
      write_text(record, 0, field, c.text(field.name));
    } else if (field.size <= 4) {
      // The fallback counts only for an absent parameter: without probability1 the field becomes
      // 100, while a given 0 stays 0.
      write_number(record, 0, field, c.number(field.name, field.name == "probability1" ? 100 : 0));
    }
  }
  return record;
}

void alter_effect(BuiltInCall& c) {
  EffectFile f = effect_file(c);
  // The limit holds for the whole call, not for each group. With multi_match 1 and matches among
  // both the globals and two abilities, only the first global match is changed.
  int32_t limit = c.number("multi_match", 999);
  int32_t matched = 0;
  for (const EffectGroup& g : effect_groups(c, f)) {
    auto [first, count] = group_range(c, f, g);
    // One look at the list serves the whole group, because changing fields in place moves no
    // record.
    ListPlace p = list_place(c.bytes(), f.type, f.effects);
    for (int32_t i = 0; i < count && matched < limit; ++i) {
      int32_t at = p.at(first + i);
      if (!effect_matches(c, f, at)) continue;
      change_effect(c, f, c.bytes(), at);
      ++matched;
    }
  }
  // This also warns when no group was chosen or multi_match is 0, since then nothing is counted. A
  // silent other than 0 suppresses it, and with it the mark that the component succeeded with
  // warnings.
  if (matched == 0 && c.number("silent", 0) == 0) c.warn("no effect matched");
}

void clone_effect(BuiltInCall& c) {
  EffectFile f = effect_file(c);
  refuse_in_effect_file(c, f, "holds one effect and no copy of it");
  int32_t limit = c.number("multi_match", 999);
  // Lower case lets a mod write the word either way; the comparisons below are with above, below,
  // first and last.
  std::string insert = c.text("insert", "below");
  for (char& ch : insert) ch = latin1_lower(ch);
  int32_t matched = 0;
  for (const EffectGroup& g : effect_groups(c, f)) {
    // Both the range and the list's place are taken anew for each group, as the group before may
    // have been written back longer than it was.
    auto [first, count] = group_range(c, f, g);
    ListPlace p = list_place(c.bytes(), f.type, f.effects);
    // The group's new sequence: the clones with the changes made, in their
    // places; the group is then written back in one piece.
    std::string top, body, bottom;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
      int32_t at = p.at(first + i);
      // substr hands back a shorter piece when a record is cut off by the end of the buffer, and
      // the pieces joined below would then no longer line up. The full record size is therefore
      // checked first.
      check_field(c.bytes(), at, p.record_size);
      std::string original = c.bytes().substr(static_cast<size_t>(at), static_cast<size_t>(p.record_size));
      std::string clone;
      // The buffer is not touched until the group's loop is over, so a clone is never itself
      // matched and cloned. Once the limit is reached the clone stays empty and only the originals
      // are collected.
      if (matched < limit && effect_matches(c, f, at)) {
        ++matched;
        any = true;
        clone = original;
        change_effect(c, f, clone, 0);
      }
      // With effects A B C, of which B matches and b is its changed copy: above gives A b B C,
      // below A B b C, first b A B C, and last A B C b. Several clones keep the order of their
      // originals in first and last.
      if (insert == "above") body += clone;
      body += original;
      if (insert == "below") body += clone;
      if (insert == "first") top += clone;
      if (insert == "last") bottom += clone;
    }
    // A group without a match is left as it stands, with nothing taken out or put back.
    if (!any) continue;
    // The group is empty between these two steps, and its start alone would not tell whose effects
    // come back. The range and ability passed to insert_records name the owner.
    delete_records(c.bytes(), f.type, f.effects, first, count);
    insert_records(c.bytes(), f.type, f.effects, first, top + body + bottom, g.range, g.ability);
  }
  if (matched == 0 && c.number("silent", 0) == 0) c.warn("no effect matched");
}

// The common loop of delete_effect and delete_by_opcode. `matches` gets a record's position in the
// buffer, and `groups` has to be in rising order. As the walk starts at the end, a limit keeps the
// earlier matches: with multi_match 1 it is the last match that goes.
void delete_matching(BuiltInCall& c, const EffectFile& f, const std::vector<EffectGroup>& groups,
                     const std::function<bool(int32_t)>& matches, bool warn) {
  int32_t limit = c.number("multi_match", 999);
  int32_t deleted = 0;
  // From the last group back, so that no earlier range moves under us.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    auto [first, count] = group_range(c, f, *g);
    // Also from the end, for the same reason within a group: deleting record 2 of 3 leaves records
    // 0 and 1 where they were, so `first` and the smaller values of i stay right.
    for (int32_t i = count - 1; i >= 0; --i) {
      // This leaves only the inner loop. The groups still to come are entered and left again at
      // their first record.
      if (deleted >= limit) break;
      // Taken anew for each record, since a deletion in the turn before has changed the list.
      ListPlace p = list_place(c.bytes(), f.type, f.effects);
      if (!matches(p.at(first + i))) continue;
      delete_records(c.bytes(), f.type, f.effects, first + i, 1);
      ++deleted;
    }
  }
  if (deleted == 0 && warn && c.number("silent", 0) == 0) c.warn("no effect matched");
}

void delete_effect(BuiltInCall& c) {
  EffectFile f = effect_file(c);
  refuse_in_effect_file(c, f, "is one effect and cannot lose it");
  // The groups are fixed before the first deletion. They hold ability indices and not positions,
  // and deleting effects removes no ability, so they stay right throughout.
  delete_matching(c, f, effect_groups(c, f), [&](int32_t at) { return effect_matches(c, f, at); }, true);
}

// DELETE_ITEM_EFFECT and its kin: every effect of that opcode (-1 all) of
// the abilities, the globals or the creature.
void delete_by_opcode(BuiltInCall& c, bool globals) {
  EffectFile f = effect_file(c);
  std::vector<EffectGroup> groups;
  // This comes before the `globals` test, so for a creature the flag has no say: its one list is
  // searched either way.
  if (f.whole_list) {
    groups.push_back({});
  } else if (globals) {
    groups.push_back({0, -1});
  } else {
    ListPlace p = list_place(c.bytes(), f.type, f.type.list("abilities"));
    for (int32_t i = 0; i < p.count; ++i) groups.push_back({1, i});
  }
  // Without opcode_to_delete the value is -1, and then every effect of the chosen groups matches,
  // up to the multi_match limit. The final false means that finding none gives no warning here.
  int32_t opcode = c.number("opcode_to_delete");
  const Field& field = *find_field(f.fields, "opcode");
  delete_matching(c, f, groups, [&](int32_t at) {
    return opcode == kKeep || read_number(c.bytes(), at, field) == opcode;
  }, false);
}

// Adds the effect to every ability of `type` (99 or -1 all) and `header`
// (from 1; 0 or -1 all), at `insert_point` among its effects or last.
void add_ability_effect(BuiltInCall& c, std::string_view family) {
  // Called for its narrower demand, the result being dropped: effect_file on its own takes any of
  // four families.
  c.type({family});
  EffectFile f = effect_file(c);
  int abilities = f.type.list("abilities");
  const Field& type_field = *find_field(f.type.lists[static_cast<size_t>(abilities)].fields, "type");
  int32_t type = c.number("type", 99);
  int32_t header = c.number("header", 0);
  int32_t insert_point = c.number("insert_point", -1);
  // Built once, before the loop, so each chosen ability receives the same bytes.
  std::string record = new_effect(c, f);
  int32_t count = list_place(c.bytes(), f.type, abilities).count;
  for (int32_t i = 0; i < count; ++i) {
    if (header > 0 && header != i + 1) continue;
    // Read again on each turn, because the insertion for an earlier ability has changed the
    // buffer. The number of abilities stays the same, so `count` can be kept.
    ListPlace p = list_place(c.bytes(), f.type, abilities);
    if (type != 99 && type != -1 && read_number(c.bytes(), p.at(i), type_field) != type) continue;
    auto [first, n] = range_of(c.bytes(), f.type, 1, i);
    // insert_point counts from 0 within the ability's own effects. With three effects, 1 puts the
    // new one second, while 3, a larger number or -1 gives 3, after the last.
    int32_t at = insert_point >= 0 && insert_point < n ? insert_point : n;
    insert_records(c.bytes(), f.type, f.effects, first + at, record, 1, i);
  }
}

void add_global_effect(BuiltInCall& c, std::string_view family) {
  c.type({family});
  EffectFile f = effect_file(c);
  int32_t insert_point = c.number("insert_point", -1);
  std::string record = new_effect(c, f);
  // A creature's effects form one list without an owner, so the range starts at 0 and covers the
  // whole count. The insertion below passes range -1 to say the same.
  auto [first, n] = f.whole_list ? std::pair<int32_t, int32_t>{0, list_place(c.bytes(), f.type, f.effects).count}
                               : range_of(c.bytes(), f.type, 0, -1);
  int32_t at = insert_point >= 0 && insert_point < n ? insert_point : n;
  insert_records(c.bytes(), f.type, f.effects, first + at, record, f.whole_list ? -1 : 0, -1);
}

// ------------------------------------------------------------ headers

// The abilities a header function works on: `header` from 1 (0 or -1
// all) and `header_type` (-1 all).
std::vector<int32_t> chosen_abilities(BuiltInCall& c, const FileType& t) {
  int abilities = t.list("abilities");
  const Field& type_field = *find_field(t.lists[static_cast<size_t>(abilities)].fields, "type");
  const Field& icon = *find_field(t.lists[static_cast<size_t>(abilities)].fields, "icon");
  ListPlace p = list_place(c.bytes(), t, abilities);
  int32_t header = c.number("header", 0);
  int32_t header_type = c.number("header_type");
  std::string match_icon = c.text("match_icon");
  std::vector<int32_t> out;
  // The three conditions add up: an ability has to pass each one that is given. The indices
  // returned count from 0, so header 1 yields index 0, and they rise, which delete_header depends
  // on.
  for (int32_t i = 0; i < p.count; ++i) {
    if (header > 0 && header != i + 1) continue;
    if (header_type >= 0 && read_number(c.bytes(), p.at(i), type_field) != header_type) continue;
    if (!match_icon.empty() && !same_resource(read_text(c.bytes(), p.at(i), icon), match_icon)) continue;
    out.push_back(i);
  }
  return out;
}

void alter_header(BuiltInCall& c, std::string_view family) {
  const FileType& t = c.type({family});
  int abilities = t.list("abilities");
  std::span<const Field> fields = t.lists[static_cast<size_t>(abilities)].fields;
  // The names mods pass for fields of another name.
  const std::pair<const char*, const char*> aliases[] = {
      {"dicesides", "dicesize"}, {"new_header_type", "type"}};
  // The choice is complete before anything is written, so a new type or icon given to one ability
  // does not change which others are chosen.
  for (int32_t i : chosen_abilities(c, t)) {
    int32_t at = list_place(c.bytes(), t, abilities).at(i);
    for (const Field& field : fields) {
      std::string key(field.name);
      // These three cannot be changed under their own names, as an empty key is skipped below. The
      // type is reached through new_header_type instead; the other two have no alias and so stay
      // untouched.
      if (key == "type" || key == "effects_count" || key == "effects_index") key = "";
      // A given alias wins over the field's own name: with both dicesides and dicesize passed,
      // dicesides is used. Without the alias, dicesize still works.
      for (const auto& [alias, real] : aliases) {
        if (field.name == real && c.has(alias)) key = alias;
      }
      if (key.empty() || !c.has(key)) continue;
      if (field.size == 8) {
        std::string value = c.text(key);
        if (!keeps(value)) write_text(c.bytes(), at, field, value);
      } else {
        int32_t value = c.number(key);
        if (value != kKeep) write_number(c.bytes(), at, field, value);
      }
    }
  }
}

void delete_header(BuiltInCall& c, std::string_view family) {
  const FileType& t = c.type({family});
  int abilities = t.list("abilities");
  int effects = t.list("effects");
  // Kept as a pointer because a layout may have no min_level field; the min_level parameter then
  // limits nothing.
  const Field* level = find_field(t.lists[static_cast<size_t>(abilities)].fields, "min_level");
  int32_t min_level = c.number("min_level");
  std::vector<int32_t> chosen = chosen_abilities(c, t);
  // From the last ability back, so that the indices still to come keep their meaning: with 0 and 2
  // chosen, deleting 2 first leaves 0 in place.
  for (auto i = chosen.rbegin(); i != chosen.rend(); ++i) {
    ListPlace p = list_place(c.bytes(), t, abilities);
    if (level && min_level != kKeep && read_number(c.bytes(), p.at(*i), *level) != min_level) continue;
    // The range is looked up and its effects deleted while the ability's record is still there.
    // Once the record is gone, index *i means the ability that followed it.
    auto [first, count] = range_of(c.bytes(), t, 1, *i);
    delete_records(c.bytes(), t, effects, first, count);
    delete_records(c.bytes(), t, abilities, *i, 1);
  }
}

// ------------------------------------------------------------ areas, stores, world map

// The records of an area's list whose name field equals `name` (without
// case).
std::vector<int32_t> named_records(BuiltInCall& c, const FileType& t, int list, const std::string& name) {
  const Field& field = *find_field(t.lists[static_cast<size_t>(list)].fields, "name");
  ListPlace p = list_place(c.bytes(), t, list);
  std::vector<int32_t> out;
  for (int32_t i = 0; i < p.count; ++i) {
    if (same_resource(read_text(c.bytes(), p.at(i), field), name)) out.push_back(i);
  }
  return out;
}

// Changes the given fields of each named record; `names` maps a parameter
// to a field (the field's own name when the parameter is not listed).
void alter_named(BuiltInCall& c, std::string_view list_name, std::string_view name_parameter,
                 std::initializer_list<std::pair<const char*, const char*>> names) {
  const FileType& t = c.type({"ARE"});
  int list = t.list(list_name);
  std::span<const Field> fields = t.lists[static_cast<size_t>(list)].fields;
  std::vector<int32_t> records = named_records(c, t, list, c.text(name_parameter));
  // Only this function warns about a missing name. alter_flags, which the area functions call
  // after it for the same records, says nothing, so one missing name gives one warning.
  if (records.empty() && c.number("silent", 0) == 0) {
    c.warn(format("no %s named %s", list_name, c.text(name_parameter)));
  }
  for (int32_t i : records) {
    int32_t at = list_place(c.bytes(), t, list).at(i);
    // Each pair is the parameter a mod passes and the field it stands for. Parameters not listed
    // in the pairs are not looked at.
    for (const auto& [parameter, field_name] : names) {
      if (!c.has(parameter)) continue;
      const Field* field = find_field(fields, field_name);
      // The type may be any version of the family, and a parameter whose field that version's
      // table lacks is passed over.
      if (!field) continue;
      // Any field wider than a 32-bit number is taken as text here, not just those of 8 bytes as
      // with the effects.
      if (field->size > 4) {
        std::string value = c.text(parameter);
        if (!keeps(value)) write_text(c.bytes(), at, *field, value);
        continue;
      }
      int32_t value = c.number(parameter);
      if (value != kKeep) write_number(c.bytes(), at, *field, value);
    }
  }
}

// A flag bit of the named records set (1) or cleared (0) for each
// `flag_NAME` parameter given.
void alter_flags(BuiltInCall& c, std::string_view list_name, std::string_view name_parameter,
                 std::initializer_list<std::pair<const char*, int>> bits, const char* field_name) {
  const FileType& t = c.type({"ARE"});
  int list = t.list(list_name);
  const Field& field = *find_field(t.lists[static_cast<size_t>(list)].fields, field_name);
  for (int32_t i : named_records(c, t, list, c.text(name_parameter))) {
    int32_t at = list_place(c.bytes(), t, list).at(i);
    for (const auto& [parameter, bit] : bits) {
      // Three cases: -1 or an absent parameter leaves the bit alone, 0 clears it, and any other
      // number sets it.
      int32_t v = c.number(parameter);
      if (v == kKeep) continue;
      // Read again for each bit, so that the bits written in earlier turns are kept. With an old
      // value of 5, setting bit 1 gives 5 | 2 = 7, and clearing bit 0 gives 5 & ~1 = 4.
      int32_t old = read_number(c.bytes(), at, field);
      write_number(c.bytes(), at, field, v ? (old | (1 << bit)) : (old & ~(1 << bit)));
    }
  }
}

void alter_area_entrance(BuiltInCall& c) {
  alter_named(c, "entrances", "entrance_name",
              {{"x_coord", "x"}, {"y_coord", "y"}, {"orient", "orientation"}});
}

void alter_area_region(BuiltInCall& c) {
  alter_named(c, "regions", "region_name",
              {{"bounding_left", "box_left"}, {"bounding_top", "box_top"},
               {"bounding_right", "box_right"}, {"bounding_bottom", "box_bottom"},
               {"cursor", "cursor"}, {"trap_detect", "trap_detect"}, {"trap_remove", "trap_remove"},
               {"door_script", "script"}, {"destination_area", "destination_area"},
               {"destination_name", "destination_name"}, {"info_point", "info_strref"}});
  // The records are looked up by name a second time. That finds the same ones, because no pair
  // above writes the name field; a pair that did would make this search miss them.
  alter_flags(c, "regions", "region_name",
              {{"flag_invisible_trap", 0}, {"flag_reset_trap", 1}, {"flag_party_required", 2},
               {"flag_detectable", 3}, {"flag_npc_can_trigger", 6}, {"flag_deactivated", 8},
               {"flag_impassable_npc", 9}, {"flag_alt_point", 10}, {"flag_connect_to_door", 11}},
              "flags");
}

void alter_area_door(BuiltInCall& c) {
  alter_named(c, "doors", "door_name",
              {{"lock_difficulty", "lock_difficulty"}, {"door_detect", "detect_difficulty"},
               {"string_speaker", "speaker_strref"}, {"door_script", "script"},
               {"travel_trigger", "travel_trigger"}, {"dialogue", "dialog"}, {"cursor", "cursor"},
               {"key", "key"}});
  // flag_hidden and flag_secret share bit 7. The bits are written in the order listed, so when a
  // call gives both, flag_secret decides.
  alter_flags(c, "doors", "door_name",
              {{"flag_open", 0}, {"flag_locked", 1}, {"flag_reset_trap", 2},
               {"flag_detectable_trap", 3}, {"flag_broken", 4}, {"flag_cant_close", 5},
               {"flag_linked", 6}, {"flag_hidden", 7}, {"flag_secret", 7}, {"flag_detected", 8},
               {"flag_uses_key", 10}, {"flag_sliding", 11}},
              "flags");
}

void alter_area_container(BuiltInCall& c) {
  alter_named(c, "containers", "container_name",
              {{"container_type", "type"}, {"lock_difficulty", "lock_difficulty"},
               {"trap_detect", "trap_detect"}, {"trap_remove", "trap_remove"},
               {"trapped", "trapped"}, {"coord_x", "x"}, {"coord_y", "y"},
               {"container_script", "script"}, {"key", "key"}});
}

void alter_area_actor(BuiltInCall& c) {
  alter_named(c, "actors", "actor_name",
              {{"cre_file", "cre_file"}, {"script_override", "script_override"},
               {"script_general", "script_general"}, {"script_class", "script_class"},
               {"script_race", "script_race"}, {"script_default", "script_default"},
               {"script_specific", "script_specific"}, {"dialog", "dialog"},
               {"animation", "animation"}, {"orient", "orientation"}, {"x_coord", "x"},
               {"y_coord", "y"}, {"dest_x", "dest_x"}, {"dest_y", "dest_y"}});
  // flag_time_N is bit N of the schedule field, so flag_time_12 set to 1 adds 1 << 12 = 4096 and
  // leaves the other hours as they were.
  std::initializer_list<std::pair<const char*, int>> hours = {
      {"flag_time_0", 0},   {"flag_time_1", 1},   {"flag_time_2", 2},   {"flag_time_3", 3},
      {"flag_time_4", 4},   {"flag_time_5", 5},   {"flag_time_6", 6},   {"flag_time_7", 7},
      {"flag_time_8", 8},   {"flag_time_9", 9},   {"flag_time_10", 10}, {"flag_time_11", 11},
      {"flag_time_12", 12}, {"flag_time_13", 13}, {"flag_time_14", 14}, {"flag_time_15", 15},
      {"flag_time_16", 16}, {"flag_time_17", 17}, {"flag_time_18", 18}, {"flag_time_19", 19},
      {"flag_time_20", 20}, {"flag_time_21", 21}, {"flag_time_22", 22}, {"flag_time_23", 23}};
  alter_flags(c, "actors", "actor_name", hours, "schedule");
}

// The area item records whose resource is `item`, with the container that
// holds each.
void area_items(BuiltInCall& c, const std::string& item,
                const std::function<void(int32_t container, int32_t index)>& each) {
  const FileType& t = c.type({"ARE"});
  const Field& res = *find_field(t.lists[static_cast<size_t>(t.list("items"))].fields, "item");
  int32_t containers = list_place(c.bytes(), t, t.list("containers")).count;
  // Containers and their items are both walked from the end, so that `each` may delete the record
  // it is given: only later records move, and those have been visited.
  for (int32_t k = containers - 1; k >= 0; --k) {
    auto [first, count] = range_of(c.bytes(), t, 0, k);
    for (int32_t i = count - 1; i >= 0; --i) {
      // Looked up for each item, since `each` may have deleted a record in the turn before. The
      // index passed on counts in the area's whole item list, not within the container.
      ListPlace items = list_place(c.bytes(), t, t.list("items"));
      if (same_resource(read_text(c.bytes(), items.at(first + i), res), item)) each(k, first + i);
    }
  }
}

std::string area_item_record(BuiltInCall& c, const std::string& item) {
  // The record is 0x14 = 20 bytes long, and this has to be the size of an item record in an area,
  // as insert_records gets these bytes as they are.
  std::string record(0x14, '\0');
  const FileType& t = c.type({"ARE"});
  std::span<const Field> fields = t.lists[static_cast<size_t>(t.list("items"))].fields;
  write_text(record, 0, *find_field(fields, "item"), item);
  for (const char* n : {"charges1", "charges2", "charges3", "flags", "expiry"}) {
    // A new record has no old value to keep, so a -1 passed by the mod becomes 0.
    write_number(record, 0, *find_field(fields, n), std::max(0, c.number(n, 0)));
  }
  return record;
}

// ADD_AREA_ITEM: the item into container `container_to_add_to` (from 1).
void add_area_item(BuiltInCall& c) {
  const FileType& t = c.type({"ARE"});
  // Parameters count containers from 1 and the code from 0: 1 becomes 0, and a given 0 becomes -1,
  // which the check below rejects. The message adds the 1 back to show the mod's own number.
  int32_t container = c.number("container_to_add_to", 1) - 1;
  int32_t containers = list_place(c.bytes(), t, t.list("containers")).count;
  if (container < 0 || container >= containers) {
    c.error(format("the area has no container %d", container + 1));
  }
  auto [first, count] = range_of(c.bytes(), t, 0, container);
  // first + count is the place after the container's last item. Range 0 and the container's index
  // tell insert_records whose list grows.
  insert_records(c.bytes(), t, t.list("items"), first + count, area_item_record(c, c.text("item_to_add")), 0,
                 container);
}

void replace_area_item(BuiltInCall& c) {
  std::string old_item = c.text("old_item");
  std::string new_item = c.text("new_item");
  const FileType& t = c.type({"ARE"});
  std::span<const Field> fields = t.lists[static_cast<size_t>(t.list("items"))].fields;
  // Each record is visited once and none is moved, so an item that has just been replaced is not
  // met again, even when the old and new names are equal.
  area_items(c, old_item, [&](int32_t, int32_t index) {
    int32_t at = list_place(c.bytes(), t, t.list("items")).at(index);
    if (!keeps(new_item)) write_text(c.bytes(), at, *find_field(fields, "item"), new_item);
    for (const char* n : {"charges1", "charges2", "charges3", "flags"}) {
      int32_t v = c.number(n);
      if (v != kKeep) write_number(c.bytes(), at, *find_field(fields, n), v);
    }
  });
}

void delete_area_item(BuiltInCall& c) {
  const FileType& t = c.type({"ARE"});
  area_items(c, c.text("item_to_delete"), [&](int32_t, int32_t index) {
    // Deleting during the walk works only because area_items goes from the end and looks up the
    // list's place for each record.
    delete_records(c.bytes(), t, t.list("items"), index, 1);
  });
}

void replace_store_item(BuiltInCall& c) {
  const FileType& t = c.type({"STO"});
  int list = t.list("items");
  std::span<const Field> fields = t.lists[static_cast<size_t>(list)].fields;
  std::string old_item = c.text("old_item");
  std::string new_item = c.text("new_item");
  // Looked up once for the whole loop, because records are only overwritten here and none is added
  // or removed.
  ListPlace p = list_place(c.bytes(), t, list);
  bool any = false;
  for (int32_t i = 0; i < p.count; ++i) {
    int32_t at = p.at(i);
    if (!same_resource(read_text(c.bytes(), at, *find_field(fields, "item")), old_item)) continue;
    // Set as soon as the item is found, even if the call then changes no field: the warning below
    // is about a store without the item.
    any = true;
    if (!keeps(new_item)) write_text(c.bytes(), at, *find_field(fields, "item"), new_item);
    for (const char* n : {"charges1", "charges2", "charges3", "number_in_stock", "flags"}) {
      if (!c.has(n)) continue;
      int32_t v = c.number(n);
      // The parameter number_in_stock stands for the field stock; the other names are the fields'
      // own.
      const Field* field = find_field(fields, std::string_view(n) == "number_in_stock" ? "stock" : n);
      if (v != kKeep) write_number(c.bytes(), at, *field, v);
    }
  }
  if (!any && c.number("silent", 0) == 0) c.warn("the store does not sell " + old_item);
}

// ADD_STORE_CURE: a cure (spell and price); an existing cure of the same
// spell changes its price only with `overwrite`. `position` FIRST, LAST
// (the default) or a number from 0.
void add_store_cure(BuiltInCall& c) {
  const FileType& t = c.type({"STO"});
  int list = t.list("cures");
  std::span<const Field> fields = t.lists[static_cast<size_t>(list)].fields;
  std::string spell = c.text("spell_name");
  int32_t price = c.number("price", 0);
  ListPlace p = list_place(c.bytes(), t, list);
  // A cure already on the list ends the call at the return, with or without overwrite, so the
  // spell is not added twice and `position` is ignored. The spell and the price are taken as the
  // list's first two fields, so their order in the table matters.
  for (int32_t i = 0; i < p.count; ++i) {
    if (!same_resource(read_text(c.bytes(), p.at(i), fields[0]), spell)) continue;
    if (c.number("overwrite", 0) != 0) write_number(c.bytes(), p.at(i), fields[1], price);
    return;
  }
  std::string position = latin1_upper(c.text("position", "LAST"));
  // The end of the list is the starting choice, and it stays for LAST, any other word or a
  // negative number. With three cures, position 1 inserts at 1, and 7 is cut down to 3.
  int32_t at = p.count;
  if (position == "FIRST") {
    at = 0;
  } else if (std::optional<int32_t> n = integer_of_text(position); n && *n >= 0) {
    at = std::min(p.count, *n);
  }
  std::string record(0x0c, '\0');
  write_text(record, 0, fields[0], spell);
  write_number(record, 0, fields[1], price);
  // A store that had no cures: they go at the end of the file.
  insert_records(c.bytes(), t, list, at, record);
}

// The index of an area entry in map `map` of a world map, -1 when none.
int32_t map_area(BuiltInCall& c, const FileType& t, int32_t map, const std::string& area) {
  int list = t.list("areas");
  // The place is that of one map's areas, so the index returned counts within this map and means
  // nothing in another.
  ListPlace p = list_place(c.bytes(), t, list, map);
  for (int32_t i = 0; i < p.count; ++i) {
    if (same_resource(read_text(c.bytes(), p.at(i), t.lists[static_cast<size_t>(list)].fields[0]), area)) return i;
  }
  return -1;
}

// The maps of a world map that hold both areas (links join the areas of
// one map), with their indices in each.
struct MapAreas {
  int32_t map, from, to;
};
std::vector<MapAreas> maps_with(BuiltInCall& c, const FileType& t) {
  std::vector<MapAreas> out;
  int32_t maps = list_place(c.bytes(), t, t.list("maps")).count;
  for (int32_t m = 0; m < maps; ++m) {
    int32_t from = map_area(c, t, m, c.text("from_area"));
    int32_t to = map_area(c, t, m, c.text("to_area"));
    // A map lacking either area is left out. The result can be empty, which add_worldmap_links
    // treats as an error, while delete_worldmap_links then has nothing to do.
    if (from >= 0 && to >= 0) out.push_back({m, from, to});
  }
  return out;
}

// The link range of a direction word (N, E, S, W or the whole word).
int direction_range(const std::string& node) {
  // Only the first letter counts, in either case: "west" and "W" both give 1. An empty text or any
  // other letter falls to 0, the range of north.
  std::string d = latin1_upper(node);
  if (d.empty()) return 0;
  switch (d[0]) {
    case 'W': return 1;
    case 'S': return 2;
    case 'E': return 3;
    default: return 0;
  }
}

void add_worldmap_links(BuiltInCall& c) {
  const FileType& t = c.type({"WMP"});
  // The first map that holds both areas.
  std::vector<MapAreas> found = maps_with(c, t);
  if (found.empty()) {
    // error does not return, so found[0] below exists.
    c.error(format("no map of the world map holds both %s and %s", c.text("from_area"), c.text("to_area")));
  }
  const auto [map, from, to] = found[0];
  int links = t.list("links");
  std::span<const Field> fields = t.lists[static_cast<size_t>(links)].fields;
  std::string record(0xd8, '\0');
  // A link names its target by the area's index within the map, not by its name.
  // delete_worldmap_links compares against the same kind of index.
  write_number(record, 0, *find_field(fields, "to_area"), to);
  write_text(record, 0, *find_field(fields, "entry"), c.text("entry"));
  write_number(record, 0, *find_field(fields, "distance_scale"), std::max(0, c.number("distance_scale", 1)));
  write_number(record, 0, *find_field(fields, "default_entry"), std::max(0, c.number("default_entry", 0)));
  for (int k = 1; k <= 5; ++k) {
    std::string n = "random_area" + std::to_string(k);
    write_text(record, 0, *find_field(fields, n), c.text(n));
  }
  write_number(record, 0, *find_field(fields, "encounter_probability"),
               std::max(0, c.number("encounter_probability", 0)));
  int range = direction_range(c.text("from_node"));
  // After the area's links of that direction; a direction without links
  // gets its first at the end of the list.
  auto [first, count] = range_of(c.bytes(), t, range, from, map);
  int32_t at = count > 0 ? first + count : list_place(c.bytes(), t, links, map).count;
  // range, from and map together name the owner: the links of one direction, of one area, in one
  // map.
  insert_records(c.bytes(), t, links, at, record, range, from, map);
}

void delete_worldmap_links(BuiltInCall& c) {
  // In every map that holds both areas.
  const FileType& t = c.type({"WMP"});
  int links = t.list("links");
  // The first field of a link is taken as the index of its target area, so the table has to keep
  // it first.
  const Field& target = t.lists[static_cast<size_t>(links)].fields[0];
  // Only links leading from from_area to to_area go; those in the other direction stay. Deleting
  // links moves no area, so the indices found beforehand hold for all maps.
  for (const auto& [map, from, to] : maps_with(c, t)) {
    for (int range = 3; range >= 0; --range) {
      auto [first, count] = range_of(c.bytes(), t, range, from, map);
      // From the last link back, since a deletion shifts the links after it. The range itself is
      // looked up once per direction, and the list's place for each link.
      for (int32_t i = count - 1; i >= 0; --i) {
        ListPlace p = list_place(c.bytes(), t, links, map);
        if (read_number(c.bytes(), p.at(first + i), target) == to) {
          delete_records(c.bytes(), t, links, first + i, 1, map);
        }
      }
    }
  }
}


using Handler = void (*)(BuiltInCall&);

const std::unordered_map<std::string_view, Handler>& handlers() {
  // Built at the first call and kept. The string_view keys point at literals, which live as long
  // as the program. The lookup is exact, so upper and lower case matter.
  static const std::unordered_map<std::string_view, Handler> table = {
      {"ALTER_EFFECT", alter_effect},
      {"ALTER_ITEM_EFFECT", alter_effect},
      {"ALTER_SPELL_EFFECT", alter_effect},
      {"CLONE_EFFECT", clone_effect},
      {"DELETE_EFFECT", delete_effect},
      {"ADD_ITEM_EFFECT", [](BuiltInCall& c) { add_ability_effect(c, "ITM"); }},
      {"ADD_SPELL_EFFECT", [](BuiltInCall& c) { add_ability_effect(c, "SPL"); }},
      {"ADD_ITEM_EQEFFECT", [](BuiltInCall& c) { add_global_effect(c, "ITM"); }},
      {"ADD_SPELL_CFEFFECT", [](BuiltInCall& c) { add_global_effect(c, "SPL"); }},
      {"ADD_CRE_EFFECT", [](BuiltInCall& c) { add_global_effect(c, "CRE"); }},
      {"DELETE_ITEM_EFFECT", [](BuiltInCall& c) { c.type({"ITM"}); delete_by_opcode(c, false); }},
      {"DELETE_ITEM_EQEFFECT", [](BuiltInCall& c) { c.type({"ITM"}); delete_by_opcode(c, true); }},
      {"DELETE_SPELL_EFFECT", [](BuiltInCall& c) { c.type({"SPL"}); delete_by_opcode(c, false); }},
      {"DELETE_CRE_EFFECT", [](BuiltInCall& c) { c.type({"CRE"}); delete_by_opcode(c, true); }},
      {"ALTER_ITEM_HEADER", [](BuiltInCall& c) { alter_header(c, "ITM"); }},
      {"ALTER_SPELL_HEADER", [](BuiltInCall& c) { alter_header(c, "SPL"); }},
      {"DELETE_ITEM_HEADER", [](BuiltInCall& c) { delete_header(c, "ITM"); }},
      {"DELETE_SPELL_HEADER", [](BuiltInCall& c) { delete_header(c, "SPL"); }},
      {"fj_are_structure", fj_are_structure},
      {"ALTER_AREA_ENTRANCE", alter_area_entrance},
      {"ALTER_AREA_REGION", alter_area_region},
      {"ALTER_AREA_DOOR", alter_area_door},
      {"ALTER_AREA_CONTAINER", alter_area_container},
      {"ALTER_AREA_ACTOR", alter_area_actor},
      {"ADD_AREA_ITEM", add_area_item},
      {"REPLACE_AREA_ITEM", replace_area_item},
      {"DELETE_AREA_ITEM", delete_area_item},
      {"ADD_WORLDMAP_LINKS", add_worldmap_links},
      {"DELETE_WORLDMAP_LINKS", delete_worldmap_links},
      {"REPLACE_STORE_ITEM", replace_store_item},
      {"ADD_STORE_CURE", add_store_cure},
  };
  return table;
}

}  // namespace

// Runs a function this system provides. False means the name is not for this code: the mod defines
// it itself, or neither table knows it. True means the call was carried out and its return values
// handed over.
bool GameData::call(Interpreter& in, const Statement& s) {
  std::string name = in.text(s.call->name);
  // Comes first so that a mod's own definition takes precedence over a provided function of the
  // same name.
  if (in.functions_.count(name) > 0) return false;
  auto handler = handlers().find(name);
  // The file functions are asked only when the table above has no such name, so the table wins if
  // both know it.
  const FileFunction* file = handler == handlers().end() ? file_function(name) : nullptr;
  if (handler == handlers().end() && !file) return false;
  // The table's functions work on the buffer, so they fit in patches only; a file function states
  // for itself where it may be called.
  const bool fits = file ? (s.in_patches ? file->in_patches : file->in_actions) : s.in_patches;
  if (!fits) {
    fail_at(s.place, format("%s: %s is a%s", s.construct, name,
                            s.in_patches ? "n action function" : " patch function"));
  }
  // The values follow the order in which BuiltInCall declares its members, so a member added there
  // has to be added here in the same place. The two empty braces are `given` and `returned`, and
  // the buffer is null among actions.
  BuiltInCall c{s, name, s.in_patches ? &in.buffer(s.place) : nullptr, in.warned_, {}, {},
                in.host_, in.env_, in.facts_.game,
                [&in](const std::string& file, const std::string& symbol) { return in.ids_of_symbol(file, symbol); }};
  // Arguments are stored by name, and if a name comes twice the later value replaces the earlier.
  for (auto& [pname, v] : in.evaluate_arguments(s)) c.given[pname] = std::move(v);
  if (file) {
    file->run(c);
  } else {
    handler->second(c);
  }
  // Return values are copied after the function has finished. A name the function did not fill in
  // leaves the caller's variable as it was.
  for (const auto& [caller_name, function_name] : s.call->rets) {
    auto it = c.returned.find(in.text(function_name));
    if (it != c.returned.end()) in.env_.set_text(in.text(caller_name), it->second);
  }
  return true;
}

}  // namespace ulvas::tp2::ir
