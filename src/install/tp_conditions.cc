/*
 * Decides the condition of an ACTION_IF by walking its tree: AND, OR and NOT combine the answers
 * for their operands, and the leaves look at files or game resources.
 */
#include "install/tp_conditions.h"

#include "base/failure.h"
#include "base/pattern.h"
#include "base/util.h"
#include "game/load.h"

namespace ulvas {

bool evaluate_condition(GameContext& game, const ActionCondition& condition) {
  using C = ActionCondition;
  if (condition.is<C::And>()) {
    const C::And& c = condition.as<C::And>();
    return evaluate_condition(game, *c.left) && evaluate_condition(game, *c.right);
  }
  if (condition.is<C::Or>()) {
    const C::Or& c = condition.as<C::Or>();
    return evaluate_condition(game, *c.left) || evaluate_condition(game, *c.right);
  }
  if (condition.is<C::Not>()) return !evaluate_condition(game, *condition.as<C::Not>().operand);
  if (condition.is<C::FileExists>()) {
    return size_of_file(game.file_system(), condition.as<C::FileExists>().file) > 0;
  }
  if (condition.is<C::FileExistsInGame>()) {
    auto [name, extension] = split_extension(condition.as<C::FileExistsInGame>().file);
    try {
      // The fetched data is dropped; only a Failure means the resource is absent, and other
      // exceptions pass through.
      fetch_resource(game, true, name, extension);
      return true;
    } catch (const Failure&) {
      return false;
    }
  }
  if (condition.is<C::FileSize>()) {
    const C::FileSize& c = condition.as<C::FileSize>();
    return size_of_file(game.file_system(), c.file) == c.size;
  }
  // The last kind is taken without a test, so a new kind needs its branch above.
  const C::FileContains& c = condition.as<C::FileContains>();
  std::string contents = read_whole_file(game.file_system(), c.file);
  return Pattern(c.regexp, PatternMode::kCaseInsensitive).search(contents);
}

}  // namespace ulvas
