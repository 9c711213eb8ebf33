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

ir::Expr absent() {
  ir::Expr e;
  e.op = ir::Op::kNotSupported;
  return e;
}

}  // namespace

void lower_game_data(const Command& c, ir::Statement& out, const GameDataLowering& lowering) {
  if (!in_family(c.id)) return;
  auto text_expr = [&](const Expr& e) {
    ir::Expr x;
    x.op = ir::Op::kString;
    x.text = lowering.text(e);
    x.place = out.place;
    return x;
  };
  auto slot = [&](const Arg& a, auto& self) -> void {
    switch (a.kind) {
      case ArgKind::kAbsent: out.exprs.push_back(absent()); return;
      case ArgKind::kExpr:
      case ArgKind::kNumber: out.exprs.push_back(lowering.expr(*a.value)); return;
      case ArgKind::kText: out.exprs.push_back(text_expr(*a.value)); return;
      case ArgKind::kName:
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
  out.kind = ir::Statement::Kind::kNotSupported;
}

void lower_game_data(const Assign& a, ir::Statement& out, const GameDataLowering& lowering) {
  if (a.id != Cmd::kSnprint && a.id != Cmd::kOuterSnprint) return;
  out.exprs.push_back(lowering.expr(*a.length));
  out.target = lowering.name(*a.target);
  out.texts.push_back(lowering.text(*a.value));
}

bool game_offset_layout(std::string_view name, std::vector<ir::Expr>& out) {
  // Each name stands for a list of a file type's table.
  struct Layout {
    const char* name;
    const FileType& (*type)();
    const char* list;
  };
  static const Layout layouts[] = {
      {"CRE_V10_KNOWN_SPELLS", cre_v10, "known_spells"},
      {"CRE_V10_SPELL_MEM_INFO", cre_v10, "memorization"},
      {"CRE_V10_MEMORIZED_SPELLS", cre_v10, "memorized_spells"},
      {"CRE_V10_ITEMS", cre_v10, "items"},
      {"CRE_V10_EFFECTS", cre_v10, "effects"},
      {"CRE_V12_KNOWN_SPELLS", cre_v12, "known_spells"},
      {"CRE_V12_SPELL_MEM_INFO", cre_v12, "memorization"},
      {"CRE_V12_MEMORIZED_SPELLS", cre_v12, "memorized_spells"},
      {"CRE_V12_ITEMS", cre_v12, "items"},
      {"CRE_V12_EFFECTS", cre_v12, "effects"},
      {"CRE_V90_KNOWN_SPELLS", cre_v90, "known_spells"},
      {"CRE_V90_SPELL_MEM_INFO", cre_v90, "memorization"},
      {"CRE_V90_MEMORIZED_SPELLS", cre_v90, "memorized_spells"},
      {"CRE_V90_ITEMS", cre_v90, "items"},
      {"CRE_V90_EFFECTS", cre_v90, "effects"},
      {"CRE_V22_ITEMS", cre_v22, "items"},
      {"CRE_V22_EFFECTS", cre_v22, "effects"},
      {"ARE_V10_ACTORS", are_v10, "actors"},
      {"ARE_V10_REGIONS", are_v10, "regions"},
      {"ARE_V10_SPAWN_POINTS", are_v10, "spawn_points"},
      {"ARE_V10_ENTRANCES", are_v10, "entrances"},
      {"ARE_V10_CONTAINERS", are_v10, "containers"},
      {"ARE_V10_ITEMS", are_v10, "items"},
      {"ARE_V10_AMBIENTS", are_v10, "ambients"},
      {"ARE_V10_VARIABLES", are_v10, "variables"},
      {"ARE_V10_DOORS", are_v10, "doors"},
      {"ARE_V10_ANIMATIONS", are_v10, "animations"},
      {"ARE_V10_TILED_OBJECTS", are_v10, "tiled_objects"},
      {"ARE_V10_AUTOMAP_NOTES", are_v10, "map_notes"},
      {"ARE_V10_PROJECTILE_TRAPS", are_v10, "projectile_traps"},
      {"ARE_V91_ACTORS", are_v91, "actors"},
      {"ARE_V91_REGIONS", are_v91, "regions"},
      {"ARE_V91_SPAWN_POINTS", are_v91, "spawn_points"},
      {"ARE_V91_ENTRANCES", are_v91, "entrances"},
      {"ARE_V91_CONTAINERS", are_v91, "containers"},
      {"ARE_V91_ITEMS", are_v91, "items"},
      {"ARE_V91_AMBIENTS", are_v91, "ambients"},
      {"ARE_V91_VARIABLES", are_v91, "variables"},
      {"ARE_V91_DOORS", are_v91, "doors"},
      {"ARE_V91_ANIMATIONS", are_v91, "animations"},
      {"ARE_V91_TILED_OBJECTS", are_v91, "tiled_objects"},
      {"ARE_V91_AUTOMAP_NOTES", are_v91, "map_notes"},
      {"ARE_V91_PROJECTILE_TRAPS", are_v91, "projectile_traps"},
      {"STO_V10_ITEMS_PURCHASED", sto_v10, "purchased"},
      {"STO_V10_ITEMS_SOLD", sto_v10, "items"},
      {"STO_V10_DRINKS", sto_v10, "drinks"},
      {"STO_V10_CURES", sto_v10, "cures"},
      {"STO_V11_ITEMS_PURCHASED", sto_v11, "purchased"},
      {"STO_V11_ITEMS_SOLD", sto_v11, "items"},
      {"STO_V11_DRINKS", sto_v11, "drinks"},
      {"STO_V11_CURES", sto_v11, "cures"},
      {"STO_V90_ITEMS_PURCHASED", sto_v90, "purchased"},
      {"STO_V90_ITEMS_SOLD", sto_v90, "items"},
      {"STO_V90_DRINKS", sto_v90, "drinks"},
      {"STO_V90_CURES", sto_v90, "cures"},
      {"WMP_V10_MAPS", wmp_v10, "maps"},
      // The first map's.
      {"WMP_V10_AREAS", wmp_v10, "areas"},
      {"WMP_V10_LINKS", wmp_v10, "links"},
  };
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
  for (const Layout& layout : layouts) {
    if (name != layout.name) continue;
    const FileType& type = layout.type();
    const RecordList& list = type.lists[static_cast<size_t>(type.list(layout.list))];
    // A list held by the first map: its fields there, (LONG_AT 0x0c) + n.
    auto held = [&](int32_t at) {
      if (list.base_at < 0) return number(at);
      return node(ir::Op::kAdd, {node(ir::Op::kLongAt, {number(list.base_at)}), number(at)});
    };
    out.push_back(held(list.offset_at));
    out.push_back(number(4));
    out.push_back(held(list.count_at));
    out.push_back(number(list.count_size));
    out.push_back(number(0));
    out.push_back(number(0));
    if (type.family() == "CRE" && std::string_view(layout.list) == "effects") {
      // The creature's effect version: (BYTE_AT 0x33) ? 0x108 : 0x30
      out.push_back(node(ir::Op::kConditional, {node(ir::Op::kByteAt, {number(0x33)}),
                                                number(kEffectV2Size), number(kEffectV1Size)}));
    } else {
      out.push_back(number(list.record_size));
    }
    return true;
  }
  return false;
}

}  // namespace ulvas::tp2
