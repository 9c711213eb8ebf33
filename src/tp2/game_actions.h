// The actions of the newer TP2 language on the game's tables, its string
// table and its installed components: UNINSTALL, COPY_KIT, ADD_SCHOOL,
// ADD_SECTYPE, APPEND_COL with a column count, ALTER_TLK, ALTER_TLK_RANGE
// and ALTER_TLK_LIST. Each is lowered to a kGameAction statement (its
// `command` the row of the command table) and run through the host, whose
// writes go through the component's transaction.
//
// The slots of each statement:
//   UNINSTALL        texts[0] the TP2 file, texts[1] the component number
//   COPY_KIT         texts[0] the kit copied, texts[1] the new kit, then
//                    (table, row) pairs in turn
//   ADD_SCHOOL, ADD_SECTYPE  texts[0] the name (the variable set to the
//                    number), texts[1] the text
//   APPEND_COL       texts[0] the table, texts[1] the values, exprs[0] the
//                    column count; conditions
//   ALTER_TLK        bodies[0] the patches
//   ALTER_TLK_RANGE  exprs[0] first, exprs[1] last; bodies[0]
//   ALTER_TLK_LIST   texts: string numbers or arrays of them; bodies[0]
#pragma once

#include <functional>

#include "tp2/game_data.h"
#include "tp2/ir.h"
#include "tp2/tree.h"

namespace ulvas::tp2 {

// Lowers `c` when it is one of these actions in a form run here; false
// (and `out` untouched) otherwise.
bool lower_game_action(const Command& c, ir::Statement& out, const GameDataLowering& lowering,
                       const std::function<ir::Block(const Block&, bool)>& block);

namespace ir {

class Interpreter;

class GameActions {
 public:
  static void run(Interpreter& in, const Statement& s);
};

}  // namespace ir
}  // namespace ulvas::tp2
