// The value functions that ask the game, its string table, its scripts or
// the installation rather than compute from their arguments alone.
#include <string>

#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/md5.h"
#include "base/util.h"
#include "tp2/game_is.h"
#include "tp2/interpreter.h"
#include "tp2/value.h"

namespace ulvas::tp2 {

std::string comparable_tp2_name(std::string_view path) {
  std::string base = latin1_upper(split_extension(base_name_of(path)).first);
  if (base.rfind("SETUP-", 0) == 0) base.erase(0, 6);
  return base;
}

}  // namespace ulvas::tp2

namespace ulvas::tp2::ir {
namespace {

uint32_t little_long(const std::string& bytes, size_t at) {
  return uint32_t{static_cast<unsigned char>(bytes[at])} |
         uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8 |
         uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 16 |
         uint32_t{static_cast<unsigned char>(bytes[at + 3])} << 24;
}

}  // namespace

int32_t Interpreter::query(const Expr& e) {
  switch (e.op) {
    case Op::kFileMd5: {
      // A missing or unreadable file has no digest: 0, as FILE_EXISTS.
      std::string bytes;
      try {
        bytes = host_.read_file(value_text(e.args[0]));
      } catch (const Failure&) {
        return 0;
      }
      return latin1_upper(md5_hex(bytes)) == latin1_upper(value_text(e.args[1]));
    }
    case Op::kEngineIs:
      return game_is_one_of(engine_names(facts_.game), value_text(e.args[0]));
    case Op::kTraEntryExists: {
      if (e.text.kind != Text::Kind::kTranslation && e.text.kind != Text::Kind::kAtTranslation) {
        fail_at(e.place, "TRA_ENTRY_EXISTS: the first argument is not a translation reference @N");
      }
      int32_t number = e.text.kind == Text::Kind::kTranslation ? e.text.number : at_reference(e.text);
      std::vector<std::string> files;
      for (const Expr& file : e.args) files.push_back(value_text(file));
      return host_.translation_defined(number, files);
    }
    case Op::kStateWhichSays:
      return state_which_says(e);
    case Op::kIdOfLabel:
      return id_of_label(e);
    case Op::kNextStrref:
      return host_.next_string_reference();
    case Op::kValidScriptActions:
    case Op::kValidScriptTriggers:
      return host_.valid_script_text(value_text(e.args[0]), e.op == Op::kValidScriptActions);
    default:
      fail_at(e.place, "unknown expression");
  }
}

// (AT x): x is a translation number, written plainly or as @N.
int32_t Interpreter::at_reference(const Text& t) {
  std::string number = value_text(*t.expr);
  std::string_view digits = number;
  if (!digits.empty() && digits[0] == '@') digits.remove_prefix(1);
  if (std::optional<int32_t> n = integer_of_text(std::string(digits))) return *n;
  fail_at(t.expr->place, format("(AT %s): not a translation number", number));
}

// The number of the first state of the dialogue whose text is the given
// one, -1 when no state says it (nor when the text is in no string table
// entry, for then none can). With IN, the text is a translation number of
// that TRA file. A missing dialogue is an error: the check cannot be made.
int32_t Interpreter::state_which_says(const Expr& e) {
  std::string dialogue = value_text(e.args[0]);
  if (dialogue.find('.') == std::string::npos) dialogue += ".DLG";
  std::optional<int32_t> reference;
  if (e.args.size() > 1) {
    int32_t number = e.text.kind == Text::Kind::kTranslation ? e.text.number
                                                              : number_of_text(text(e.text), e, "STATE_WHICH_SAYS: the translation number");
    std::string tra = value_text(e.args[1]);
    host_.with_translations({tra}, [&] {
      if (host_.translation_defined(number, {})) {
        reference = host_.existing_string(Lse(TransRef(number)));
      } else {
        fail_at(e.place, format("STATE_WHICH_SAYS: [%s] has no translation @%d", tra, number));
      }
    });
  } else {
    reference = host_.existing_string(lse(e.text));
  }
  std::optional<std::string> bytes = host_.fetch_resource(dialogue);
  if (!bytes) fail_at(e.place, format("STATE_WHICH_SAYS: the game has no dialogue [%s]", dialogue));
  if (bytes->size() < 0x10 || bytes->compare(0, 8, "DLG V1.0") != 0) {
    fail_at(e.place, format("STATE_WHICH_SAYS: [%s] is not a dialogue", dialogue));
  }
  if (!reference) return -1;
  uint32_t count = little_long(*bytes, 0x08);
  uint32_t offset = little_long(*bytes, 0x0c);
  for (uint32_t state = 0; state < count; ++state) {
    uint64_t at = uint64_t{offset} + uint64_t{state} * 16;
    if (at + 4 > bytes->size()) {
      fail_at(e.place, format("STATE_WHICH_SAYS: the states of [%s] run past its end", dialogue));
    }
    if (static_cast<int32_t>(little_long(*bytes, static_cast<size_t>(at))) == *reference) {
      return static_cast<int32_t>(state);
    }
  }
  return -1;
}

// The designated number of the component with that LABEL in that TP2 file
// (this file's own, or another one's), -1 when it has none.
int32_t Interpreter::id_of_label(const Expr& e) {
  std::string tp2 = value_text(e.args[0]);
  std::string label = value_text(e.args[1]);
  if (comparable_tp2_name(tp2) == comparable_tp2_name(facts_.tp2_path)) {
    for (const ComponentHeader& header : script_.headers_) {
      if (header.label == label) return header.number;
    }
    return -1;
  }
  return host_.label_number(tp2, label).value_or(-1);
}

}  // namespace ulvas::tp2::ir
