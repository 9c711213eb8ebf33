#include "tp2/game_data.h"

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
  struct Layout {
    const char* name;
    int32_t numbers[7];  // length -1: the creature's effect record size
  };
  static const Layout layouts[] = {
      {"CRE_V10_KNOWN_SPELLS", {0x2a0, 4, 0x2a4, 4, 0, 0, 0x0c}},
      {"CRE_V10_SPELL_MEM_INFO", {0x2a8, 4, 0x2ac, 4, 0, 0, 0x10}},
      {"CRE_V10_MEMORIZED_SPELLS", {0x2b0, 4, 0x2b4, 4, 0, 0, 0x0c}},
      {"CRE_V10_ITEMS", {0x2bc, 4, 0x2c0, 4, 0, 0, 0x14}},
      {"CRE_V10_EFFECTS", {0x2c4, 4, 0x2c8, 4, 0, 0, -1}},
      {"ARE_V10_ACTORS", {0x54, 4, 0x58, 2, 0, 0, 0x110}},
      {"ARE_V10_REGIONS", {0x5c, 4, 0x5a, 2, 0, 0, 0xc4}},
      {"ARE_V10_SPAWN_POINTS", {0x60, 4, 0x64, 4, 0, 0, 0xc8}},
      {"ARE_V10_ENTRANCES", {0x68, 4, 0x6c, 4, 0, 0, 0x68}},
      {"ARE_V10_CONTAINERS", {0x70, 4, 0x74, 2, 0, 0, 0xc0}},
      {"ARE_V10_ITEMS", {0x78, 4, 0x76, 2, 0, 0, 0x14}},
      {"ARE_V10_AMBIENTS", {0x84, 4, 0x82, 2, 0, 0, 0xd4}},
      {"ARE_V10_VARIABLES", {0x88, 4, 0x8c, 4, 0, 0, 0x54}},
      {"ARE_V10_DOORS", {0xa8, 4, 0xa4, 4, 0, 0, 0xc8}},
      {"ARE_V10_ANIMATIONS", {0xb0, 4, 0xac, 4, 0, 0, 0x4c}},
      {"ARE_V10_TILED_OBJECTS", {0xb8, 4, 0xb4, 4, 0, 0, 0x6c}},
      {"ARE_V10_AUTOMAP_NOTES", {0xc4, 4, 0xc8, 4, 0, 0, 0x34}},
      {"ARE_V10_PROJECTILE_TRAPS", {0xcc, 4, 0xd0, 4, 0, 0, 0x1c}},
      {"STO_V10_ITEMS_PURCHASED", {0x2c, 4, 0x30, 4, 0, 0, 0x04}},
      {"STO_V10_ITEMS_SOLD", {0x34, 4, 0x38, 4, 0, 0, 0x1c}},
      {"STO_V10_DRINKS", {0x4c, 4, 0x50, 4, 0, 0, 0x14}},
      {"STO_V10_CURES", {0x70, 4, 0x74, 4, 0, 0, 0x0c}},
      {"WMP_V10_MAPS", {0x0c, 4, 0x08, 4, 0, 0, 0xb8}},
  };
  auto number = [](int32_t n) {
    ir::Expr e;
    e.op = ir::Op::kNumber;
    e.number = n;
    return e;
  };
  for (const Layout& layout : layouts) {
    if (name != layout.name) continue;
    for (int32_t n : layout.numbers) {
      if (n >= 0) {
        out.push_back(number(n));
        continue;
      }
      // (BYTE_AT 0x33) ? 0x108 : 0x30
      ir::Expr version;
      version.op = ir::Op::kByteAt;
      version.args.push_back(number(0x33));
      ir::Expr size;
      size.op = ir::Op::kConditional;
      size.args.push_back(std::move(version));
      size.args.push_back(number(0x108));
      size.args.push_back(number(0x30));
      out.push_back(std::move(size));
    }
    return true;
  }
  return false;
}

}  // namespace ulvas::tp2
