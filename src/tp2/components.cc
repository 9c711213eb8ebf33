/*
 * Builds the component list of a TP2 file without running it, then renders it as tab-separated
 * text or JSON. list_components reads the file once and chooses between two parsers, each with its
 * own listing function. Both first load the chosen language's translation texts into a
 * number-to-text map and then resolve component names against it. The newer reading also
 * substitutes the few variables that can be known from the path and the language.
 */
#include "tp2/components.h"

#include <unordered_map>

#include "base/arch.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/overloaded.h"
#include "script/dparser.h"
#include "script/tp2_parser.h"
#include "tp2/parser.h"
#include "tp2/older_tp2.h"

namespace ulvas::tp2 {
namespace {

// The texts of the chosen language's translation files, by number.
using TraTexts = std::unordered_map<int32_t, std::string>;

// Declared ahead because load_tra turns entries into text before the definition below.
std::string lse_text(const Lse& value, const TraTexts& tra);

// Adds one translation file to the map. Entries with a name are skipped, as the map is keyed by
// number. A number already present is overwritten, so with several files the last one loaded wins.
void load_tra(const std::string& path, TraTexts& texts) {
  for (const TraEntry& entry : parse_tra_text(path, read_text_file(path))) {
    if (!entry.name.empty()) continue;
    // Resolved against an empty map: an entry that refers to another entry keeps the written form
    // of that reference, whatever the load order, and no chain or cycle is followed.
    texts[entry.first] = lse_text(entry.second, TraTexts{});
  }
}

std::string lse_text(const Lse& value, const TraTexts& tra) {
  return std::visit(
      overloaded{[](const StringRef& ref) { return format("#%d", ref.index); },
                 [](const Literal& literal) { return literal->text; },
                 [&tra](const TransRef& ref) {
                   // A number without a translation falls back to the reference's own text, so the
                   // component is still listed.
                   auto it = tra.find(ref.number());
                   return it != tra.end() ? it->second : trans_ref_text(ref);
                 }},
      value);
}

// The variables a listing knows without running anything: the mod's
// folder, the TP2 file's names and the chosen language's directory.
struct KnownVariables {
  std::unordered_map<std::string, std::string> values;

  // For "mymod/setup-mymod.tp2" the file name is "setup-mymod.tp2", the base name "mymod" and the
  // folder "mymod". Either kind of slash ends the folder part.
  explicit KnownVariables(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Without a dot rfind gives npos, and substr then keeps the whole name.
    std::string base = file.substr(0, file.rfind('.'));
    // Upper-casing the first six characters makes the prefix match in any case; a shorter name
    // simply fails the comparison.
    if (latin1_upper(base.substr(0, 6)) == "SETUP-") base = base.substr(6);
    values["TP2_FILE_NAME"] = file;
    values["TP2_BASE_NAME"] = base;
    // The folder of the TP2 file; a file in the game's folder itself is
    // taken to belong to the folder of its base name (setup-x.tp2 and x/).
    values["MOD_FOLDER"] = slash == std::string::npos ? base : path.substr(0, slash);
  }

