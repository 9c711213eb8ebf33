// The provided functions that work on names, paths, the mod's folder and the
// game rather than on the file being patched: the parts of a file name,
// SUBSTRING, a resource name the game does not use yet, the spells' numbers
// and resource names, the conversion of the mod's translations to the
// game's character set, and the decoding of its Ogg Vorbis sounds.
#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/arch.h"
#include "base/case.h"
#include "base/util.h"
#include "game/ogg_wav.h"
#include "tp2/builtin_call.h"
#include "tp2/game_is.h"
#include "tp2/value.h"

namespace ulvas::tp2::ir {
namespace {

// ---------------------------------------------------------------- file names

struct Filespec {
  std::string directory;  // without the last separator
  std::string file;
  std::string res;
  std::string ext;  // without the dot
};

Filespec filespec_of(const std::string& path) {
  Filespec f;
  size_t slash = path.find_last_of("/\\");
  f.directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  f.file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::tie(f.res, f.ext) = split_extension(f.file);
  return f;
}

void res_of_filespec(BuiltInCall& c) { c.returned["res"] = filespec_of(c.text("filespec")).res; }
void ext_of_filespec(BuiltInCall& c) { c.returned["ext"] = filespec_of(c.text("filespec")).ext; }
void file_of_filespec(BuiltInCall& c) { c.returned["file"] = filespec_of(c.text("filespec")).file; }
void directory_of_filespec(BuiltInCall& c) {
  c.returned["directory"] = filespec_of(c.text("filespec")).directory;
}

void substring(BuiltInCall& c) {
  std::string text = c.text("string");
  int32_t start = c.number("start", 0);
  if (start < 0 || static_cast<size_t>(start) > text.size()) {
    c.error(format("start %d is outside the text of length %d", start, static_cast<int>(text.size())));
  }
  int32_t length = c.number("length", static_cast<int32_t>(text.size()) - start);
  if (length < 0) c.error(format("length %d is negative", length));
  c.returned["substring"] = text.substr(static_cast<size_t>(start), static_cast<size_t>(length));
}

// A resource name of at most 8 characters that the game has no file of yet
// with that extension: the base itself when free, else the base cut short
// and followed by the first free counter of 1, 2, ... digits.
void get_unique_file_name(BuiltInCall& c) {
  std::string base = c.text("base");
  std::string extension = c.text("extension");
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  if (extension.empty()) c.error("no extension given");
  auto free = [&](const std::string& res) {
    return !c.host.fetch_resource(res + "." + extension).has_value();
  };
  if (!base.empty() && base.size() <= 8 && free(base)) {
    c.returned["filename"] = base;
    return;
  }
  int64_t limit = 1;
  for (size_t digits = 1; digits <= 8; ++digits) {
    limit *= 10;
    std::string prefix = base.substr(0, std::min(base.size(), 8 - digits));
    for (int64_t n = 0; n < limit; ++n) {
      std::string number = std::to_string(n);
      std::string res = prefix + std::string(digits - number.size(), '0') + number;
      if (free(res)) {
        c.returned["filename"] = res;
        return;
      }
    }
  }
  c.error("every name of " + base + " is taken");
}

// ---------------------------------------------------------------- spells

// Spell numbers are 1xxx priest, 2xxx wizard, 3xxx innate, 4xxx class
// abilities; the resource is the type's prefix and the last three digits.
std::string spell_res_of(int32_t number) {
  static const char* const prefixes[] = {"SPPR", "SPWI", "SPIN", "SPCL"};
  if (number < 1000 || number > 4999) return "";
  return prefixes[number / 1000 - 1] + format("%03d", number % 1000);
}

void res_name_of_spell_num(BuiltInCall& c) {
  int32_t number = c.number("spell_num", -1);
  std::string res = spell_res_of(number);
  if (res.empty()) c.error(format("%d is not a spell number (1000 to 4999)", number));
  c.returned["spell_res"] = res;
}

// Through the game's SPELL.IDS; a name it lacks gives -1 and an empty
// resource name, as IDS_OF_SYMBOL gives -1.
void res_num_of_spell_name(BuiltInCall& c) {
  int32_t number = c.ids_of_symbol("SPELL", c.text("spell_name"));
  c.returned["spell_num"] = std::to_string(number);
  c.returned["spell_res"] = number < 0 ? "" : spell_res_of(number);
}

// ---------------------------------------------------------------- translations

bool enhanced_edition(const BuiltInCall& c) {
  return game_is_one_of(c.game, "bgee bg2ee eet iwdee pstee");
}

// The legacy code page of a language folder's name (the names mods use and
// the enhanced editions' language codes); 0 when unknown.
unsigned code_page_of_language(const std::string& language) {
  static const std::unordered_map<std::string, unsigned> pages = {
      {"ENGLISH", 1252}, {"AMERICAN", 1252}, {"EN_US", 1252}, {"EN_GB", 1252},
      {"FRENCH", 1252}, {"FRANCAIS", 1252}, {"FR_FR", 1252}, {"GERMAN", 1252},
      {"DEUTSCH", 1252}, {"DE_DE", 1252}, {"ITALIAN", 1252}, {"ITALIANO", 1252},
      {"IT_IT", 1252}, {"SPANISH", 1252}, {"ESPANOL", 1252}, {"CASTILIAN", 1252},
      {"CASTELLANO", 1252}, {"ES_ES", 1252}, {"PORTUGUESE", 1252}, {"PORTUGUES", 1252},
      {"BRAZILIAN", 1252}, {"PT_BR", 1252}, {"DUTCH", 1252}, {"SWEDISH", 1252},
      {"NORWEGIAN", 1252}, {"DANISH", 1252}, {"FINNISH", 1252}, {"CATALAN", 1252},
      {"POLISH", 1250}, {"POLSKI", 1250}, {"PL_PL", 1250}, {"CZECH", 1250},
      {"CESKY", 1250}, {"CS_CZ", 1250}, {"HUNGARIAN", 1250}, {"MAGYAR", 1250},
      {"HU_HU", 1250}, {"SLOVAK", 1250}, {"SLOVENIAN", 1250}, {"ROMANIAN", 1250},
      {"CROATIAN", 1250}, {"RUSSIAN", 1251}, {"RU_RU", 1251}, {"UKRAINIAN", 1251},
      {"UK_UA", 1251}, {"BULGARIAN", 1251}, {"BELARUSIAN", 1251}, {"GREEK", 1253},
      {"TURKISH", 1254}, {"TR_TR", 1254}, {"JAPANESE", 932}, {"JA_JP", 932},
      {"KOREAN", 949}, {"KO_KR", 949}, {"CHINESE", 936}, {"SCHINESE", 936},
      {"ZH_CN", 936}, {"TCHINESE", 950}, {"ZH_TW", 950},
  };
  auto it = pages.find(latin1_upper(language));
  return it == pages.end() ? 0 : it->second;
}

// A code page as a mod's charset table writes it: 1251, CP1251,
// WINDOWS-1251, UTF-8; 0 when it is none of these.
unsigned code_page_of_name(const std::string& name) {
  std::string n = latin1_upper(name);
  if (n == "UTF-8" || n == "UTF8") return kUtf8CodePage;
  for (const char* prefix : {"WINDOWS-", "CP"}) {
    if (n.rfind(prefix, 0) == 0) n.erase(0, std::string(prefix).size());
  }
  std::optional<int32_t> page = n.empty() ? std::nullopt : integer_of_text(n);
  return page && *page > 0 ? static_cast<unsigned>(*page) : 0;
}

// The values of an array a parameter names, in its key order.
std::vector<std::string> array_values(BuiltInCall& c, const std::string& parameter) {
  std::vector<std::string> values;
  std::string array = c.text(parameter);
  if (array.empty()) return values;
  for (const std::vector<std::string>& key : c.env.keys_of(array)) {
    if (const std::string* v = c.env.text_of(array_entry_name(array, key))) values.push_back(*v);
  }
  return values;
}

bool valid_utf8(const std::string& text) {
  return convert_code_page(text, kUtf8CodePage, kUtf8CodePage).has_value();
}

bool is_tra(const std::string& name) { return latin1_upper(filespec_of(name).ext) == "TRA"; }

// The TRA files under `directory`, as paths relative to it.
void tra_files(BuiltInCall& c, const std::string& directory, const std::string& relative,
               std::vector<std::string>& out) {
  std::string here = relative.empty() ? directory : directory + "/" + relative;
  for (const std::string& entry : c.host.list_directory(here)) {
    std::string path = relative.empty() ? entry : relative + "/" + entry;
    if (c.host.directory_exists(directory + "/" + path)) {
      tra_files(c, directory, path, out);
    } else if (is_tra(entry)) {
      out.push_back(path);
    }
  }
}

// Makes the folders of `path` that are missing, outermost first.
void make_directories(BuiltInCall& c, const std::string& path) {
  for (size_t slash = path.find_first_of("/\\"); slash != std::string::npos;
       slash = path.find_first_of("/\\", slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (!folder.empty() && !c.host.directory_exists(folder)) c.host.make_directory(folder);
  }
}

// The chosen language's TRA files (tra_path/language) written to
// out_path/language (by default over themselves) in the character set the
// game reads: on the enhanced editions converted from the language's legacy
// code page to UTF-8, on other games from UTF-8 to the code page only with
// from_utf8, and otherwise left as they are. A file that already is in the
// target encoding is kept byte for byte (so a second run changes nothing),
// and so is every file of noconvert_array. Then the files of reload_array
// are loaded from the output folder.
void handle_charsets(BuiltInCall& c) {
  std::string tra_path = c.text("tra_path");
  if (tra_path.empty()) c.error("no tra_path given");
  const std::string* chosen = c.env.text_of("LANGUAGE");
  std::string language = c.text("language", chosen ? *chosen : "");
  if (language.empty()) language = c.text("default_language");
  if (language.empty()) c.error("no language chosen");
  std::string out_path = c.text("out_path");
  if (out_path.empty()) out_path = tra_path;
  const std::string source = tra_path + "/" + language;
  const std::string target = out_path + "/" + language;
  if (!c.host.directory_exists(source)) c.error("no folder " + source);

  const bool from_utf8 = c.number("from_utf8", 0) != 0;
  const bool enhanced = enhanced_edition(c);
  unsigned legacy = code_page_of_language(language);
  const std::string table = c.text("charset_table");
  if (!table.empty()) {
    if (const std::string* named = c.env.text_of(array_entry_name(table, {language}))) {
      legacy = code_page_of_name(*named);
      if (legacy == 0) c.error("unknown character set " + *named + " for " + language);
    }
  }
  const bool convert = enhanced ? !from_utf8 : from_utf8;
  if (convert && legacy == 0) {
    c.warn("no character set known for the language " + language + "; its files are left as they are");
  }
  std::vector<std::string> keep = array_values(c, "noconvert_array");
  auto kept = [&](const std::string& path) {
    for (const std::string& k : keep) {
      if (latin1_upper(k) == latin1_upper(path) || latin1_upper(k) == latin1_upper(filespec_of(path).file)) return true;
    }
    return false;
  };

  std::vector<std::string> files;
  tra_files(c, source, "", files);
  const bool in_place = latin1_upper(source) == latin1_upper(target);
  for (const std::string& file : files) {
    std::string bytes = c.host.read_file(source + "/" + file);
    std::string out = bytes;
    if (convert && legacy != 0 && legacy != kUtf8CodePage && !kept(file)) {
      // A file already in the encoding the game reads stays as it is.
      const bool utf8 = valid_utf8(bytes);
      if (enhanced ? !utf8 : utf8) {
        const unsigned from = enhanced ? legacy : kUtf8CodePage;
        const unsigned to = enhanced ? kUtf8CodePage : legacy;
        std::optional<std::string> converted = convert_code_page(bytes, from, to);
        if (!converted) {
          c.error(format("%s/%s cannot be converted from code page %u to %u", source, file, from, to));
        }
        out = std::move(*converted);
      }
    }
    if (in_place && out == bytes) continue;
    make_directories(c, target + "/" + file);
    c.host.write_file(target + "/" + file, out);
  }
  for (const std::string& file : array_values(c, "reload_array")) {
    c.host.load_translations(target + "/" + file);
  }
}

// ---------------------------------------------------------------- audio

// Every Ogg Vorbis file of audio_path decoded into the WAV file of the same
// name in output_path (override by default), through the transaction. The
// decoder paths mods pass (oggdec_path, sox_path) are not needed.
void handle_audio(BuiltInCall& c) {
  std::string audio = c.text("audio_path");
  if (audio.empty()) c.error("no audio_path given");
  std::string output = c.text("output_path", "override");
  if (!c.host.directory_exists(audio)) c.error("no folder " + audio);
  for (const std::string& entry : c.host.list_directory(audio)) {
    Filespec f = filespec_of(entry);
    if (latin1_upper(f.ext) != "OGG" || c.host.directory_exists(audio + "/" + entry)) continue;
    DecodedWav decoded = ogg_to_wav(c.host.read_file(audio + "/" + entry));
    if (!decoded.error.empty()) c.error(audio + "/" + entry + ": " + decoded.error);
    make_directories(c, output + "/" + f.res + ".wav");
    c.host.write_file(output + "/" + f.res + ".wav", decoded.wav);
  }
}

const std::unordered_map<std::string_view, FileFunction>& file_functions() {
  // Dimorphic: callable among actions and among patches alike.
  static const std::unordered_map<std::string_view, FileFunction> table = {
      {"RES_OF_FILESPEC", {res_of_filespec, true, true}},
      {"EXT_OF_FILESPEC", {ext_of_filespec, true, true}},
      {"FILE_OF_FILESPEC", {file_of_filespec, true, true}},
      {"DIRECTORY_OF_FILESPEC", {directory_of_filespec, true, true}},
      {"SUBSTRING", {substring, true, true}},
      {"GET_UNIQUE_FILE_NAME", {get_unique_file_name, true, true}},
      {"RES_NAME_OF_SPELL_NUM", {res_name_of_spell_num, true, true}},
      {"RES_NUM_OF_SPELL_NAME", {res_num_of_spell_name, true, true}},
      {"HANDLE_CHARSETS", {handle_charsets, true, false}},
      {"HANDLE_AUDIO", {handle_audio, true, false}},
      {"FIND_FREE_PVRZ_INDEX", {find_free_pvrz_index, true, true}},
      {"UPDATE_PVRZ_INDICES", {update_pvrz_indices, false, true}},
      {"INSTALL_PVRZ", {install_pvrz, false, true}},
  };
  return table;
}

}  // namespace

const FileFunction* file_function(std::string_view name) {
  auto it = file_functions().find(name);
  return it == file_functions().end() ? nullptr : &it->second;
}

}  // namespace ulvas::tp2::ir
