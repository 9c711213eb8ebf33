/*
 * Writes compiled scripts back as BAF source. For each trigger and action, BafWriter finds the
 * prototype by id, takes the parameter slots from parameter_slots, which the compiler's header
 * defines, and prints the fields in the order of the parameters. Data that BAF has no way to
 * express raises Unwritable instead of being dropped, and write_block turns that into a failure
 * naming the file and block. Both entry points check the game's tables first and then feed blocks
 * to one writer, which appends to a single output string.
 */
#include "baf/baf_decompile.h"

#include <unordered_map>

#include "baf/baf_compile.h"
#include "base/failure.h"
#include "base/format.h"

namespace ulvas {
namespace {

// Whether the BAF lexer reads `text` as one name.
bool is_baf_word(std::string_view text) {
  // A leading digit or minus sign would start a number, so such a symbol is refused even if the
  // rest is fine.
  if (text.empty() || (text[0] >= '0' && text[0] <= '9') || text[0] == '-') return false;
  for (char c : text) {
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and fail
    // the comparison with 0x80.
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || static_cast<unsigned char>(c) >= 0x80;
    if (!word) return false;
  }
  return true;
}

// Raised with the reason a script cannot be written; the decompiler adds
// the file and block.
struct Unwritable {
  std::string reason;
};

// Serves one script: it keeps a reference to the tables, which must outlive it, and remembers
// slots by the address of the prototype, so the prototypes must stay in place while it is in use.
class BafWriter {
 public:
  explicit BafWriter(ScriptTables& tables) : tables_(tables) {}

  void block(std::string& out, const BcsBlock& block) {
    out += "IF\n";
    // Counts the triggers still belonging to the last OR, for indentation only. After OR(2) the
    // next two triggers are indented by four spaces and the third by two again.
    int alternatives = 0;
    for (const BcsTrigger& t : block.triggers) {
      out += alternatives > 0 ? "    " : "  ";
      if (alternatives > 0) --alternatives;
      int64_t or_count = trigger(out, t);
      // The count comes from the script and may be any 64-bit number, so it is capped before it is
      // narrowed to int. Zero and negative counts do not get here and indent nothing.
      if (or_count > 0) alternatives = static_cast<int>(std::min<int64_t>(or_count, 1 << 20));
      out += '\n';
    }
    out += "THEN\n";
    for (const BcsResponse& response : block.responses) {
      out += "  RESPONSE #";
      number(out, response.weight);
      out += '\n';
      for (const BcsAction& a : response.actions) {
        out += "    ";
        action(out, a);
        out += '\n';
      }
    }
    out += "END\n\n";
  }

 private:
  static void number(std::string& out, int64_t value) { append_decimal(out, value); }
  // Copies the text without escaping, so it must not hold a double quote. The compiler refuses
  // such strings for the same reason.
  static void quoted(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
  }

  // The slots of a prototype, worked out once per run of the writer.
  const std::vector<ParameterSlot>& slots_of(const Prototype& prototype, bool trigger) {
    auto found = slots_.find(&prototype);
    if (found != slots_.end()) return found->second;
    std::string message;
    std::optional<std::vector<ParameterSlot>> slots =
        parameter_slots(prototype, trigger, &message);
    // A prototype with more parameters than the layout has slots makes each call of it unwritable.
    // Nothing is cached in that case.
    if (!slots) throw Unwritable{message};
    // References to the elements of an unordered_map survive later insertions. action relies on
    // this: it still walks the slots of ActionOverride while plain_action adds those of the inner
    // action.
    return slots_.emplace(&prototype, std::move(*slots)).first->second;
  }

  // The symbol of a value in an IDS table when it reads back as that value.
  static const std::string* symbol(const IdsTable* table, int64_t value) {
    if (!table) return nullptr;
    const std::string* name = table->symbol_naming(value);
    // A symbol the lexer would split or take for a number must not be written. Null leaves the
    // choice to the caller: integers and filter parts fall back to the number, object functions
    // fail.
    if (!name || !is_baf_word(*name)) return nullptr;
    return name;
  }

  void integer(std::string& out, const IdsParameter& parameter, int64_t value) {
    // A parameter without an IDS file is a plain number. A file the game lacks has the same
    // result, since symbol accepts a null table.
    const IdsTable* table = parameter.ids_file.empty() ? nullptr : tables_.ids(parameter.ids_file);
    if (const std::string* name = symbol(table, value)) {
      out += *name;
    } else {
      number(out, value);
    }
  }

