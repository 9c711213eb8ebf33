// fj_are_structure: adds a record (actor, region, spawn point, entrance,
// container, item, ambient, door, animation, map note, tiled object or
// projectile trap) to the end of its list in the area being patched, its
// fields given as fj_* parameters, its outline points as fj_vertex_N
// (x + (y << 16)); or, with fj_delete_mode >= 0, removes that record of the
// list. Returns the new record's offset as fj_return_offset.
#include <unordered_map>

#include "base/case.h"
#include "base/format.h"
#include "game/file_types.h"
#include "tp2/game_data.h"
#include "tp2/builtin_call.h"

namespace ulvas::tp2::ir {

namespace {

// One row of the table below: the list a structure word stands for and how the call's parameters
// map onto the fields of a record. The int of an outline is an index into the area type's ranges,
// so the numbers 1 to 4 used in the table hold only while those ranges keep their order.
struct Structure {
  const char* list;
  // (parameter, field) pairs; the name comes from fj_name.
  std::vector<std::pair<const char*, const char*>> fields;
  // (vertex parameter prefix, index range of the vertices)
  std::vector<std::pair<const char*, int>> outlines;
};

// The table is built once, on the first call. "item" has no row, since an item belongs to a
// container and takes a path of its own in fj_are_structure.
const std::unordered_map<std::string, Structure>& structures() {
  // Pairs are applied in the order written, so where two parameters name one field the later wins:
  // a door given both fj_locked_diff and fj_lock_diff keeps the value of fj_lock_diff.
  static const std::unordered_map<std::string, Structure> table = {
      {"actor",
       {"actors",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_dest_x", "dest_x"}, {"fj_dest_y", "dest_y"},
         {"fj_flags", "flags"}, {"fj_animation", "animation"}, {"fj_orientation", "orientation"},
         {"fj_schedule", "schedule"}, {"fj_cre_resref", "cre_file"}, {"fj_dlg_resref", "dialog"},
         {"fj_bcs_override", "script_override"}, {"fj_bcs_general", "script_general"},
         {"fj_bcs_class", "script_class"}, {"fj_bcs_race", "script_race"},
         {"fj_bcs_default", "script_default"}, {"fj_bcs_specific", "script_specific"}},
        {}}},
      {"region",
       {"regions",
        {{"fj_type", "type"}, {"fj_box_left", "box_left"}, {"fj_box_top", "box_top"},
         {"fj_box_right", "box_right"}, {"fj_box_bottom", "box_bottom"},
         {"fj_cursor_idx", "cursor"}, {"fj_destination_area", "destination_area"},
         {"fj_destination_name", "destination_name"}, {"fj_flags", "flags"},
         {"fj_info_point_strref", "info_strref"}, {"fj_trap_detect", "trap_detect"},
         {"fj_trap_remove", "trap_remove"}, {"fj_trap_active", "trapped"},
         {"fj_trap_status", "trap_detected"}, {"fj_trap_loc_x", "trap_x"},
         {"fj_trap_loc_y", "trap_y"}, {"fj_key_resref", "key"}, {"fj_reg_script", "script"},
         {"fj_alt_x", "alt_x"}, {"fj_alt_y", "alt_y"}, {"fj_talk_loc_x", "talk_x"},
         {"fj_talk_loc_y", "talk_y"}, {"fj_speaker_strref", "speaker_strref"}},
        {{"fj_vertex_", 1}}}},
      {"spawn",
       {"spawn_points",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_schedule", "schedule"}, {"fj_flags", "enabled"}},
        {}}},
      {"entrance",
       {"entrances", {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_orientation", "orientation"}}, {}}},
      {"container",
       {"containers",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_type", "type"},
         {"fj_lock_diff", "lock_difficulty"}, {"fj_flags", "flags"},
         {"fj_trap_detect", "trap_detect"}, {"fj_trap_remove", "trap_remove"},
         {"fj_trap_active", "trapped"}, {"fj_trap_status", "trap_detected"},
         {"fj_trap_loc_x", "trap_x"}, {"fj_trap_loc_y", "trap_y"}, {"fj_box_left", "box_left"},
         {"fj_box_top", "box_top"}, {"fj_box_right", "box_right"},
         {"fj_box_bottom", "box_bottom"}, {"fj_reg_script", "script"}, {"fj_key_resref", "key"},
         {"fj_lockpick_strref", "lockpick_strref"}, {"fj_trap_remove_diff", "break_difficulty"}},
        {{"fj_vertex_", 2}}}},
      {"ambient",
       {"ambients",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_schedule", "schedule"}, {"fj_flags", "flags"}},
        {}}},
      {"door",
       {"doors",
        {{"fj_door_wed_id", "door_id"}, {"fj_flags", "flags"},
         {"fj_open_box_left", "open_box_left"}, {"fj_open_box_top", "open_box_top"},
         {"fj_open_box_right", "open_box_right"}, {"fj_open_box_bottom", "open_box_bottom"},
         {"fj_closed_box_left", "closed_box_left"}, {"fj_closed_box_top", "closed_box_top"},
         {"fj_closed_box_right", "closed_box_right"}, {"fj_closed_box_bottom", "closed_box_bottom"},
         {"fj_cursor_idx", "cursor"}, {"fj_trap_detect", "trap_detect"},
         {"fj_trap_remove", "trap_remove"}, {"fj_trap_active", "trapped"},
         {"fj_trap_status", "trap_detected"}, {"fj_trap_loc_x", "trap_x"},
         {"fj_trap_loc_y", "trap_y"}, {"fj_key_resref", "key"}, {"fj_reg_script", "script"},
         {"fj_locked_diff", "lock_difficulty"}, {"fj_lock_diff", "lock_difficulty"},
         {"fj_open_loc_x", "open_x"}, {"fj_open_loc_y", "open_y"},
         {"fj_closed_loc_x", "closed_x"}, {"fj_closed_loc_y", "closed_y"},
         {"fj_lockpick_strref", "lockpick_strref"}, {"fj_speaker_strref", "speaker_strref"},
         {"fj_dialog", "dialog"}},
        {{"fj_door_open_vert_", 3}, {"fj_door_closed_vert_", 4}}}},
      {"animation",
       {"animations",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_loc_z", "height"}, {"fj_schedule", "schedule"},
         {"fj_bam_resref", "bam"}, {"fj_bam_seq", "sequence"}, {"fj_init_frame", "frame"},
         {"fj_flags", "flags"}, {"fj_loop_chance", "loop_chance"}},
        {}}},
      {"automap",
       {"map_notes",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_note_strref", "strref"}, {"fj_color", "color"}},
        {}}},
      {"tiled", {"tiled_objects", {{"fj_flags", "flags"}}, {}}},
      {"projtrap",
       {"projectile_traps",
        {{"fj_loc_x", "x"}, {"fj_loc_y", "y"}, {"fj_loc_z", "z"}, {"fj_bam_resref", "projectile"}},
        {}}},
  };
  return table;
}

// The structure-type words mods write for the same list.
std::string structure_word(std::string_view type) {
  // Case is ignored, and a word without a synonym comes back in lower case for the caller to look
  // up. Four words fold into "region", so the caller has to return to the original text to tell
  // them apart.
  std::string t(type);
  for (char& ch : t) ch = latin1_lower(ch);
  if (t == "info" || t == "trigger" || t == "travel" || t == "trap") return "region";
  if (t == "mapnote" || t == "map_note" || t == "note") return "automap";
  if (t == "spawn_point") return "spawn";
  return t;
}

}  // namespace

// Resolves the word to a list, then takes one of three ways: remove a record, insert an item into
// a container's run, or build a zeroed record and append it with its outlines. Places in the area
// are looked up anew after each insertion or deletion, because these can move the lists.
void fj_are_structure(BuiltInCall& c) {
  const FileType& t = c.type({"ARE"});
  std::string word = structure_word(c.text("fj_structure_type"));
  bool item = word == "item";
  auto found = structures().find(word);
  // found->second is read further down for everything but an item, so an unknown word must end
  // here.
  if (!item && found == structures().end()) {
    c.error("no area structure of type " + c.text("fj_structure_type"));
  }
  const int items = t.list("items");
  const int vertices = t.list("vertices");
  const int list = item ? items : t.list(found->second.list);
  std::span<const Field> fields = t.lists[static_cast<size_t>(list)].fields;
  // Absent means -1, which adds. Removal comes before any other parameter is read, and it sets no
  // fj_return_offset.
  int32_t remove = c.number("fj_delete_mode", -1);
  if (remove >= 0) {
    ListPlace p = list_place(c.bytes(), t, list);
    if (remove >= p.count) c.error(format("the area has no %s %d", word, remove));
    // Its items and outline points go with it.
    for (size_t r = 0; r < t.ranges.size(); ++r) {
      // Only ranges owned by this list matter: a door, for one, has two, its open and its closed
      // outline. Each is read just before its deletion, as the one before may have shifted it.
      if (t.ranges[r].owner != list) continue;
      auto [first, count] = range_of(c.bytes(), t, static_cast<int>(r), remove);
      delete_records(c.bytes(), t, t.ranges[r].target, first, count);
    }
    // The owner goes last, since range_of reads the ranges out of this very record.
    delete_records(c.bytes(), t, list, remove, 1);
    return;
  }
  // Zero-filled, so a field whose parameter is not given stays 0.
  std::string record(static_cast<size_t>(t.lists[static_cast<size_t>(list)].record_size), '\0');
  if (item) {
    write_text(record, 0, *find_field(fields, "item"), c.text("fj_name"));
    const char* charges[] = {"fj_charge0", "fj_charge1", "fj_charge2"};
    // Parameters count from 0 and fields from 1: fj_charge0 goes to charges1, fj_charge2 to
    // charges3.
    for (int k = 0; k < 3; ++k) {
      write_number(record, 0, *find_field(fields, std::string("charges") + char('1' + k)),
                   c.number(charges[k], 0));
    }
    write_number(record, 0, *find_field(fields, "flags"), c.number("fj_flags", 0));
    // Without fj_con_itm_idx the item goes to container 0; an area with no containers is therefore
    // an error.
    int32_t container = c.number("fj_con_itm_idx", 0);
    if (container < 0 || container >= list_place(c.bytes(), t, t.list("containers")).count) {
      c.error(format("the area has no container %d", container));
    }
    // Range 0 is the container's run of items. The new item goes right behind it: with first 5 and
    // count 2 it becomes item 7.
    auto [first, count] = range_of(c.bytes(), t, 0, container);
    int32_t at = insert_records(c.bytes(), t, items, first + count, record, 0, container);
    c.returned["fj_return_offset"] = std::to_string(at);
    return;
  }
  const Structure& structure = found->second;
  if (const Field* name = find_field(fields, "name")) write_text(record, 0, *name, c.text("fj_name"));
  for (const auto& [parameter, field_name] : structure.fields) {
    const Field* field = find_field(fields, field_name);
    // A field this type lacks is passed over, as is a parameter not given.
    if (!field || !c.has(parameter)) continue;
    // Width decides the kind: fields over 4 bytes take text, the rest a number.
    if (field->size > 4) {
      write_text(record, 0, *field, c.text(parameter));
    } else {
      write_number(record, 0, *field, c.number(parameter, 0));
    }
  }
  if (word == "region" && !c.has("fj_type")) {
    // The region's kind from the word that named it: a trap (proximity),
    // an info point or a travel region.
    std::string named(c.text("fj_structure_type"));
    for (char& ch : named) ch = latin1_lower(ch);
    // "Info" gives 1 and "TRAVEL" 2; "trap", "trigger" and "region" itself give 0.
    int32_t kind = named == "info" ? 1 : named == "travel" ? 2 : 0;
    write_number(record, 0, *find_field(fields, "type"), kind);
  }
  if (word == "actor") {
    // Where it walks to is where it stands unless given; it is there at
    // every hour unless a schedule is given.
    if (!c.has("fj_dest_x")) write_number(record, 0, *find_field(fields, "dest_x"), c.number("fj_loc_x", 0));
    if (!c.has("fj_dest_y")) write_number(record, 0, *find_field(fields, "dest_y"), c.number("fj_loc_y", 0));
    if (!c.has("fj_schedule")) write_number(record, 0, *find_field(fields, "schedule"), 0xffffff);
  }
  if (word == "container") {
    // The new container starts with an empty run at the end of the item list, so a first item
    // added to it later is appended there.
    write_number(record, 0, *find_field(fields, "items_index"), list_place(c.bytes(), t, items).count);
  }
  // Each outline's points, in order while fj_vertex_N (or the door's
  // parameters) are given, at the end of the vertex list.
  std::vector<std::pair<int, std::string>> outlines;
  for (const auto& [prefix, range] : structure.outlines) {
    std::string points;
    // The first gap ends the outline: with points 0, 1 and 3 given, only 0 and 1 are taken.
    for (int n = 0; c.has(prefix + std::to_string(n)); ++n) {
      int32_t v = c.number(prefix + std::to_string(n), 0);
      std::string point(4, '\0');
      // For example 13107500 is 300 + (200 << 16), so x is 300 and y is 200. The mask on y drops
      // the sign bits that the shift of a negative value brings in.
      write_number(point, 0, Field{"x", 0, 2}, v & 0xffff);
      write_number(point, 0, Field{"y", 2, 2}, (v >> 16) & 0xffff);
      points += point;
    }
    outlines.emplace_back(range, std::move(points));
  }
  int32_t index = list_place(c.bytes(), t, list).count;
  // The record has to be in place before its points, as the loop below writes into it and names it
  // as their owner.
  insert_records(c.bytes(), t, list, index, record);
  for (const auto& [range, points] : outlines) {
    // Each outline starts at the end of the vertex list as it is now.
    const IndexRange& r = t.ranges[static_cast<size_t>(range)];
    // With 100 vertices present, a door with 4 open points starts its open outline at 100 and its
    // closed one at 104. An outline without points still gets a start, but nothing is inserted.
    int32_t first = list_place(c.bytes(), t, vertices).count;
    write_number(c.bytes(), list_place(c.bytes(), t, list).at(index),
                 Field{"first", r.first_at, r.first_size}, first);
    if (!points.empty()) insert_records(c.bytes(), t, vertices, first, points, range, index);
  }
  // Worked out only now, because inserting the points may have moved the list.
  c.returned["fj_return_offset"] = std::to_string(list_place(c.bytes(), t, list).at(index));
}

}  // namespace ulvas::tp2::ir
