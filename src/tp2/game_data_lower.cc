/*
 * Turns parsed commands of the record-editing family into the slots of an ir statement, and layout
 * names into expressions. The lowering hands in its own converters, so nothing here evaluates a
 * value; it only decides which slot each argument lands in. Readers of a lowered statement find
 * its values by index, which makes the order of the pushes part of the contract. The layout lookup
 * works from the file type tables, and where a position or size depends on the file being patched
 * it emits an expression that reads the file at run time.
 */
#include "tp2/game_data.h"

#include "game/file_types.h"

namespace ulvas::tp2 {

namespace {

bool in_family(Cmd id) {
  switch (id) {
    case Cmd::kAddCreItem: case Cmd::kReplaceCreItem: case Cmd::kRemoveCreItem:
    case Cmd::kRemoveCreItems: case Cmd::kAddStoreItem: case Cmd::kRemoveStoreItem:
    case Cmd::kAddMemorizedSpell: case Cmd::kRemoveMemorizedSpell:
    case Cmd::kRemoveMemorizedSpells: case Cmd::kAddKnownSpell: case Cmd::kRemoveKnownSpell:
    case Cmd::kRemoveKnownSpells: case Cmd::kSetBg2Proficiency: case Cmd::kAddMapNote:
    case Cmd::kLookupIdsSymbolOfInt: case Cmd::kSprintf:
      return true;
    default:
      return false;
  }
}

// Holds the index of an argument that was left out, so the values after it keep their positions in
// `exprs`.
ir::Expr absent() {
  ir::Expr e;
  e.op = ir::Op::kNotSupported;
  return e;
}

}  // namespace

void lower_game_data(const Command& c, ir::Statement& out, const GameDataLowering& lowering) {
  if (!in_family(c.id)) return;
  // Wraps a text as an expression so that it can sit among the values in argument order. The place
  // is copied from `out`, which the caller must have set beforehand.
  auto text_expr = [&](const Expr& e) {
    ir::Expr x;
    x.op = ir::Op::kString;
    x.text = lowering.text(e);
    x.place = out.place;
    return x;
  };
  // Passed to itself because a lambda cannot name itself, and groups need the recursion. Text
  // lists, words, blocks and the first name take no position in `exprs`.
  auto slot = [&](const Arg& a, auto& self) -> void {
    switch (a.kind) {
      case ArgKind::kAbsent: out.exprs.push_back(absent()); return;
      case ArgKind::kExpr:
      case ArgKind::kNumber: out.exprs.push_back(lowering.expr(*a.value)); return;
      case ArgKind::kText: out.exprs.push_back(text_expr(*a.value)); return;
      case ArgKind::kName:
        // Relies on `target` being empty on entry. Of two names A and B, A becomes the target and
        // B is pushed as a string expression.
        if (!out.target) {
          out.target = lowering.name(*a.value);
        } else {
          out.exprs.push_back(text_expr(*a.value));
        }
        return;
      case ArgKind::kTexts:
        for (const ExprPtr& v : a.values) out.texts.push_back(lowering.text(*v));
        return;
      case ArgKind::kWord: out.flag = true; return;
      case ArgKind::kGroups:
        // Groups are flattened: (a b) (c d) gives four slots in a row, with no mark of where a
        // group ends.
        for (const auto& group : a.groups) {
          for (const Arg& inner : group) self(inner, self);
        }
        return;
      case ArgKind::kBlock: return;
    }
  };
  for (size_t i = 0; i < c.args.size(); ++i) {
    // ADD_STORE_ITEM's leading [+] is the flag, written or not.
    if (c.id == Cmd::kAddStoreItem && i == 0) {
      // Sent through `slot`, a missing [+] would push a placeholder, and the first value would
      // move from exprs[0] to exprs[1].
      out.flag = c.args[0].present();
      continue;
    }
    slot(c.args[i], slot);
  }
  for (const OptionArg& o : c.options) {
    ir::Text value;
    if (!o.args.empty() && o.args[0].value) value = lowering.text(*o.args[0].value);
    out.pairs.emplace_back(std::vector<ir::Text>{ir::Text::of(std::string(command_info(o.id).word))},
                           std::move(value));
  }
  // Lowered commands carry this kind too, so the kind alone does not tell whether the slots were
  // filled.
  out.kind = ir::Statement::Kind::kNotSupported;
}

// The length is read only after the check on the command. The statement's kind is left as the
// caller set it.
void lower_game_data(const Assign& a, ir::Statement& out, const GameDataLowering& lowering) {
  if (a.id != Cmd::kSnprint && a.id != Cmd::kOuterSnprint) return;
  out.exprs.push_back(lowering.expr(*a.length));
  out.target = lowering.name(*a.target);
  out.texts.push_back(lowering.text(*a.value));
}

// Returns false before anything is pushed, so `out` is unchanged for an unknown name.
bool game_offset_layout(std::string_view name, std::vector<ir::Expr>& out) {
  // Each name is a version's prefix and a list of its table
  // (CRE_V22_ITEMS); a version without the list has no such name.
  struct Named {
    std::string_view suffix;
    const char* list;
  };
  static const Named creature[] = {{"KNOWN_SPELLS", "known_spells"}, {"SPELL_MEM_INFO", "memorization"},
                                   {"MEMORIZED_SPELLS", "memorized_spells"}, {"ITEMS", "items"},
                                   {"EFFECTS", "effects"}};
  static const Named area[] = {
      {"ACTORS", "actors"},         {"REGIONS", "regions"},
      {"SPAWN_POINTS", "spawn_points"}, {"ENTRANCES", "entrances"},
      {"CONTAINERS", "containers"}, {"ITEMS", "items"},
      {"AMBIENTS", "ambients"},     {"VARIABLES", "variables"},
      {"DOORS", "doors"},           {"ANIMATIONS", "animations"},
      {"TILED_OBJECTS", "tiled_objects"}, {"AUTOMAP_NOTES", "map_notes"},
      {"PROJECTILE_TRAPS", "projectile_traps"}};
  // The suffix a mod writes may differ from the list's name: STO_V10_ITEMS_SOLD finds the list
  // "items".
  static const Named store[] = {{"ITEMS_PURCHASED", "purchased"}, {"ITEMS_SOLD", "items"},
                                {"DRINKS", "drinks"}, {"CURES", "cures"}};
  // The areas and links: the first map's.
  static const Named worldmap[] = {{"MAPS", "maps"}, {"AREAS", "areas"}, {"LINKS", "links"}};
  struct Version {
    std::string_view prefix;
    const FileType& (*type)();
    std::span<const Named> names;
  };
  // Static, and holding spans of the arrays above, which must therefore be static as well or the
  // spans would dangle after the first call.
  static const Version versions[] = {
      {"CRE_V10_", cre_v10, creature}, {"CRE_V12_", cre_v12, creature}, {"CRE_V22_", cre_v22, creature},
      {"CRE_V90_", cre_v90, creature}, {"ARE_V10_", are_v10, area},     {"ARE_V91_", are_v91, area},
      {"STO_V10_", sto_v10, store},    {"STO_V11_", sto_v11, store},    {"STO_V90_", sto_v90, store},
      {"WMP_V10_", wmp_v10, worldmap},
  };
  const FileType* type = nullptr;
  const RecordList* found = nullptr;
  for (const Version& v : versions) {
    if (name.substr(0, v.prefix.size()) != v.prefix) continue;
    for (const Named& n : v.names) {
      // The whole rest of the name must match, case included. The type's table is asked only after
      // that, and a negative index means this version has no such list.
      if (name.substr(v.prefix.size()) != n.suffix || v.type().list(n.list) < 0) continue;
      type = &v.type();
      found = &type->lists[static_cast<size_t>(type->list(n.list))];
    }
  }
  if (!found) return false;
  auto number = [](int32_t n) {
    ir::Expr e;
    e.op = ir::Op::kNumber;
    e.number = n;
    return e;
  };
  auto node = [](ir::Op op, std::vector<ir::Expr> args) {
    ir::Expr e;
    e.op = op;
    e.args = std::move(args);
    return e;
  };
  const RecordList& list = *found;
  // A list held by the first map: its fields there, (LONG_AT 0x0c) + n.
  auto held = [&](int32_t at) {
    // A negative `base_at` marks a list whose fields lie at fixed positions in the file.
    if (list.base_at < 0) return number(at);
    return node(ir::Op::kAdd, {node(ir::Op::kLongAt, {number(list.base_at)}), number(at)});
  };
  out.push_back(held(list.offset_at));
  out.push_back(number(4));
  out.push_back(held(list.count_at));
  out.push_back(number(list.count_size));
  out.push_back(number(0));
  out.push_back(number(0));
  // The one record size that the type does not fix: a zero byte gives 48, any other value 264.
  if (type->family() == "CRE" && list.name == "effects") {
    // The creature's effect version: (BYTE_AT 0x33) ? 0x108 : 0x30
    out.push_back(node(ir::Op::kConditional, {node(ir::Op::kByteAt, {number(0x33)}),
                                              number(kEffectV2Size), number(kEffectV1Size)}));
  } else {
    out.push_back(number(list.record_size));
  }
  return true;
}

}  // namespace ulvas::tp2