  void name_of(std::string& out, const Prototype& prototype, const char* kind) {
    // Unlike an integer, a call has no numeric form to fall back on, so an unusable name ends the
    // block.
    if (!is_baf_word(prototype.name)) {
      throw Unwritable{format("the %s name [%s] is not a BAF name", kind, prototype.name)};
    }
    out += prototype.name;
  }

  // The arguments of a call in the order of its prototype; `objects` are
  // its object slots (the trigger's one, or an action's three).
  void arguments(std::string& out, const Prototype& prototype,
                 const std::vector<ParameterSlot>& slots, const int64_t* const ints[3],
                 const std::string* const strings[2], const BcsObject* const objects[3],
                 const int64_t* x, const int64_t* y) {
    // Opens the parenthesis but leaves closing it to the caller. The slots run parallel to the
    // prototype's parameters, so index i serves both.
    out += '(';
    for (size_t i = 0; i < slots.size(); ++i) {
      const ParameterSlot& slot = slots[i];
      if (slot.type == 'A') continue;  // written by the caller
      if (i > 0) out += ',';
      switch (slot.type) {
        case 'I': integer(out, prototype.parameters[i], *ints[slot.index]); break;
        case 'S': {
          const std::string& text = *strings[slot.index];
          // The scope flag sits on the parameter after the name, so the name has to look one ahead
          // to know that it shares its string.
          bool scoped = i + 1 < slots.size() && slots[i + 1].scope;
          if (slot.scope) {
            // A merged string has its scope in the first six characters: GLOBALX is written as "X"
            // and then "GLOBAL". A shorter one such as V gives an empty name and the scope "V",
            // which joins to the same V when compiled again.
            quoted(out, std::string_view(text).substr(0, std::min<size_t>(6, text.size())));
          } else if (scoped) {
            // substr throws when its start lies beyond the end, so the length is tested first.
            quoted(out, text.size() > 6 ? std::string_view(text).substr(6) : std::string_view());
          } else {
            quoted(out, text);
          }
          break;
        }
        case 'O': object(out, *objects[slot.index]); break;
        case 'P':
          out += '[';
          number(out, *x);
          out += '.';
          number(out, *y);
          out += ']';
          break;
      }
    }
  }

  // Writes one trigger and returns the count if it is an OR, otherwise 0. Fields that no parameter
  // names must be zero or empty, because the written call could not show them and compiling it
  // again would lose them.
  int64_t trigger(std::string& out, const BcsTrigger& t) {
    const Prototype* prototype = tables_.triggers().find(t.id);
    if (!prototype) throw Unwritable{format("trigger %d is not in TRIGGER.IDS", t.id)};
    const std::vector<ParameterSlot>& slots = slots_of(*prototype, true);
    bool used_int[3] = {}, used_string[2] = {}, used_object = false;
    for (const ParameterSlot& slot : slots) {
      if (slot.type == 'I') used_int[slot.index] = true;
      if (slot.type == 'S') used_string[slot.index] = true;
      if (slot.type == 'O') used_object = true;
    }
    const int64_t* ints[3] = {&t.int1, &t.int2, &t.int3};
    const std::string* strings[2] = {&t.s1, &t.s2};
    for (int i = 0; i < 3; ++i) {
      if (!used_int[i] && *ints[i] != 0) unused(*prototype, "an integer");
    }
    for (int i = 0; i < 2; ++i) {
      if (!used_string[i] && !strings[i]->empty()) unused(*prototype, "a string");
    }
    if (!used_object && !t.object.empty()) unused(*prototype, "an object");
    // Bit 0 is the negation, written as an exclamation mark. BAF has no notation for the other
    // bits.
    if ((t.flags & ~int64_t{1}) != 0) {
      throw Unwritable{format("trigger %s has flags %d", prototype->name, t.flags)};
    }
    if (t.flags & 1) out += '!';
    name_of(out, *prototype, "trigger");
    // A trigger has a single object, so all three entries point to it.
    const BcsObject* objects[3] = {&t.object, &t.object, &t.object};
    arguments(out, *prototype, slots, ints, strings, objects, nullptr, nullptr);
    out += ')';
    // Setting bit 0x20 lowers an ASCII letter, so OR, Or and or all match. The sizes are tested
    // before the elements are read.
    bool is_or = prototype->parameters.size() == 1 && prototype->parameters[0].type == 'I' &&
                 prototype->name.size() == 2 && (prototype->name[0] | 0x20) == 'o' &&
                 (prototype->name[1] | 0x20) == 'r';
    return is_or ? t.int1 : 0;
  }

