#include "install/string_restorer.h"

#include <utility>

namespace ulvas {
namespace {

bool holds(const StringTable& table, int32_t reference) {
  return reference >= 0 && static_cast<size_t>(reference) < table.size();
}

}  // namespace

StringRestorer game_string_restorer(GameContext& game, std::function<void()> save) {
  StringRestorer strings;
  strings.put_back = [&game](const ReplacedString& old) {
    const size_t at = static_cast<size_t>(old.reference);
    bool changed = false;
    if (holds(game.male_table, old.reference)) {
      game.male_table.set(at, old.male);
      game.male_modified = changed = true;
    }
    if (game.female_table && holds(*game.female_table, old.reference)) {
      game.female_table->set(at, old.female.value_or(StringEntry{}));
      game.female_modified = changed = true;
    }
    if (changed) ++game.string_changes;
  };
  strings.save = std::move(save);
  return strings;
}

}  // namespace ulvas
