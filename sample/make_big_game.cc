// make_big_game DIR [SEED]: writes a game at the scale of a real one into
// DIR (made when missing), the same bytes for the same seed (default 1):
//   - CHITIN.KEY over about 40,000 resources in 60 archives, 12 of them
//     compressed (BIFC), grouped by kind as the games group them;
//   - DIALOG.TLK with 100,000 entries and DIALOGF.TLK with their female
//     variants;
//   - 2,000 dialogues (NPC0000 to NPC1999) of 10 to 200 states;
//   - a few loose files in override/;
//   - DIR/mod: a mod (BIGMOD.TP2 and bigmod/) with a D file of about 3.8 MB,
//     its TRA file, and components that compile it and copy, patch and
//     append across 500 game files; copy it into a game directory to install;
//   - DIR/bench-info: what the benchmark script needs to know about the
//     game (archives and their kinds, the dialogue names, the sizes).
// Everything is written through the project's own image writers.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/arch.h"
#include "base/failure.h"
#include "base/fields.h"
#include "base/format.h"
#include "dialogue/dlg.h"
#include "game/tlk.h"
#include "support/game_builder.h"

namespace ulvas {
namespace {

using testing::BiffImageFile;
using testing::BiffImageTileset;
using testing::KeyImageBiff;
using testing::KeyImageResource;

constexpr int kStrings = 100000;
constexpr int kDialogues = 2000;
// The game dialogues that the mod's D file works on.
constexpr int kTouchedDialogues = 600;
constexpr size_t kDFileBytes = (38u << 20) / 10;
constexpr size_t kChunkSize = 8192;

// A small deterministic generator (splitmix64), so that the output depends
// on the seed alone and not on the standard library's distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1 (n > 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // A number from lo to hi, both included.
  int range(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1)));
  }
  bool percent(int p) { return below(100) < static_cast<uint32_t>(p); }
  // A number from 0 to 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t state_;
};

// Each part of the game draws from its own sequence, so that changing one
// part leaves the others as they were.
Random part_random(uint64_t seed, uint64_t part) { return Random(seed * 1000003u + part * 7919u); }