  void action(std::string& out, const BcsAction& a) {
    const Prototype* prototype = tables_.actions().find(a.id);
    if (!prototype) throw Unwritable{format("action %d is not in ACTION.IDS", a.id)};
    // Object slot 0 holds the actor. If it is set, the action was compiled from an ActionOverride
    // and has to be wrapped in one again, since the id is that of the inner action.
    bool overridden = !a.objects[0].empty();
    const Prototype* override_prototype = nullptr;
    if (overridden) {
      override_prototype = action_override_prototype(tables_);
      if (!override_prototype) {
        throw Unwritable{"an action with an actor, and no ActionOverride in ACTION.IDS"};
      }
      const std::vector<ParameterSlot>& slots = slots_of(*override_prototype, false);
      name_of(out, *override_prototype, "action");
      out += '(';
      bool first = true;
      // Follows the parameter order of the prototype, whichever of actor and action comes first.
      // Any other kind of parameter has no value to take, as the compiled form keeps just the
      // actor.
      for (const ParameterSlot& slot : slots) {
        if (!first) out += ',';
        first = false;
        if (slot.type == 'O') {
          object(out, a.objects[0]);
        } else if (slot.type == 'A') {
          plain_action(out, *prototype, a);
        } else {
          throw Unwritable{format("%s takes more than an actor and an action",
                                  override_prototype->name)};
        }
      }
      out += ')';
      return;
    }
    plain_action(out, *prototype, a);
  }

  void plain_action(std::string& out, const Prototype& prototype, const BcsAction& a) {
    const std::vector<ParameterSlot>& slots = slots_of(prototype, false);
    bool used_int[3] = {}, used_string[2] = {}, used_object[3] = {}, used_point = false;
    for (const ParameterSlot& slot : slots) {
      if (slot.type == 'I') used_int[slot.index] = true;
      if (slot.type == 'S') used_string[slot.index] = true;
      if (slot.type == 'O') used_object[slot.index] = true;
      if (slot.type == 'P') used_point = true;
      // An action parameter has no slot in the compiled layout, so an action with the id of
      // ActionOverride itself cannot be written.
      if (slot.type == 'A') throw Unwritable{format("%s inside an action", prototype.name)};
    }
    const int64_t* ints[3] = {&a.int0, &a.int1, &a.int2};
    const std::string* strings[2] = {&a.s1, &a.s2};
    for (int i = 0; i < 3; ++i) {
      if (!used_int[i] && *ints[i] != 0) unused(prototype, "an integer");
    }
    for (int i = 0; i < 2; ++i) {
      if (!used_string[i] && !strings[i]->empty()) unused(prototype, "a string");
    }
    // Starts at 1 because slot 0 is the actor, which action has already dealt with.
    for (int i = 1; i < 3; ++i) {
      if (!used_object[i] && !a.objects[static_cast<size_t>(i)].empty()) {
        unused(prototype, "an object");
      }
    }
    if (!used_point && (a.x != 0 || a.y != 0)) unused(prototype, "a point");
    name_of(out, prototype, "action");
    const BcsObject* objects[3] = {&a.objects[0], &a.objects[1], &a.objects[2]};
    arguments(out, prototype, slots, ints, strings, objects, &a.x, &a.y);
    out += ')';
  }

  [[noreturn]] static void unused(const Prototype& prototype, const char* what) {
    throw Unwritable{format("%s holds %s that its parameters do not name", prototype.name, what)};
  }