  // Joins the pieces of a string. A variable that is not known here stays in the output as %NAME%,
  // so the listing shows what it could not resolve.
  std::string substitute(const List<TextPiece>& pieces) const {
    std::string out;
    for (const TextPiece& piece : pieces) {
      if (!piece.variable) {
        out += piece.text;
        continue;
      }
      auto it = values.find(std::string(piece.text));
      out += it != values.end() ? it->second : "%" + std::string(piece.text) + "%";
    }
    return out;
  }
};

// Evaluates just the expression kinds that have a text without running the script, recursing
// through joins and EVAL. A translation number that is not in the map becomes, for example, "@12";
// the kinds not handled give an empty string.
std::string expr_text(const Expr& e, const KnownVariables& vars, const TraTexts& tra) {
  switch (e.kind) {
    case ExprKind::kText:
      // Text without pieces has nothing to substitute, so its raw form is used.
      return e.pieces.empty() ? std::string(e.raw) : vars.substitute(e.pieces);
    case ExprKind::kTraRef: {
      auto it = tra.find(e.number);
      return it != tra.end() ? it->second : format("@%d", e.number);
    }
    case ExprKind::kStrRef:
      return format("#%d", e.number);
    case ExprKind::kNumber:
      return std::to_string(e.number);
    case ExprKind::kJoin:
      return expr_text(*e.children[0], vars, tra) + expr_text(*e.children[1], vars, tra);
    case ExprKind::kEval:
      return expr_text(*e.children[0], vars, tra);
    default:
      return {};
  }
}

std::vector<ListedComponent> older_listing(const Tp2File& file, std::optional<int> language) {
  TraTexts tra;
  size_t index = static_cast<size_t>(language.value_or(0));
  // An index past the end of the language list loads no translations, and names then show their
  // references.
  if (index < file.languages.size()) {
    for (const std::string& path : file.languages[index].tra_files) load_tra(path, tra);
  }
  std::vector<ListedComponent> list;
  for (size_t i = 0; i < file.components.size(); ++i) {
    ListedComponent c;
    c.number = static_cast<int>(i);
    c.name = lse_text(file.components[i].name, tra);
    list.push_back(std::move(c));
  }
  return list;
}

// Makes one pass over the header for the language, then one over the components. The order
// matters, because names, labels and groups are resolved with the texts loaded in the first pass.
std::vector<ListedComponent> newer_listing(const std::string& path, const Script& script,
                                           std::optional<int> language) {
  KnownVariables vars(path);
  TraTexts tra;
  int seen = 0;
  int wanted = language.value_or(0);
  for (const Stmt& stmt : script.header) {
    const Command* cmd = std::get_if<Command>(&stmt.node);
    if (!cmd || cmd->id != Cmd::kLanguage) continue;
    // Counts LANGUAGE commands alone, not header statements. With wanted = 1 the first one
    // compares 0 and is skipped, and the second compares 1 and is used.
    if (seen++ != wanted) continue;
    // Must be set before the next line, since the translation paths may contain %LANGUAGE%.
    vars.values["LANGUAGE"] = expr_text(*cmd->args[1].value, vars, TraTexts{});
    for (const ExprPtr& file : cmd->args[2].values) load_tra(expr_text(*file, vars, tra), tra);
  }
  auto expr_text_of = [&](const Expr& e) { return expr_text(e, vars, tra); };
  std::vector<ListedComponent> list;
  for (size_t i = 0; i < script.components.size(); ++i) {
    const Component& component = script.components[i];
    ListedComponent c;
    c.number = static_cast<int>(i);
    c.name = expr_text(*component.name, vars, tra);
    for (const Stmt& stmt : component.flags) {
      // std::get throws if a flag statement holds anything but a Command, so the parser must put
      // nothing else in this list.
      const Command& flag = std::get<Command>(stmt.node);
      // A lambda so that args[0] is touched just for the flags below that need it; other flags may
      // have no argument.
      auto first = [&flag, &expr_text_of] { return expr_text_of(*flag.args[0].value); };
      switch (flag.id) {
        case Cmd::kDesignated:
          // A number that is not a plain literal is ignored, and the component keeps its position
          // as its number.
          if (flag.args[0].value->kind == ExprKind::kNumber) c.number = flag.args[0].value->number;
          break;
        case Cmd::kLabel:
          c.label = first();
          break;
        case Cmd::kGroup:
          // The first non-empty group wins, whereas a repeated label or subcomponent replaces the
          // earlier one.
          if (c.group.empty()) c.group = first();
          break;
        case Cmd::kSubcomponent:
        case Cmd::kForcedSubcomponent:
          c.subcomponent = first();
          break;
        default:
          break;
      }
    }
    list.push_back(std::move(c));
  }
  return list;
}

void json_string(std::string& out, const std::string& text) {
  if (text.empty()) {
    out += "null";
    return;
  }
  out += '"';
  // Unsigned, so that bytes from 0x80 up are not negative, which would send them into the
  // control-character branch.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      out += format("\\u%04x", static_cast<int>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

std::vector<ListedComponent> list_components(const std::string& path,
                                             std::optional<int> language) {
  std::string text = read_text_file(path);
  if (reads_as_older_tp2(path, text)) {
    // The text can be moved away here because the check above has finished with it and this branch
    // returns.
    return older_listing(parse_tp2_text(path, std::move(text)), language);
  }
  // A printing sink reports each problem during the parse, so the ParseError thrown below needs no
  // message.
  Diagnostics diagnostics(true);
  std::optional<Script> script = parse_script(path, text, ScriptKind::kTp2, diagnostics);
  if (!script) throw ParseError();
  return newer_listing(path, *script, language);
}

std::string components_text(const std::vector<ListedComponent>& components) {
  std::string out;
  for (const ListedComponent& c : components) {
    out += format("%d\t%s\t%s\t%s\t%s\n", c.number, c.label, c.name, c.group, c.subcomponent);
  }
  return out;
}

std::string components_json(const std::vector<ListedComponent>& components) {
  std::string out = "[";
  for (size_t i = 0; i < components.size(); ++i) {
    const ListedComponent& c = components[i];
    // The separator goes before an item, which avoids a trailing comma.
    out += i ? ",\n  " : "\n  ";
    out += format("{\"number\": %d, \"label\": ", c.number);
    json_string(out, c.label);
    out += ", \"name\": ";
    json_string(out, c.name);
    out += ", \"group\": ";
    json_string(out, c.group);
    out += ", \"subcomponent\": ";
    json_string(out, c.subcomponent);
    out += "}";
  }
  // An empty list closes at once and gives "[]" on one line.
  out += components.empty() ? "]\n" : "\n]\n";
  return out;
}

}  // namespace ulvas::tp2
