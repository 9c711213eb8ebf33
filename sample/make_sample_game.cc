// make_sample_game DIR: writes the bundled sample game into DIR (made when
// missing): CHITIN.KEY over one plain and one compressed archive,
// DIALOG.TLK and DIALOGF.TLK with female variants of some texts, 2DA
// tables, a compiled script, an item, a spell, a tileset, three dialogues
// and one override file; and in a third archive the IDS tables of game
// scripts with a script compiled from BAF in the layout they describe.
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "baf/baf_compile.h"
#include "baf/baf_test_support.h"
#include "base/arch.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/util.h"
#include "support/dialogue_fixtures.h"
#include "support/effect_fixtures.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using testing::ArchiveKind;
using testing::GameBuilder;

// A resource of the sample game: name, extension, bytes.
struct SampleResource {
  std::string name;
  std::string extension;
  std::string bytes;
};

// Lines of a game table end in CR LF.
// A creature of the CRE V1.0 layout carrying nothing: empty lists of
// spells, items and effects, every item slot empty.
std::string sample_creature() {
  std::string out(0x2d4, '\0');
  out.replace(0, 8, "CRE V1.0");
  const int32_t end = 0x2d4;
  for (int32_t list : {0x2a0, 0x2a8, 0x2b0, 0x2b8}) out.replace(list, 4, encode_i32(end));
  std::string slots(0x50, '\xff');
  slots.replace(0x4c, 4, std::string(4, '\0'));  // the first weapon, its first ability
  out += slots;
  out.replace(0x2bc, 4, encode_i32(end + 0x50));  // items
  out.replace(0x2c4, 4, encode_i32(end + 0x50));  // effects
  return out;
}

// An area of the ARE V1.0 layout with nothing in it but its song and
// rest-encounter blocks; the empty lists point at the end.
std::string sample_area() {
  std::string out(0x11c, '\0');
  out.replace(0, 8, "AREAV1.0");
  out.replace(0xbc, 4, encode_i32(0x11c));          // songs
  out.replace(0xc0, 4, encode_i32(0x11c + 0x90));   // rest encounters
  out += std::string(0x90 + 0xe4, '\0');
  const int32_t end = static_cast<int32_t>(out.size());
  for (int32_t list : {0x54, 0x5c, 0x60, 0x68, 0x70, 0x78, 0x7c, 0x84, 0x88, 0xa0, 0xa8, 0xb0, 0xb8, 0xc4, 0xcc}) {
    out.replace(list, 4, encode_i32(end));
  }
  return out;
}

std::string table_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// An ITM V1 or SPL V1 file: the 114-byte header with the names and the
// effect table offset, then the given effect blocks (opcode, parameter 1,
// parameter 2), 48 bytes each.
std::string item_or_spell(std::string_view signature, int32_t name_ref,
                          const std::vector<std::array<int32_t, 3>>& effects) {
  std::string out(114, '\0');
  out.replace(0, 8, signature);
  out.replace(0x08, 4, encode_i32(name_ref));  // unidentified name
  out.replace(0x0C, 4, encode_i32(name_ref));  // identified name
  out.replace(0x64, 4, encode_i32(114));       // ability headers (none)
  out.replace(0x6A, 4, encode_i32(114));       // effect blocks
  out.replace(0x70, 2, encode_u16(static_cast<int64_t>(effects.size())));
  for (const auto& [opcode, parameter1, parameter2] : effects) {
    std::string block(48, '\0');
    block.replace(0, 2, encode_u16(opcode));
    block[2] = 1;  // target: self
    block.replace(4, 4, encode_i32(parameter1));
    block.replace(8, 4, encode_i32(parameter2));
    out += block;
  }
  return out;
}

// The compiled form of: IF True() THEN RESPONSE #100 NoAction() END.
std::string sample_script() {
  return "SC\n"
         "CR\n"
         "CO\n"
         "TR\n"
         "16384 0 0 0 0 \"\" \"\" OB\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
         "TR\n"
         "CO\n"
         "RS\n"
         "RE\n"
         "100AC\n"
         "1OB\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
         "OB\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
         "OB\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
         "0 0 0 0 0 \"\" \"\" AC\n"
         "RE\n"
         "RS\n"
         "CR\n"
         "SC\n";
}

// The hook for the sample dialogues: every (name, DLG bytes) returned here
// goes into the plain archive, and the strings they refer to are appended to
// both tables first.
std::vector<SampleResource> add_sample_dialogues(GameBuilder& game) {
  testing::DialogueFixtures fixtures = testing::sample_dialogues(game.string_count());
  for (size_t i = 0; i < fixtures.male_strings.size(); ++i) {
    game.add_string_entry(fixtures.male_strings[i], fixtures.female_strings[i]);
  }
  std::vector<SampleResource> dialogues;
  for (testing::DialogueFixture& fixture : fixtures.dialogues) {
    dialogues.push_back(SampleResource{fixture.dialogue.name, "DLG", std::move(fixture.bytes)});
  }
  return dialogues;
}

