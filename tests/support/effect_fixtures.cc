#include "support/effect_fixtures.h"

#include "base/fields.h"

namespace ulvas::testing {

std::string item_or_spell_image(std::string_view signature, const std::vector<EffectSpec>& effects,
                                int32_t name_ref) {
  std::string out(114, '\0');
  out.replace(0, 8, fit_to_length(signature, 8));
  out.replace(0x08, 4, encode_i32(name_ref));  // unidentified name
  out.replace(0x0C, 4, encode_i32(name_ref));  // identified name
  out.replace(0x64, 4, encode_i32(114));       // ability headers (none)
  out.replace(0x6A, 4, encode_i32(114));       // effect blocks
  out.replace(0x70, 2, encode_u16(static_cast<int64_t>(effects.size())));
  for (const EffectSpec& effect : effects) {
    std::string block(48, '\0');
    block.replace(0, 2, encode_u16(effect.opcode));
    block[2] = static_cast<char>(effect.target);
    block.replace(4, 4, encode_i32(effect.parameter1));
    block.replace(8, 4, encode_i32(effect.parameter2));
    block[12] = 1;  // timing: permanent
    out += block;
  }
  return out;
}

std::string effect_file_image(const EffectSpec& effect) {
  std::string out(272, '\0');
  out.replace(0, 8, "EFF V2.0");
  out.replace(8, 8, "EFF V2.0");
  out.replace(16, 4, encode_i32(effect.opcode));
  out.replace(20, 4, encode_i32(effect.target));
  out.replace(28, 4, encode_i32(effect.parameter1));
  out.replace(32, 4, encode_i32(effect.parameter2));
  return out;
}

EffectFixtures sample_effect_resources(int32_t first_string) {
  EffectFixtures f;
  auto add = [&](std::string text, std::string sound) {
    StringEntry e;
    e.flags = sound.empty() ? 1 : 3;
    e.sound = std::move(sound);
    e.text = std::move(text);
    f.strings.push_back(std::move(e));
    return first_string + static_cast<int32_t>(f.strings.size()) - 1;
  };
  const int32_t ring = add("Ring of Ulvas", "");
  const int32_t glow = add("The ring glows with a cold light.", "ULVGLOW");
  const int32_t curse = add("Curse of the Hermit", "");
  const int32_t stone = add("Grey Stone", "");

  // Display string (with a sound), immunity to an effect named in the
  // table, and an ordinary effect.
  f.resources.push_back(
      {"ULVRING", "ITM",
       item_or_spell_image("ITM V1  ", {{139, glow, 0}, {101, 0, 128}, {0, 2, 0}}, ring)});
  // An opcode beyond the table, a placeholder entry of the table, and an
  // immunity to an opcode beyond the table.
  f.resources.push_back(
      {"ULVCURSE", "SPL",
       item_or_spell_image("SPL V1  ", {{400, 0, 0}, {61, 0, 0}, {101, 0, 1000}}, curse)});
  // A stand-alone effect displaying a string that the table does not hold.
  f.resources.push_back({"ULVWARD", "EFF", effect_file_image({139, 999999, 0, 2})});
  // An item without effects.
  f.resources.push_back({"ULVSTONE", "ITM", item_or_spell_image("ITM V1  ", {}, stone)});
  return f;
}

}  // namespace ulvas::testing
