// The conditions of ACTION_IF. AND and OR evaluate their right side only
// when the left side leaves the result open.
#pragma once

#include "script/tp2_tree.h"

namespace ulvas {

struct GameContext;

// FILE_EXISTS and FILE_SIZE look at the file's metadata (a missing file has
// size 0); FILE_EXISTS_IN_GAME is false whenever the resource lookup fails;
// FILE_CONTAINS reads the file (a file that cannot be read fails) and
// searches it for the expression without regard to letter case.
bool evaluate_condition(GameContext& game, const ActionCondition& condition);

}  // namespace ulvas