void build_sample_game(const std::string& dir) {
  GameBuilder game(dir);
  const int plain = game.add_archive("data\\Default.bif", ArchiveKind::kPlain);
  const int packed = game.add_archive("data\\Items.bif", ArchiveKind::kCompressed);
  game.set_chunk_size(4096);

  game.add_string("<NO TEXT>");
  const int32_t sword = game.add_string("Ulvas Blade");
  const int32_t bolt = game.add_string("Spark Bolt");
  game.add_string("Greetings, traveller.", "", "Greetings, traveller.");
  game.add_string("Well met, sir.", "ULVHI", "Well met, madam.", "ULVHIF");
  game.add_string("You look strong, brother.", "", "You look strong, sister.");
  game.add_string("Farewell.", "ULVBYE");

  for (SampleResource& dialogue : add_sample_dialogues(game)) {
    game.add_resource(dialogue.name, dialogue.extension, std::move(dialogue.bytes), plain);
  }

  game.add_resource("KITLIST", "2DA",
                    table_text({"2DA V1.0", "*", "          ROWNAME LOWER MIXED HELP KIT CLASS",
                                "0         RESERVE  *     *     *    *   *",
                                "1         BERSERKER 1 2 3 0x00004000 2"}),
                    plain);
  game.add_resource("SONGLIST", "2DA",
                    table_text({"2DA V1.0", "0", "          RESOURCE", "0  NO_MUSIC ****",
                                "1  ULVTHEME ULVTHEME"}),
                    plain);
  game.add_resource("ULVPRICE", "2DA",
                    table_text({"2DA V1.0", "0", "        PRICE", "SWORD   100", "BOLT    50"}),
                    plain);
  game.add_resource("ULVGUARD", "BCS", sample_script(), plain);

  // The tables a new kit extends.
  game.add_resource("WEAPPROF", "2DA",
                    table_text({"2DA V1.0", "0", "            ID  NAME_REF  BERSERKER",
                                "LARGE_SWORD 89  8668      2", "SMALL_SWORD 90  8734      2",
                                "BOW         91  8733      1", "SPEAR       92  8732      2"}),
                    plain);
  game.add_resource("25STWEAP", "2DA",
                    table_text({"2DA V1.0", "*", "             BERSERKER", "LARGE_SWORD  2",
                                "SMALL_SWORD  2", "BOW          1", "SPEAR        2"}),
                    plain);
  game.add_resource("CLASWEAP", "2DA",
                    table_text({"2DA V1.0", "0", "            DAGGER QUARTERSTAFF",
                                "BERSERKER   1      1"}),
                    plain);
  for (const char* table : {"ABCLASRQ", "ABCLSMOD", "ABDCDSRQ", "ABDCSCRQ"}) {
    game.add_resource(table, "2DA",
                      table_text({"2DA V1.0", "0",
                                  "            MIN_STR MIN_DEX MIN_CON MIN_INT MIN_WIS MIN_CHR",
                                  "BERSERKER   0 0 0 0 0 0"}),
                      plain);
  }
  game.add_resource("ALIGNMNT", "2DA",
                    table_text({"2DA V1.0", "0", "            LG NG CG LN NN CN LE NE CE",
                                "BERSERKER   1 1 1 1 1 1 1 1 1"}),
                    plain);
  game.add_resource("DUALCLAS", "2DA",
                    table_text({"2DA V1.0", "0", "            FIGHTER CLERIC MAGE THIEF DRUID RANGER",
                                "BERSERKER   0 1 1 1 1 0"}),
                    plain);
  game.add_resource("LUABBR", "2DA",
                    table_text({"2DA V1.0", "*", "            ABBREV", "BERSERKER   Ber"}), plain);

  game.add_resource("ULVSWORD", "ITM", item_or_spell("ITM V1  ", sword, {{0, 2, 0}, {54, 1, 0}}),
                    packed);
  game.add_resource("ULVBOLT", "SPL", item_or_spell("SPL V1  ", bolt, {{12, 6, 0}}), packed);
  // Items, spells and effect files whose effect listing shows every kind of
  // line; their strings follow the others.
  testing::EffectFixtures effects = testing::sample_effect_resources(game.string_count());
  for (const StringEntry& entry : effects.strings) game.add_string_entry(entry, entry);
  for (testing::EffectResource& resource : effects.resources) {
    game.add_resource(resource.name, resource.extension, std::move(resource.bytes), packed);
  }
  std::string tiles(2 * 5120, '\0');
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<char>(i % 251);
  game.add_tileset("ULVTILE", 2, 5120, tiles, packed);

  // Game scripts: the IDS tables that name their triggers, actions and
  // symbols, and a script of the bell ringer compiled with them.
  const int scripts = game.add_archive("data\\Scripts.bif", ArchiveKind::kPlain);
  for (const auto& [name, text] : testing::script_ids_files()) {
    game.add_resource(name, "IDS", text, scripts);
  }
  ScriptTables tables = testing::script_test_tables();
  game.add_resource("ULVBELL", "BCS",
                    baf_to_bcs("ulvbell.baf",
                               "IF\n"
                               "  See([PC])\n"
                               "  !Global(\"UlvBellRung\",\"GLOBAL\",1)\n"
                               "THEN\n"
                               "  RESPONSE #100\n"
                               "    SetGlobal(\"UlvBellRung\",\"GLOBAL\",1)\n"
                               "    DisplayString(Myself,3)\n"
                               "END\n",
                               tables),
                    scripts);

  // The override copy wins over the archive's one when searched.
  // A creature and an area for the mods that edit them record by record.
  game.add_override("ULVWATCH.CRE", sample_creature());
  game.add_override("ULVYARD.ARE", sample_area());
  game.add_override("ULVPRICE.2DA",
                    table_text({"2DA V1.0", "0", "        PRICE", "SWORD   120", "BOLT    60"}));
  game.write();
}

}  // namespace
}  // namespace ulvas

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "make_sample_game");
    return 2;
  }
  try {
    if (!ulvas::directory_exists(argv[1])) ulvas::make_directory(argv[1], 0777);
    ulvas::build_sample_game(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_game: %s\n", ulvas::failure_text_of(error).c_str());
    return 1;
  }
  std::printf("sample game written to [%s]\n", argv[1]);
  return 0;
}
