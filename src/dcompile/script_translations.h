// The translations of a run as a game script's compiler sees them: each @N
// of a BAF file resolved against the current translation table, the way D
// texts are (an existing equal string reused, a new text reserved among the
// run's new strings).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "baf/baf_compile.h"
#include "dcompile/translation.h"
#include "game/load.h"

namespace ulvas {

class TranslatedScriptTexts : public ScriptTranslations {
 public:
  TranslatedScriptTexts(Translations& translations, GameContext& game)
      : translations_(translations), game_(game) {}

  // The string number of @N (resolve_to_number), or nothing when the
  // current table has no @N.
  std::optional<int32_t> string_number(int32_t number) override;
  // The male text @N stands for: a literal's text, or the text of the
  // existing string it names. Nothing when the current table has no @N.
  std::optional<std::string> text(int32_t number) override;

 private:
  Translations& translations_;
  GameContext& game_;
};

}  // namespace ulvas