  // Writes an object as its functions around a base, which is a name, a filter or nothing. The
  // functions are stored innermost first, so {1,14,0,0,0} with 1 for Myself and 14 for
  // NearestEnemyOf reads NearestEnemyOf(Myself).
  void object(std::string& out, const BcsObject& o) {
    size_t depth = 0;
    while (depth < o.functions.size() && o.functions[depth] != 0) ++depth;
    // Depth stops at the first zero, and a function after it, as in {1,0,14,0,0}, cannot be
    // expressed by nesting.
    for (size_t i = depth; i < o.functions.size(); ++i) {
      if (o.functions[i] != 0) throw Unwritable{"an object with a gap in its functions"};
    }
    bool has_filter = false;
    for (int64_t v : o.filter) has_filter = has_filter || v != 0;
    // The notation has room for one base, a quoted name or a bracketed filter, so an object with
    // both is refused.
    if (has_filter && !o.name.empty()) {
      throw Unwritable{format("the object \"%s\" has a filter as well as a name", o.name)};
    }
    std::string base;
    if (!o.name.empty()) {
      quoted(base, o.name);
    } else if (has_filter) {
      // Drops trailing zero parts but keeps those in between, which hold the later parts in
      // position: {2,0,6,0,0,0,0} becomes [PC.0.GNOME].
      size_t parts = o.filter.size();
      while (parts > 1 && o.filter[parts - 1] == 0) --parts;
      base += '[';
      for (size_t i = 0; i < parts; ++i) {
        if (i > 0) base += '.';
        // Zero is written as 0 without a lookup, even if the table has a symbol for it.
        const std::string* name =
            o.filter[i] == 0 ? nullptr : symbol(tables_.filter(static_cast<int>(i)), o.filter[i]);
        if (name) {
          base += *name;
        } else {
          number(base, o.filter[i]);
        }
      }
      base += ']';
    } else if (depth == 0) {
      // An object with nothing set still needs an argument, and [ANYONE] compiles back to all
      // zeros. With functions present the base stays empty instead.
      base = "[ANYONE]";
    }
    // Outermost function first: open them from the last slot down.
    std::string closing;
    for (size_t i = depth; i-- > 0;) {
      const std::string* name = symbol(&tables_.objects(), o.functions[i]);
      if (!name) {
        throw Unwritable{format("object function %d is not in OBJECT.IDS", o.functions[i])};
      }
      out += *name;
      // The innermost function gets parentheses only when there is a base to enclose. Myself alone
      // stays bare, while NearestEnemyOf over a filter becomes NearestEnemyOf([PC]).
      if (i > 0 || !base.empty()) {
        out += '(';
        closing += ')';
      }
    }
    out += base;
    out += closing;
  }

  ScriptTables& tables_;
  std::unordered_map<const Prototype*, std::vector<ParameterSlot>> slots_;
};

// Must run before a writer is used. The engine is tested first, so a game that fails both checks
// is reported as unsupported.
void check_tables(std::string_view file, ScriptTables& tables) {
  if (!tables.unsupported_engine().empty()) {
    fail(format("[%s]: %s", file, unsupported_engine_message(tables.unsupported_engine())));
  }
  if (!tables.has_prototypes()) {
    fail(format("[%s]: the game has no TRIGGER.IDS and ACTION.IDS to decompile scripts with",
                file));
  }
}

// Writes block `number` (from 1), naming it in the failure when BAF cannot
// write it.
void write_block(BafWriter& writer, std::string& out, std::string_view file, size_t number,
                 const BcsBlock& block) {
  // Only Unwritable is translated here; other exceptions pass through unchanged. Text already
  // added for the block stays in the output, which the callers discard as the failure leaves them.
  try {
    writer.block(out, block);
  } catch (const Unwritable& unwritable) {
    fail(format("[%s] block %d: cannot write as BAF: %s", file, number, unwritable.reason));
  }
}

}  // namespace

std::string decompile_bcs(std::string_view file, const BcsScript& script, ScriptTables& tables) {
  check_tables(file, tables);
  BafWriter writer(tables);
  std::string out;
  // A rough guess of 96 bytes a block to save reallocations; the string grows as needed.
  out.reserve(script.blocks.size() * 96);
  for (size_t i = 0; i < script.blocks.size(); ++i) {
    write_block(writer, out, file, i + 1, script.blocks[i]);
  }
  return out;
}

// Writes each block as the reader delivers it, so no complete BcsScript is built here. The lambda
// captures by reference, so all blocks share the writer, its cached slots and the output.
std::string bcs_to_baf(std::string_view file, std::string_view bcs_text, ScriptTables& tables) {
  check_tables(file, tables);
  BafWriter writer(tables);
  std::string out;
  // The source is about two fifths of the compiled text.
  out.reserve(bcs_text.size() / 5 * 2 + 16);
  size_t number = 0;
  read_bcs_blocks(file, bcs_text, [&](const BcsBlock& block) {
    write_block(writer, out, file, ++number, block);
  });
  return out;
}

}  // namespace ulvas
