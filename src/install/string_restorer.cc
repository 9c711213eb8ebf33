#include "install/string_restorer.h"

#include <memory>
#include <utility>

namespace ulvas {
namespace {

bool holds(const StringTable& table, int32_t reference) {
  return reference >= 0 && static_cast<size_t>(reference) < table.size();
}

}  // namespace

StringRestorer game_string_restorer(GameContext& game, std::function<void()> save) {
  auto put_back_any = std::make_shared<bool>(false);
  StringRestorer strings;
  strings.put_back = [&game, put_back_any](const ReplacedString& old) {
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
    if (!changed) return;
    ++game.string_changes;
    *put_back_any = true;
  };
  strings.save = [&game, put_back_any, save = std::move(save)] {
    // A text put back is found by its text again, as in a table just
    // loaded: the component installed next may look it up.
    if (*put_back_any) rebuild_text_index(game);
    save();
  };
  return strings;
}

}  // namespace ulvas
