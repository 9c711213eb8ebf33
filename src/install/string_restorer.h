// Putting back the string-table entries that a component's STRING_SET
// replaced, when its record is replayed: a removal, the rollback of a
// failed installation, and the recovery of interrupted work all restore the
// tables through this one restorer.
#pragma once

#include <functional>

#include "game/load.h"
#include "install/tp_record.h"

namespace ulvas {

// How a replay puts the entries back into the tables of `game`: each entry
// goes where the tables still have it (one beyond a table's end was
// appended by the component itself and is gone: there is nothing to put
// back), a female table getting the entry's female value, or an empty entry
// when it had none; then, when any went back, the text index is brought up
// to date, so that it answers as one built afresh; then `save` makes the
// changes durable. `game` outlives the restorer.
StringRestorer game_string_restorer(GameContext& game, std::function<void()> save);

}  // namespace ulvas