const char* const kWords[] = {
    "the",      "sword",   "of",       "a",        "dragon",   "gold",     "you",       "must",
    "go",       "north",   "and",      "find",     "my",       "brother",  "in",        "Athkatla",
    "quickly",  "before",  "night",    "beware",   "wizard",   "who",      "waits",     "there",
    "I",        "have",    "no",       "time",     "for",      "games",    "sir",       "lord",
    "is",       "it",      "true",     "that",     "your",     "temple",   "was",       "burned",
    "by",       "thieves", "we",       "will",     "need",     "more",     "coin",      "than",
    "this",     "road",    "leads",    "to",       "city",     "gate",     "guards",    "are",
    "watching", "every",   "step",     "what",     "do",       "want",     "from",      "me",
    "stranger", "speak",   "plainly",  "or",       "leave",    "tavern",   "ale",       "cold",
    "warm",     "fire",    "old",      "friend",   "remember", "when",     "fought",    "together",
    "against",  "giants",  "hills",    "long",     "ago",      "now",      "men",       "fear",
    "shadow",   "thief",   "guild",    "asks",     "price",    "pay",      "with",      "blood",
    "magic",    "scroll",  "ancient",  "ruins",    "beneath",  "sea",      "ship",      "sails",
    "dawn",     "captain", "crew",     "storm",    "island",   "treasure", "map",       "lost",
    "forest",   "elves",   "sing",     "songs",    "moon",     "rises",    "over",      "river",
    "bridge",   "toll",    "one",      "silver",   "piece",    "honest",   "merchant",  "lies",
    "not",      "today",   "tomorrow", "perhaps",  "if",       "gods",     "allow",     "pray",
    "help",     "us",      "all",      "farewell", "well",     "met",      "traveller", "sister",
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// Text of about `length` bytes made of words; never holds "~", "%" or a
// double quote, so that it can stand in any string delimiter of D and TP2.
std::string words(Random& random, size_t length) {
  std::string out;
  out.reserve(length + 16);
  bool sentence_start = true;
  while (out.size() < length) {
    if (!out.empty()) out += ' ';
    std::string word = kWords[random.below(kWordCount)];
    if (sentence_start && word[0] >= 'a' && word[0] <= 'z')
      word[0] = static_cast<char>(word[0] - 32);
    out += word;
    sentence_start = false;
    if (random.percent(12)) {
      out += random.percent(70) ? "." : (random.percent(50) ? "?" : "!");
      sentence_start = true;
    } else if (random.percent(6)) {
      out += ',';
    }
  }
  if (!sentence_start) out += '.';
  return out;
}

// The female variant of a text: the words that name the listener's sex
// change; a text without them stays the same.
std::string female_variant(const std::string& text) {
  static const std::pair<std::string_view, std::string_view> kSwaps[] = {
      {"brother", "sister"}, {"sir", "madam"}, {"lord", "lady"}, {" men ", " women "}};
  std::string out = text;
  for (const auto& [from, to] : kSwaps) {
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

// Lengths skewed towards short texts, as in the games: most lines are a
// sentence or two, a few are long descriptions.
size_t text_length(Random& random) {
  double u = random.unit();
  return 8 + static_cast<size_t>(u * u * u * 300.0);
}

// ---- Binary contents ------------------------------------------------------

// Bytes that compress about as game images do: runs of palette indices.
std::string structured_bytes(Random& random, size_t size) {
  std::string out;
  out.reserve(size + 32);
  uint64_t bits = 0;
  int left = 0;
  while (out.size() < size) {
    if (left < 12) {
      bits = random.next();
      left = 64;
    }
    const char value = static_cast<char>(bits & 0x3f);
    const size_t run = 1 + ((bits >> 6) & 0x7);
    bits >>= 9;
    left -= 9;
    out.append(run, value);
  }
  out.resize(size);
  return out;
}

// Bytes that hardly compress, like sampled sound.
std::string noise_bytes(Random& random, size_t size) {
  std::string out(size, '\0');
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t v = random.next();
    for (int k = 0; k < 8; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  for (; i < size; ++i) out[i] = static_cast<char>(random.next());
  return out;
}

// A file beginning with its signature, the rest `body`.
std::string with_signature(std::string_view signature, std::string body) {
  body.replace(0, std::min(signature.size(), body.size()), signature);
  return body;
}

void put_i32_at(std::string& bytes, size_t offset, int64_t value) {
  bytes.replace(offset, 4, encode_i32(value));
}

// An ITM V1 or SPL V1 file: 114-byte header with names, description and
// price, then `effects` effect blocks of 48 bytes.
std::string item_or_spell(Random& random, std::string_view signature, int effects) {
  std::string out(114, '\0');
  out.replace(0, 8, signature);
  put_i32_at(out, 0x08, random.range(1, kStrings - 1));   // unidentified name
  put_i32_at(out, 0x0C, random.range(1, kStrings - 1));   // identified name
  put_i32_at(out, 0x50, random.range(1, kStrings - 1));   // unidentified description
  put_i32_at(out, 0x54, random.range(1, kStrings - 1));   // identified description
  out[0x1c] = static_cast<char>(random.below(30));        // type
  put_i32_at(out, 0x34, random.range(1, 20000));          // price
  out.replace(0x38, 2, encode_u16(random.range(1, 20)));  // stack size
  put_i32_at(out, 0x64, 114);                             // ability headers (none)
  put_i32_at(out, 0x6A, 114);                             // effect blocks
  out.replace(0x70, 2, encode_u16(effects));
  for (int i = 0; i < effects; ++i) {
    std::string block(48, '\0');
    block.replace(0, 2, encode_u16(random.below(300)));  // opcode
    block[2] = static_cast<char>(1 + random.below(2));   // target
    block.replace(4, 4, encode_i32(random.range(-10, 100)));
    block.replace(8, 4, encode_i32(random.below(10)));
    out += block;
  }
  return out;
}

// A CRE V1.0 file whose names and sound-set entries are string references.
std::string creature(Random& random) {
  std::string out =
      structured_bytes(random, static_cast<size_t>(random.range(0x2d4, 0x2d4 + 2400)));
  out.replace(0, 8, "CRE V1.0");
  put_i32_at(out, 0x08, random.range(1, kStrings - 1));
  put_i32_at(out, 0x0C, random.range(1, kStrings - 1));
  for (size_t at = 0xa4; at <= 0x1cc; at += 4) {
    put_i32_at(out, at, random.percent(60) ? random.range(1, kStrings - 1) : -1);
  }
  return out;
}

// The compiled script text of a few blocks: IF conditions THEN actions.
std::string script(Random& random, int blocks) {
  std::string out = "SC\n";
  for (int b = 0; b < blocks; ++b) {
    out += "CR\nCO\n";
    const int conditions = random.range(1, 3);
    for (int c = 0; c < conditions; ++c) {
      out += format("TR\n%d %d %d %d %d \"Quest%03d\" \"GLOBAL\" OB\n", 16384 + random.below(400),
                    random.below(2), random.below(5), 0, 0, random.below(1000));
      out += "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n";
    }
    out += "CO\nRS\nRE\n";
    out += format("100AC\n%dOB\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n", random.below(350));
    out += format("0 %d 0 0 0 \"BENCH_TIMER\" \"\" AC\nRE\nRS\nCR\n", random.below(100));
  }
  out += "SC\n";
  return out;
}

// A game table: a header line of columns, then rows; lines end in CR LF.
std::string table(Random& random, int rows, int columns) {
  std::string out = "2DA V1.0\r\n0\r\n        ";
  for (int c = 0; c < columns; ++c) out += format(" COL%d", c);
  out += "\r\n";
  for (int r = 0; r < rows; ++r) {
    out += format("ROW%-5d", r);
    for (int c = 0; c < columns; ++c) out += format(" %d", random.below(1000));
    out += "\r\n";
  }
  return out;
}

std::string ids_file(Random& random, int entries) {
  std::string out = "IDS V1.0\r\n";
  for (int i = 0; i < entries; ++i)
    out += format("%d %s_%d\r\n", i, kWords[random.below(kWordCount)], i);
  return out;
}

// ---- String table ---------------------------------------------------------

struct Strings {
  std::vector<StringEntry> male;
  std::vector<StringEntry> female;
};

Strings make_strings(uint64_t seed) {
  Random random = part_random(seed, 1);
  Strings s;
  s.male.reserve(kStrings);
  s.female.reserve(kStrings);
  auto add = [&](StringEntry male, StringEntry female) {
    s.male.push_back(std::move(male));
    s.female.push_back(std::move(female));
  };
  add(StringEntry{0, "", 0, 0, "<NO TEXT>"}, StringEntry{0, "", 0, 0, "<NO TEXT>"});
  while (static_cast<int>(s.male.size()) < kStrings) {
    if (s.male.size() > 100 && random.percent(3)) {
      // The games repeat short lines ("Farewell.") under many numbers.
      const size_t from = random.below(static_cast<uint32_t>(s.male.size()));
      add(s.male[from], s.female[from]);
      continue;
    }
    StringEntry male;
    male.text = words(random, text_length(random));
    male.flags = 1;
    if (random.percent(15)) {
      male.sound = format("VO%06d", random.below(1000000));
      male.flags = 3;
    }
    StringEntry female = male;
    female.text = female_variant(male.text);
    if (female.text != male.text && !male.sound.empty() && random.percent(50)) {
      female.sound = male.sound.substr(0, 7) + "F";
    }
    add(std::move(male), std::move(female));
  }
  return s;
}

// ---- Dialogues --------------------------------------------------------------

std::string dialogue_name(int i) { return format("NPC%04d", i); }

// The shapes of the game's dialogues, which the mod's D file relies on:
// the number of states and of transitions per state.
struct DialogueShape {
  std::vector<int> transitions;  // one entry per state
};

std::vector<DialogueShape> make_shapes(uint64_t seed) {
  Random random = part_random(seed, 2);
  std::vector<DialogueShape> shapes(kDialogues);
  for (DialogueShape& shape : shapes) {
    const double u = random.unit();
    const int states = 10 + static_cast<int>(u * u * 190.999);
    shape.transitions.resize(static_cast<size_t>(states));
    for (int& n : shape.transitions)
      n = random.percent(8) ? random.range(4, 8) : random.range(1, 3);
  }
  return shapes;
}

std::string condition_text(Random& random) {
  switch (random.below(6)) {
    case 0:
      return format("Global(\"Quest%03d\",\"GLOBAL\",%d)", random.below(1000), random.below(4));
    case 1:
      return format("!Global(\"Quest%03d\",\"GLOBAL\",%d)", random.below(1000), random.below(4));
    case 2:
      return format("PartyHasItem(\"ITEM%04d\")", random.below(8000));
    case 3:
      return format("CheckStatGT(LastTalkedToBy,%d,CHR)", random.range(8, 18));
    case 4:
      return format("NumTimesTalkedTo(%d)", random.below(3));
    default:
      return format("InParty(\"NPC%04d\")", random.below(kDialogues));
  }
}

std::string trigger_text(Random& random) {
  std::string out = condition_text(random);
  const int more = random.percent(40) ? random.range(1, 3) : 0;
  for (int i = 0; i < more; ++i)
    out += (random.percent(50) ? " " : "\r\n") + condition_text(random);
  return out;
}

std::string action_text(Random& random) {
  std::string out;
  const int n = random.range(1, 3);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += random.percent(50) ? " " : "\r\n";
    switch (random.below(5)) {
      case 0:
        out +=
            format("SetGlobal(\"Quest%03d\",\"GLOBAL\",%d)", random.below(1000), random.below(4));
        break;
      case 1:
        out += format("GiveItemCreate(\"ITEM%04d\",LastTalkedToBy,1,0,0)", random.below(8000));
        break;
      case 2:
        out += format("AddexperienceParty(%d)", 50 * random.range(1, 100));
        break;
      case 3:
        out += format("ActionOverride(\"NPC%04d\",EscapeArea())", random.below(kDialogues));
        break;
      default:
        out += format("TakePartyGold(%d)", random.range(1, 500));
        break;
    }
  }
  return out;
}

Lse random_ref(Random& random) { return StringRef{random.range(1, kStrings - 1)}; }

Dialogue make_dialogue(Random& random, int index, const std::vector<DialogueShape>& shapes) {
  const DialogueShape& shape = shapes[static_cast<size_t>(index)];
  const int states = static_cast<int>(shape.transitions.size());
  Dialogue d;
  d.name = dialogue_name(index);
  d.flags = random.percent(10) ? 1 : 0;
  // A few dialogues test their state triggers in another order than the
  // states stand in (non-trivial weights).
  const bool shuffled_weights = random.percent(5);
  int32_t weight = 0;
  for (int i = 0; i < states; ++i) {
    DialogueState state = new_state(random_ref(random), std::to_string(i), {});
    if (i == 0 || random.percent(12)) {
      state.trigger = trigger_text(random);
      state.weight = shuffled_weights ? random.range(0, states) : weight++;
    }
    for (int t = 0; t < shape.transitions[static_cast<size_t>(i)]; ++t) {
      Transition transition;
      if (random.percent(75)) transition.reply = random_ref(random);
      if (random.percent(3)) transition.journal = random_ref(random);
      if (random.percent(30)) transition.trigger = trigger_text(random);
      if (random.percent(30)) transition.action = action_text(random);
      if (random.percent(2)) transition.flags = 0x100;
      const uint32_t kind = random.below(10);
      if (kind < 6) {
        transition.target = Absolute{d.name, random.range(0, states - 1)};
      } else if (kind < 7) {
        const int other = random.below(kDialogues);
        const int other_states =
            static_cast<int>(shapes[static_cast<size_t>(other)].transitions.size());
        transition.target = Absolute{dialogue_name(other), random.range(0, other_states - 1)};
      } else {
        transition.target = Exit{};
      }
      state.transitions.push_back(std::move(transition));
    }
    d.states.push_back(std::move(state));
  }
  return d;
}

// ---- Archives and index -----------------------------------------------------

enum class Kind {
  kDlg,
  kItm,
  kSpl,
  kCre,
  kBcs,
  kAre,
  kWed,
  kTis,
  kWav,
  kBam,
  k2da,
  kIds,
  kSto,
  kPro,
  kVvc,
  kEff,
  kMos
};

struct ResourceKind {
  Kind kind;
  const char* extension;
  const char* name_format;
  int count;
};

// An archive group: `archives` archives named by `key_format`, of which the
// last `compressed` are BIFC; the kinds are dealt round-robin into them.
struct Group {
  const char* key_format;
  int archives;
  int compressed;
  std::vector<ResourceKind> kinds;
};

std::vector<Group> groups() {
  return {
      {"data\\Dialog%d.bif", 4, 1, {{Kind::kDlg, "DLG", "NPC%04d", kDialogues}}},
      {"data\\Items%d.bif",
       3,
       1,
       {{Kind::kItm, "ITM", "ITEM%04d", 8000}, {Kind::kSpl, "SPL", "SPWI%04d", 4000}}},
      {"data\\Creature%d.bif",
       5,
       1,
       {{Kind::kCre, "CRE", "CRE%05d", 5000}, {Kind::kBcs, "BCS", "SCR%05d", 5000}}},
      {"data\\Sound%02d.bif", 12, 2, {{Kind::kWav, "WAV", "SND%05d", 8000}}},
      {"data\\Area%02d.bif",
       28,
       5,
       {{Kind::kAre, "ARE", "AR%04d", 1500},
        {Kind::kWed, "WED", "AR%04d", 1500},
        {Kind::kTis, "TIS", "AR%04d", 300},
        {Kind::kMos, "MOS", "MOS%04d", 100}}},
      {"data\\Misc%d.bif",
       8,
       2,
       {{Kind::k2da, "2DA", "TAB%04d", 600},
        {Kind::kIds, "IDS", "IDS%04d", 100},
        {Kind::kBam, "BAM", "BAM%05d", 2600},
        {Kind::kSto, "STO", "STO%04d", 400},
        {Kind::kPro, "PRO", "PRO%04d", 300},
        {Kind::kVvc, "VVC", "VVC%04d", 300},
        {Kind::kEff, "EFF", "EFF%04d", 300}}},
  };
}

// What the generator records about the game for the benchmark script.
struct Info {
  std::string archives;           // "path kind extensions" per archive
  std::string dialogues;          // NAME.DLG per line
  int64_t dlg_bytes = 0;          // total size of the DLG resources
  int64_t touched_dlg_bytes = 0;  // of those the D file changes
  std::vector<int64_t> dlg_sizes;
};

class GameWriter {
 public:
  GameWriter(std::string dir, uint64_t seed, const std::vector<DialogueShape>& shapes)
      : dir_(std::move(dir)), seed_(seed), shapes_(shapes) {}

  void write_archives(Info& info) {
    int archive_index = 0;
    uint64_t part = 100;
    for (const Group& group : groups()) {
      // Each kind's resources, dealt round-robin over the group's archives.
      std::vector<std::vector<std::pair<const ResourceKind*, int>>> plan(
          static_cast<size_t>(group.archives));
      for (const ResourceKind& kind : group.kinds) {
        for (int i = 0; i < kind.count; ++i) {
          plan[static_cast<size_t>(i % group.archives)].push_back({&kind, i});
        }
      }
      for (int a = 0; a < group.archives; ++a) {
        const bool compressed = a >= group.archives - group.compressed;
        Random random = part_random(seed_, part++);
        std::vector<BiffImageFile> files;
        std::vector<BiffImageTileset> tilesets;
        std::set<std::string> extensions;
        for (const auto& [kind, i] : plan[static_cast<size_t>(a)]) {
          std::string name = format(kind->name_format, i);
          extensions.insert(kind->extension);
          const uint16_t code = static_cast<uint16_t>(testing::type_code_for(kind->extension));
          if (kind->kind == Kind::kTis) {
            const int tiles = random.range(8, 48);
            tilesets.push_back(
                BiffImageTileset{tiles, 5120, structured_bytes(random, 5120u * tiles)});
            resources_.push_back(KeyImageResource{
                std::move(name), code,
                testing::make_locator(archive_index, 0, static_cast<uint32_t>(tilesets.size()))});
            continue;
          }
          std::string bytes = contents(random, kind->kind, i, info);
          resources_.push_back(KeyImageResource{
              std::move(name), code,
              testing::make_locator(archive_index, static_cast<uint32_t>(files.size()))});
          files.push_back(BiffImageFile{std::move(bytes), code});
        }
        const std::string key_name = format(group.key_format, a);
        std::string image = testing::biff_image(files, tilesets);
        files.clear();
        tilesets.clear();
        if (compressed) image = testing::bifc_image(image, kChunkSize);
        std::string disk_path = key_name;
        for (char& c : disk_path) {
          if (c == '\\') c = '/';
        }
        testing::write_file_in(dir_, disk_path, image);
        biffs_.push_back(KeyImageBiff{key_name, static_cast<int32_t>(image.size()), 1});
        std::string types;
        for (const std::string& e : extensions) types += (types.empty() ? "" : ",") + e;
        info.archives +=
            format("%s %s %s\n", disk_path, compressed ? "compressed" : "plain", types);
        ++archive_index;
      }
    }
    testing::write_file_in(dir_, "CHITIN.KEY", testing::key_image(biffs_, resources_));
  }

 private:
  std::string contents(Random& random, Kind kind, int i, Info& info) {
    switch (kind) {
      case Kind::kDlg: {
        Dialogue d = make_dialogue(random, i, shapes_);
        std::string bytes = marshal_dialogue(d);
        info.dlg_bytes += static_cast<int64_t>(bytes.size());
        info.dlg_sizes.resize(kDialogues);
        info.dlg_sizes[static_cast<size_t>(i)] = static_cast<int64_t>(bytes.size());
        info.dialogues += d.name + ".DLG\n";
        return bytes;
      }
      case Kind::kItm:
        return item_or_spell(random, "ITM V1  ", random.range(0, 8));
      case Kind::kSpl:
        return item_or_spell(random, "SPL V1  ", random.range(1, 6));
      case Kind::kCre:
        return creature(random);
      case Kind::kBcs:
        return script(random, random.range(2, 24));
      case Kind::kAre:
        return with_signature("AREAV1.0", structured_bytes(random, random.range(4000, 30000)));
      case Kind::kWed:
        return with_signature("WED V1.3", structured_bytes(random, random.range(2000, 9000)));
      case Kind::kWav: {
        std::string bytes = noise_bytes(random, static_cast<size_t>(random.range(2000, 22000)));
        bytes.replace(0, 4, "RIFF");
        bytes.replace(8, 4, "WAVE");
        return bytes;
      }
      case Kind::kBam:
        return with_signature("BAM V1  ", structured_bytes(random, random.range(800, 11000)));
      case Kind::k2da:
        return table(random, random.range(3, 60), random.range(1, 8));
      case Kind::kIds:
        return ids_file(random, random.range(5, 200));
      case Kind::kSto:
        return with_signature("STORV1.0", structured_bytes(random, random.range(300, 2000)));
      case Kind::kPro:
        return with_signature("PRO V1.0", structured_bytes(random, 512));
      case Kind::kVvc:
        return with_signature("VVC V1.0", structured_bytes(random, 492));
      case Kind::kEff:
        return with_signature("EFF V2.0", structured_bytes(random, 272));
      case Kind::kMos:
        return with_signature("MOS V1  ", structured_bytes(random, random.range(20000, 90000)));
      case Kind::kTis:
        break;
    }
    fail("unexpected resource kind");
  }

  std::string dir_;
  uint64_t seed_;
  const std::vector<DialogueShape>& shapes_;
  std::vector<KeyImageBiff> biffs_;
  std::vector<KeyImageResource> resources_;
};

// ---- The mod --------------------------------------------------------------

// Builds the D file and its TRA file.
class DWriter {
 public:
  DWriter(uint64_t seed, const std::vector<DialogueShape>& shapes, const Strings& strings)
      : random_(part_random(seed, 3)), shapes_(shapes), strings_(strings) {
    // The game dialogues the mod works on, and how many states each has
    // gained so far (appended states carry symbolic labels).
    std::set<int> chosen;
    while (static_cast<int>(chosen.size()) < kTouchedDialogues)
      chosen.insert(random_.below(kDialogues));
    touched_.assign(chosen.begin(), chosen.end());
  }

  const std::vector<int>& touched() const { return touched_; }

  void write(std::string& d, std::string& tra) {
    d.reserve(kDFileBytes + (1 << 20));
    d += "// The dialogues of the bench mod: new characters, and what the game's\n"
         "// characters gain to speak with them.\n";
    int mod_dialogue = 0;
    while (d.size() < kDFileBytes) write_block(d, mod_dialogue++);
    tra.reserve(translations_.size() * 120);
    tra += "// The bench mod's texts\n";
    for (size_t i = 0; i < translations_.size(); ++i) {
      tra += format("@%d = %s\n", static_cast<int>(i + 1), translations_[i]);
    }
  }

 private:
  int game(int i) const { return touched_[static_cast<size_t>(i)]; }
  int random_touched() {
    return game(static_cast<int>(random_.below(static_cast<uint32_t>(touched_.size()))));
  }
  int states_of(int dialogue) const {
    return static_cast<int>(shapes_[static_cast<size_t>(dialogue)].transitions.size());
  }
  int random_state(int dialogue) { return random_.range(0, states_of(dialogue) - 1); }
  std::string new_label() { return format("bm%d", next_label_++); }

  // A text as a D file writes it: a translation (@N, new or used before),
  // a literal (with a sound or a female variant now and then), a string
  // number, or the exact text of an existing string, which the compiler
  // finds again instead of adding it. Lines of dialogue are short, and a mod
  // repeats many of them, so the string table stays within what the tool
  // reads back (16 MB) after the mod is installed.
  std::string text() {
    const uint32_t kind = random_.below(100);
    if (kind < 15) {
      const int32_t n = random_.range(1, kStrings - 1);
      const StringEntry& male = strings_.male[static_cast<size_t>(n)];
      const StringEntry& female = strings_.female[static_cast<size_t>(n)];
      std::string literal = "~" + male.text + "~";
      if (!male.sound.empty()) literal += " [" + male.sound + "]";
      literal += " ~" + female.text + "~";
      if (!female.sound.empty()) literal += " [" + female.sound + "]";
      return literal;
    }
    if (kind < 20) return format("#%d", random_.range(1, kStrings - 1));
    if (kind < 65 && !translations_.empty() && random_.percent(35)) {
      return format("@%d", random_.range(1, static_cast<int>(translations_.size())));
    }
    if (kind >= 65 && !literals_.empty() && random_.percent(15)) {
      return literals_[random_.below(static_cast<uint32_t>(literals_.size()))];
    }
    const double u = random_.unit();
    const std::string male = words(random_, 8 + static_cast<size_t>(u * u * 160.0));
    std::string literal = "~" + male + "~";
    if (random_.percent(10)) literal += format(" [BM%06d]", random_.below(1000000));
    const std::string female = female_variant(male);
    if (female != male) literal += " ~" + female + "~";
    if (kind < 65) {
      translations_.push_back(std::move(literal));
      return format("@%d", static_cast<int>(translations_.size()));
    }
    literals_.push_back(literal);
    return literal;
  }

  // One transition of a new state: a reply, maybe an action, and a target
  // among `labels` of `dialogue`, a game dialogue's state, or the end.
  std::string transition(const std::string& dialogue, const std::vector<std::string>& labels) {
    std::string out = "  IF ~";
    if (random_.percent(30)) out += trigger_text_d();
    out += "~ THEN";
    if (random_.percent(80)) out += " REPLY " + text();
    if (random_.percent(30)) out += " DO ~" + action_d() + "~";
    if (random_.percent(2)) out += " JOURNAL " + text();
    const uint32_t kind = random_.below(10);
    if (kind < 6 && !labels.empty()) {
      out += " GOTO " + labels[random_.below(static_cast<uint32_t>(labels.size()))];
    } else if (kind < 8) {
      const int other = random_touched();
      out += format(" EXTERN ~%s~ %d", dialogue_name(other), random_state(other));
    } else {
      out += " EXIT";
    }
    (void)dialogue;
    return out + "\n";
  }

  std::string trigger_text_d() {
    std::string t = trigger_text(random_);
    for (char& c : t) {
      if (c == '\r') c = ' ';
    }
    return t;
  }
  std::string action_d() {
    std::string t = action_text(random_);
    for (char& c : t) {
      if (c == '\r') c = ' ';
    }
    return t;
  }

  // A state with label `label`: one or more texts, one to four transitions.
  // A state that replaces another has one text: the states generated for
  // more texts would carry labels that the dialogue does not have.
  std::string state(const std::string& dialogue, const std::string& label,
                    const std::vector<std::string>& labels, bool triggered, bool one_text = false) {
    std::string out = "IF ";
    if (triggered && random_.percent(10)) out += format("WEIGHT #%d ", random_.below(20));
    out += "~";
    if (triggered) out += trigger_text_d();
    out += "~ THEN BEGIN " + label + "\n  SAY " + text();
    if (!one_text && random_.percent(8)) out += "\n    = " + text();
    out += "\n";
    const int n = random_.range(1, 4);
    for (int i = 0; i < n; ++i) out += transition(dialogue, labels);
    if (random_.percent(4)) {
      const int other = random_touched();
      out += format("  COPY_TRANS ~%s~ %d\n", dialogue_name(other), random_state(other));
    }
    return out + "END\n";
  }

  void write_block(std::string& d, int index) {
    const std::string name = format("BM%04d", index);
    // A new character.
    const int states = random_.range(20, 80);
    std::vector<std::string> labels;
    for (int i = 0; i < states; ++i) labels.push_back(new_label());
    d += format("\nBEGIN ~%s~%s\n", name, random_.percent(10) ? " 1" : "");
    for (int i = 0; i < states; ++i)
      d += state(name, labels[static_cast<size_t>(i)], labels, i < 2) + "\n";

    // Two of the game's characters gain states, and entries into them.
    for (int k = 0; k < 2; ++k) {
      const int target = random_touched();
      const std::string target_name = dialogue_name(target);
      std::vector<std::string> appended;
      const int n = random_.range(3, 8);
      for (int i = 0; i < n; ++i) appended.push_back(new_label());
      d += format("APPEND ~%s~\n", target_name);
      for (const std::string& label : appended) d += state(target_name, label, appended, false);
      if (random_.percent(20)) {
        // A short exchange with the new character, inside the body.
        d += format("CHAIN2 ~%s~ %s\n  %s\n  == %s\n  = %s\nEND ~%s~ %s\n", name, new_label_kept(),
                    text(), text(), text(), target_name, appended[0]);
      }
      d += "END\n\n";
      d += format("EXTEND_BOTTOM ~%s~ %d%s\n", target_name, random_state(target),
                  random_.percent(30) ? format(" %d", random_state(target)) : std::string());
      d += "  IF ~" + trigger_text_d() + "~ THEN REPLY " + text() + " GOTO " + appended[0] + "\n";
      d += "END\n\n";
      const int s = random_state(target);
      const int transitions =
          shapes_[static_cast<size_t>(target)].transitions[static_cast<size_t>(s)];
      d += format("EXTEND_TOP ~%s~ %d #%d\n  IF ~~ THEN REPLY %s EXTERN ~%s~ %s\nEND\n\n",
                  target_name, s, random_.range(0, transitions - 1), text(), name, labels[0]);
    }

    // A conversation among the game's characters.
    const int a = random_touched();
    const int b = random_touched();
    switch (random_.below(3)) {
      case 0: {
        const std::string entry = new_label();
        d += format("CHAIN3 ~%s~ %s\n  %s\n  = IF ~%s~ THEN %s\n  == ~%s~ %s\nEND ~%s~ %d\n",
                    dialogue_name(a), entry, text(), trigger_text_d(), text(), dialogue_name(b),
                    text(), dialogue_name(b), random_state(b));
        d += format("EXTEND_BOTTOM ~%s~ %d\n  IF ~~ THEN REPLY %s GOTO %s\nEND\n\n",
                    dialogue_name(a), random_state(a), text(), entry);
        break;
      }
      case 1:
        d += format(
            "INTERJECT ~%s~ %d ~BmInterject%d~\n  == ~%s~ %s\n  == ~%s~ IF ~%s~ THEN %s\nEND ~%s~ "
            "%d\n\n",
            dialogue_name(a), random_state(a), index, dialogue_name(b), text(), dialogue_name(a),
            trigger_text_d(), text(), dialogue_name(a), random_state(a));
        break;
      default:
        d += format("INTERJECT_COPY_TRANS ~%s~ %d ~BmCopy%d~\n  == ~%s~ %s\n  = %s\nEND\n\n",
                    dialogue_name(a), random_state(a), index, dialogue_name(b), text(), text());
        break;
    }

    // Small changes to states of the game.
    const int c = random_touched();
    const std::string c_name = dialogue_name(c);
    if (random_.percent(50))
      d += format("REPLACE_SAY ~%s~ %d %s\n", c_name, random_state(c), text());
    if (random_.percent(40)) {
      d += format("ADD_STATE_TRIGGER ~%s~ %d ~%s~ %d\n", c_name, random_state(c), trigger_text_d(),
                  random_state(c));
    }
    if (random_.percent(40))
      d += format("ADD_TRANS_TRIGGER ~%s~ %d ~%s~\n", c_name, random_state(c), trigger_text_d());
    if (random_.percent(20)) {
      d +=
          format("REPLACE_STATE_TRIGGER ~%s~ %d ~%s~\n", c_name, random_state(c), trigger_text_d());
    }
    if (random_.percent(20))
      d += format("SET_WEIGHT ~%s~ %d #%d\n", c_name, random_state(c), random_.below(10));
    if (random_.percent(10)) {
      d += format("REPLACE_TRIGGER_TEXT ~%s~ ~Quest0\\([0-9]\\)~ ~BmQuest\\1~\n", c_name);
    }
    if (random_.percent(10))
      d += format("REPLACE_ACTION_TEXT ~%s~ ~TakePartyGold~ ~DestroyGold~\n", c_name);
    if (random_.percent(10)) {
      const std::string s = std::to_string(random_state(c));
      d += format("REPLACE ~%s~\n%sEND\n", c_name, state(c_name, s, {s}, false, true));
    }
  }

  // A label for a chain entry that nothing else uses.
  std::string new_label_kept() { return new_label(); }

  Random random_;
  const std::vector<DialogueShape>& shapes_;
  const Strings& strings_;
  std::vector<int> touched_;
  std::vector<std::string> translations_;
  std::vector<std::string> literals_;
  int next_label_ = 0;
};

struct ModFiles {
  std::string tp2;
  std::string setup_tra;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes
};

// The TP2 file: component 0 compiles the D file; the others copy, patch and
// append across 500 game files and new files of the mod.
ModFiles make_tp2(uint64_t seed, const std::vector<std::string>& overridden) {
  Random random = part_random(seed, 4);
  ModFiles mod;
  std::vector<std::string> tra;
  auto text = [&]() {
    tra.push_back("~" + words(random, text_length(random)) + "~");
    return format("@%d", static_cast<int>(tra.size()));
  };
  std::string& t = mod.tp2;
  t += "// The bench mod: the dialogues of a large character mod, and items,\n"
       "// creatures, scripts and tables changed across the game.\n"
       "BACKUP ~bigmod/backup~\nAUTHOR ~bench@ulvas.invalid~\n"
       "LANGUAGE ~English~ ~english~ ~bigmod/english/setup.tra~\n\n";
  t += "BEGIN " + text() + "\nCOMPILE ~bigmod/bigmod.d~ USING ~bigmod/%s/bigmod.tra~\n\n";

  // 150 items, with the items the game has in override/ among them.
  t += "BEGIN " + text() + "\n";
  std::set<int> items;
  for (const std::string& name : overridden) {
    if (name.rfind("ITEM", 0) == 0) items.insert(std::stoi(name.substr(4, 4)));
  }
  while (items.size() < 150) items.insert(random.below(8000));
  for (int item : items) {
    t += format("COPY_EXISTING ~ITEM%04d.ITM~ ~override~\n  SAY NAME2 %s\n", item, text());
    if (random.percent(50)) t += "  SAY DESC ~" + words(random, text_length(random)) + "~\n";
    t += format("  WRITE_LONG ~0x34~ ~%d~\n  WRITE_SHORT ~0x38~ ~%d~\n", random.range(1, 9000),
                random.range(1, 20));
    if (random.percent(30)) t += "  INSERT_BYTES ~114~ ~48~\n  DELETE_BYTES ~114~ ~48~\n";
    t += "  IF ~ITM V1~\n";
  }
  // 50 spells, by pattern: SPWI0000 to SPWI0049.
  t += "COPY_EXISTING_REGEXP ~SPWI00[0-4][0-9]\\.SPL~ ~override~\n  WRITE_BYTE ~0x1c~ ~3~\n"
       "  WRITE_ASCII ~0x3a~ ~BMICON~\n\n";

  // 100 creatures get new greetings.
  t += "BEGIN " + text() + "\n";
  std::set<int> creatures;
  while (creatures.size() < 100) creatures.insert(random.below(5000));
  for (int c : creatures) {
    t += format(
        "COPY_EXISTING ~CRE%05d.CRE~ ~override~\n  SAY INITIAL_MEETING %s\n  SAY BATTLE_CRY1 %s\n",
        c, text(), text());
    if (random.percent(30)) t += format("  SAY BIO %s\n", text());
    t += "  UNLESS ~BMNEVER~\n";
  }

  // 50 scripts: 25 extended, 25 patched.
  t += "\nBEGIN " + text() + "\n";
  std::set<int> scripts;
  while (scripts.size() < 50) scripts.insert(random.below(5000));
  int k = 0;
  for (int s : scripts) {
    if (k++ % 2 == 0) {
      t += format(
          "EXTEND_%s ~SCR%05d.BCS~ ~bigmod/script/extend.bcs~\n  REPLACE_TEXTUALLY ~BM_TIMER~ "
          "~%d~\n",
          random.percent(50) ? "TOP" : "BOTTOM", s, random.range(10, 99));
    } else {
      t += format(
          "COPY_EXISTING ~SCR%05d.BCS~ ~override~\n  REPLACE_TEXTUALLY ~BENCH_TIMER~ "
          "~BM_TIMER%d~\n",
          s, random.below(100));
    }
  }
  mod.files.push_back({"bigmod/script/extend.bcs", script(random, 3)});

  // 100 tables gain rows and columns.
  t += "\nBEGIN " + text() + "\n";
  std::set<int> tables;
  while (tables.size() < 100) tables.insert(random.below(600));
  for (int n : tables) {
    t += format("APPEND ~TAB%04d.2DA~ ~BMROW%d %d %d~ UNLESS ~BMROW%d~\n", n, n, random.below(100),
                random.below(100), n);
  }

  // 50 new files of the mod.
  t +=
      "\nBEGIN " + text() + "\nCOPY ~bigmod/copy~ ~override~\n  REPLACE ~BM_TEXT~ " + text() + "\n";
  for (int i = 0; i < 50; ++i) {
    std::string body =
        i % 2 == 0 ? script(random, random.range(2, 8)) : table(random, random.range(3, 30), 4);
    body += "BM_TEXT\n";
    mod.files.push_back(
        {format("bigmod/copy/BM%04d.%s", i, i % 2 == 0 ? "BCS" : "2DA"), std::move(body)});
  }
  t += "STRING_SET ~1~ " + text() + "\n";

  mod.setup_tra = "// The bench mod's setup texts\n";
  for (size_t i = 0; i < tra.size(); ++i)
    mod.setup_tra += format("@%d = %s\n", static_cast<int>(i + 1), tra[i]);
  return mod;
}

void write_text(const std::string& dir, std::string_view relative, std::string_view text) {
  testing::write_file_in(dir, relative, text);
}

void make_big_game(const std::string& dir, uint64_t seed) {
  FileInfo info;
  if (!file_info(dir, &info)) make_directory(dir, 0777);

  std::printf("strings ...\n");
  std::fflush(stdout);
  Strings strings = make_strings(seed);
  testing::write_file_in(dir, "DIALOG.TLK", testing::tlk_image(strings.male));
  testing::write_file_in(dir, "DIALOGF.TLK", testing::tlk_image(strings.female));

  std::printf("archives ...\n");
  std::fflush(stdout);
  const std::vector<DialogueShape> shapes = make_shapes(seed);
  Info bench;
  GameWriter game(dir, seed, shapes);
  game.write_archives(bench);

  // Loose files: some items and creatures the game already patched.
  Random loose = part_random(seed, 5);
  std::vector<std::string> overridden;
  for (int i = 0; i < 40; ++i) {
    const std::string name = format("ITEM%04d", loose.below(8000));
    testing::write_file_in(dir, "override/" + name + ".ITM", item_or_spell(loose, "ITM V1  ", 2));
    overridden.push_back(name);
  }
  for (int i = 0; i < 10; ++i) {
    testing::write_file_in(dir, format("override/CRE%05d.CRE", loose.below(5000)), creature(loose));
  }

  std::printf("mod ...\n");
  std::fflush(stdout);
  DWriter writer(seed, shapes, strings);
  std::string d;
  std::string tra;
  writer.write(d, tra);
  const std::string mod = dir + "/mod";
  const std::string info_dir = dir + "/bench-info";
  for (const std::string& made : {mod, info_dir}) {
    if (!file_info(made, &info)) make_directory(made, 0777);
  }
  write_text(mod, "bigmod/bigmod.d", d);
  write_text(mod, "bigmod/english/bigmod.tra", tra);
  ModFiles files = make_tp2(seed, overridden);
  write_text(mod, "BIGMOD.TP2", files.tp2);
  write_text(mod, "bigmod/english/setup.tra", files.setup_tra);
  write_text(mod, "bigmod/backup/readme.txt", "The installer keeps its backups here.\n");
  for (const auto& [relative, bytes] : files.files) testing::write_file_in(mod, relative, bytes);

  for (int t : writer.touched()) bench.touched_dlg_bytes += bench.dlg_sizes[static_cast<size_t>(t)];
  write_text(info_dir, "archives.txt", bench.archives);
  write_text(info_dir, "dialogues.txt", bench.dialogues);
  write_text(info_dir, "sizes.txt",
             format("dlg_bytes %d\ntouched_dlg_bytes %d\nd_bytes %d\ntra_bytes %d\n",
                    bench.dlg_bytes, bench.touched_dlg_bytes, static_cast<int64_t>(d.size()),
                    static_cast<int64_t>(tra.size())));
  std::printf(
      "%s", format("[%s] written: %d resources in 60 archives, %d dialogues, D file of %d bytes\n",
                   dir, 40000, kDialogues, static_cast<int64_t>(d.size()))
                .c_str());
}

}  // namespace
}  // namespace ulvas

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [SEED]\n", argv[0]);
    return 2;
  }
  uint64_t seed = 1;
  if (argc == 3) {
    char* end = nullptr;
    seed = std::strtoull(argv[2], &end, 10);
    if (!end || *end != '\0') {
      std::fprintf(stderr, "%s: the seed must be a decimal number\n", argv[0]);
      return 2;
    }
  }
  try {
    ulvas::make_big_game(argv[1], seed);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], ulvas::failure_text_of(error).c_str());
    return 1;
  }
  return 0;
}
