// The patches and functions of the newer TP2 language that edit the game's
// binary files record by record (ADD_CRE_ITEM, ALTER_EFFECT,
// fj_are_structure ...), on the tables of game/file_types.h. The lowering
// keeps their arguments in slot order; the interpreter hands a call of a
// provided function that the mod has not defined, and a patch of this
// family, to GameData.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "tp2/ir.h"
#include "tp2/tree.h"

namespace ulvas {
struct FileType;
}

namespace ulvas::tp2 {

class Environment;

// The lowering's own conversions, handed in by the lowering.
struct GameDataLowering {
  std::function<ir::Expr(const Expr&)> expr;
  std::function<ir::Text(const Expr&)> text;
  std::function<ir::Expr(const Expr&)> name;
};

// Lowers a command of this family: `exprs` one per value slot in the order
// of the shape (a text slot as a kString expression, an absent slot as a
// kNotSupported one), `texts` the strings of an s* slot, `target` the
// first name slot, `flag` a [+] written, `pairs` the options (word, its
// text or empty). The statement stays kNotSupported for commands outside
// the family.
void lower_game_data(const Command& c, ir::Statement& out, const GameDataLowering& lowering);
// SNPRINT and OUTER_SNPRINT: `exprs` the length, `target`, `texts` the text.
void lower_game_data(const Assign& a, ir::Statement& out, const GameDataLowering& lowering);

// The offsets of an offset-array layout a mod names (CRE_V10_ITEMS ...)
// as the seven numbers of GET_OFFSET_ARRAY; false for an unknown name.
bool game_offset_layout(std::string_view name, std::vector<ir::Expr>& out);

namespace ir {

class Interpreter;

// The table of the file being patched when its family is one of
// `families` ("CRE" ...: every version of each); otherwise an error of
// `what` naming the types it takes.
const FileType& patched_type(const Statement& s, std::string_view what, std::string_view bytes,
                             std::initializer_list<std::string_view> families);
// An error of `what` for a file whose version lacks what it needs: names
// the file (the copy's SOURCE_FILE) and its version ("... is a CRE V2.2
// file, which has no known spells").
[[noreturn]] void layout_lacks(const Statement& s, std::string_view what, const Environment& env,
                               const FileType& type, std::string_view lack);
// The list of that name of the type, or that error.
int needed_list(const Statement& s, std::string_view what, const Environment& env,
                const FileType& type, std::string_view list);

class GameData {
 public:
  // Runs a call of a function this system provides when the mod has not
  // defined one of that name; false when it is not one of them.
  static bool call(Interpreter& in, const Statement& s);
  // Runs a patch of this family; false for any other statement.
  static bool patch(Interpreter& in, const Statement& s);

 private:
  class StructuredPatch;
};

}  // namespace ir
}  // namespace ulvas::tp2
