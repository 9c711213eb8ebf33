#include "dcompile/script_translations.h"

#include <variant>

#include "base/failure.h"
#include "base/format.h"

namespace ulvas {

std::optional<int32_t> TranslatedScriptTexts::string_number(int32_t number) {
  if (!translations_.current().find(number)) return std::nullopt;
  return resolve_to_number(translations_, game_, TransRef(number));
}

std::optional<std::string> TranslatedScriptTexts::text(int32_t number) {
  const TranslationTable& table = translations_.current();
  const Lse* definition = table.find(number);
  if (!definition) return std::nullopt;
  // A definition may name another translation. A chain that breaks off, or
  // is longer than the table and so goes round, is left to the resolution,
  // whose failure names it.
  for (size_t steps = 0; const auto* ref = std::get_if<TransRef>(definition); ++steps) {
    definition = steps < table.size() ? table.find(*ref) : nullptr;
    if (!definition) {
      resolve_to_number(translations_, game_, TransRef(number));
      fail(format("cannot resolve @%d", number));
    }
  }
  if (const auto* literal = std::get_if<Literal>(definition)) return (*literal)->text;
  int32_t index = std::get<StringRef>(*definition).index;
  if (index < 0 || static_cast<size_t>(index) >= game_.male_table.size()) {
    fail(format("@%d is string #%d, which the game's DIALOG.TLK does not have", number, index));
  }
  return std::string(game_.male_table[static_cast<size_t>(index)].text);
}

}  // namespace ulvas
