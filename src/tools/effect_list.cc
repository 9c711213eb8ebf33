/*
 * Turns the effects of one resource into text, one line per effect, worded by its opcode.
 * list_effects fetches the resource, writes the heading, and then parses. That order decides what
 * a failure leaves behind: nothing after a failed fetch, just the heading after a failed parse.
 */
#include "tools/effect_list.h"

#include "base/case.h"
#include "base/format.h"
#include "base/util.h"
#include "game/eff_table.h"

namespace ulvas {
namespace {

constexpr int32_t kDisplayString = 139;
constexpr int32_t kImmunityToEffect = 101;

void write_out(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace

std::string effect_lines(const std::vector<EffectRecord>& effects, const StringTable& male) {
  std::string text;
  for (const EffectRecord& effect : effects) {
    const std::string name = effect_name(effect.opcode);
    if (effect.opcode == kDisplayString) {
      text +=
          format("\t%s %s #%d\n", name, display_form(male, effect.parameter1), effect.parameter1);
    } else if (effect.opcode == kImmunityToEffect) {
      // Parameter 2 is itself an opcode here: 139 gives "Display string", and 320, which has no
      // name, gives "Unknown (140)" in hex.
      text += format("\t%s (%s)\n", name, effect_name(effect.parameter2));
    } else {
      text += format("\t%s\n", name);
    }
  }
  return text;
}

void list_effects(GameContext& context, std::FILE* out, std::string_view entry) {
  const auto [name, extension] = split_extension(latin1_upper(entry));
  FetchedResource resource = fetch_resource(context, true, name, extension);
  write_out(out, format("[%s] has effects:\n", entry));
  // The extension was upper-cased above, so "UlvWard.Eff" takes this branch too.
  const std::vector<EffectRecord> effects = extension == "EFF"
                                                ? parse_effect_file(resource.bytes)
                                                : parse_item_or_spell_effects(resource.bytes);
  write_out(out, effect_lines(effects, context.male_table));
}

}  // namespace ulvas
