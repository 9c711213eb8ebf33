/*
 * Compiles parsed BAF scripts into BCS, either as a structure or directly as text. A prototype
 * from the game's tables decides which field of the compiled trigger or action each argument lands
 * in, and that layout is kept for later calls. A bad call is recorded as an error and left out,
 * and compiling goes on with the next one, so one run can report several mistakes. The tables are
 * checked once before the first block, and callers get no blocks when that check fails.
 */
#include "baf/baf_compile.h"

#include <unordered_map>

#include "baf/baf_parser.h"
#include "baf/reused_items.h"
#include "base/case.h"
#include "base/failure.h"
#include "base/format.h"
#include "base/output.h"

namespace ulvas {

// Recognises the action by shape, not by name: the first prototype with a parameter of type A is
// returned. The pointer refers into the tables; null means that no action takes another action.
const Prototype* action_override_prototype(ScriptTables& tables) {
  for (const Prototype& prototype : tables.actions().prototypes()) {
    for (const IdsParameter& parameter : prototype.parameters) {
      if (parameter.type == 'A') return &prototype;
    }
  }
  return nullptr;
}

// Assigns each parameter to a field of the compiled record, in declaration order, with one slot
// per parameter so that slot i always belongs to parameter i. Returns nothing when the record has
// no room or a type is unknown; `error` is written only then and must not be null.
std::optional<std::vector<ParameterSlot>> parameter_slots(const Prototype& prototype,
                                                          bool trigger, std::string* error) {
  // Worked out before any slot is given, because the object parameter may come before the action
  // parameter that changes where it goes.
  bool override_action = false;
  for (const IdsParameter& parameter : prototype.parameters) {
    override_action = override_action || parameter.type == 'A';
  }
  std::vector<ParameterSlot> slots;
  int ints = 0, strings = 0, objects = 0, points = 0, actions = 0;
  auto too_many = [&](const char* what) {
    *error = format("%s %s takes more %s than a compiled %s holds", trigger ? "trigger" : "action",
                    prototype.name, what, trigger ? "trigger" : "action");
    return std::nullopt;
  };
  const std::vector<IdsParameter>& parameters = prototype.parameters;
  for (size_t i = 0; i < parameters.size(); ++i) {
    ParameterSlot slot;
    slot.type = parameters[i].type;
    switch (slot.type) {
      case 'I':
        // Three integers fit, with indexes 0 to 2; a fourth is refused.
        if (ints == 3) return too_many("integers");
        slot.index = ints++;
        break;
      case 'S':
        // A string labelled Area, in any case, directly after another string shares that string's
        // field and uses up none of the two. Strings labelled Name, Area, Other get indexes 0, 0
        // (scope) and 1. A second Area in a row gets a field of its own, since the string before
        // it is already a scope.
        if (i > 0 && parameters[i - 1].type == 'S' && !slots.back().scope &&
            latin1_upper(parameters[i].label) == "AREA") {
          slot.scope = true;
          slot.index = slots.back().index;
          break;
        }
        if (strings == 2) return too_many("strings");
        slot.index = strings++;
        break;
      case 'O':
        if (trigger) {
          if (objects == 1) return too_many("objects");
          slot.index = objects++;
        } else if (override_action) {
          // With an action parameter present, the object is the actor and goes to index 0.
          if (objects == 1) return too_many("objects");
          slot.index = objects++;
        } else {
          // Ordinary actions put their objects at indexes 1 and 2, leaving 0 free for the actor of
          // an enclosing override.
          if (objects == 2) return too_many("objects");
          slot.index = 1 + objects++;
        }
        break;
      case 'P':
        // Triggers have no field for a point or an action, so either type is refused for them.
        // Points and actions need no index, as an action holds at most one of each.
        if (trigger || points == 1) return too_many("points");
        ++points;
        break;
      case 'A':
        if (trigger || actions == 1) return too_many("actions");
        ++actions;
        break;
      default:
        *error = format("%s %s has a parameter of unknown type %s", trigger ? "trigger" : "action",
                        prototype.name, std::string(1, slot.type));
        return std::nullopt;
    }
    slots.push_back(slot);
  }
  return slots;
}

namespace {

// Thrown after a call's error was recorded: the call is left out.
struct CallFailed {};

// Holds the state of one run: where errors go and the slots already worked out. Call ready() first
// and block() only if it returned true. The tables, diagnostics and translations are not owned and
// must outlive the compiler; the translations may be null.
class BafCompiler {
 public:
  BafCompiler(std::string_view file, ScriptTables& tables, Diagnostics& diagnostics,
              ScriptTranslations* translations)
      : file_(file), tables_(tables), diagnostics_(diagnostics), translations_(translations) {}

  // Whether the game's tables can compile scripts; otherwise the error.
  bool ready() {
    // Recorded with error() and not fail_at(), because no call is being compiled here and nothing
    // would catch CallFailed.
    if (!tables_.unsupported_engine().empty()) {
      error({1, 1}, unsupported_engine_message(tables_.unsupported_engine()));
      return false;
    }
    if (!tables_.has_prototypes()) {
      error({1, 1}, "the game has no TRIGGER.IDS and ACTION.IDS to compile scripts with");
      return false;
    }
    return true;
  }

  // Compiles `block` into `out`, whose elements (and their strings) serve
  // again: every field of a trigger or action is set when it is compiled.
  void block(const BafBlock& block, BcsBlock& out) {
    // Counts the triggers kept so far, which falls behind i as soon as one is left out.
    size_t triggers = 0;
    for (size_t i = 0; i < block.triggers.size(); ++i) {
      const BafCall& call = block.triggers[i];
      try {
        trigger(call, next_item(out.triggers, triggers));
      } catch (const CallFailed&) {
        // The item was already taken when the call failed, so the count steps back and the next
        // trigger overwrites the half-filled one.
        --triggers;  // left out
        continue;
      }
      check_or_count(call, block.triggers.size() - i - 1);
    }
    // Cuts off items left from a larger earlier block or a failed last trigger. If the block
    // before had five triggers and this one has two, three are dropped here.
    out.triggers.resize(triggers);
    out.responses.resize(block.responses.size());
    for (size_t r = 0; r < block.responses.size(); ++r) {
      const BafResponse& response = block.responses[r];
      BcsResponse& compiled = out.responses[r];
      compiled.weight = response.weight;
      size_t actions = 0;
      for (const BafCall& call : response.actions) {
        try {
          action(call.position, call.name, call.arguments, next_item(compiled.actions, actions));
        } catch (const CallFailed&) {
          --actions;  // left out
        }
      }
      // The same cut as for triggers; a response whose actions all failed stays, with its weight
      // and no actions.
      compiled.actions.resize(actions);
    }
  }

 private:
  void error(BafPosition at, std::string message) {
    diagnostics_.push_back(
        {Diagnostic::Severity::kError, file_, at.line, at.column, std::move(message)});
  }
  // Never returns, so callers may use a looked-up value right after their check. The exception
  // must be caught in block(), which is why trigger() and action() are called from within its try
  // blocks.
  [[noreturn]] void fail_at(BafPosition at, std::string message) {
    error(at, std::move(message));
    throw CallFailed{};
  }

  // What translation reference `term` stands for, through `lookup`; an
  // error when there are no translations or no translation of its number.
  template <typename Lookup>
  auto translated(const BafTerm& term, Lookup lookup) {
    if (!translations_) {
      fail_at(term.position,
              format("@%d: translation references are resolved only when a mod compiles "
                     "the script",
                     term.number));
    }
    auto value = lookup(static_cast<int32_t>(term.number));
    if (!value) fail_at(term.position, format("no translation provided for @%d", term.number));
    return *value;
  }

  // OR(n) makes the next n triggers alternatives: fewer than n after it is
  // a script that does not say what it means (a warning; it compiles).
  void check_or_count(const BafCall& call, size_t following) {
    // Only a single literal number can be checked; any other argument passes without a warning.
    if (!CaseInsensitiveEqual()(call.name, "OR") || call.arguments.size() != 1 ||
        call.arguments[0].kind != BafTerm::Kind::kNumber) {
      return;
    }
    int64_t count = call.arguments[0].number;
    // The sign is tested first, because a negative count would turn into a huge unsigned number.
    // `following` counts triggers in the source, including those left out later. OR(3) with two
    // triggers after it gives the warning.
    if (count >= 0 && static_cast<uint64_t>(count) <= following) return;
    diagnostics_.push_back({Diagnostic::Severity::kWarning, file_, call.position.line,
                            call.position.column,
                            format("OR(%d) is followed by %d trigger(s)", count, following)});
  }

  // The slots of a prototype, worked out once per run of the compiler.
  const std::vector<ParameterSlot>& slots_of(const Prototype& prototype, BafPosition position,
                                             const std::vector<BafTerm>& arguments,
                                             bool is_trigger) {
    // The address alone serves as key: a prototype comes from either the trigger or the action
    // table, so `is_trigger` is the same each time. Failures are not stored, so each call of an
    // unusable prototype reports its own error.
    auto found = slots_.find(&prototype);
    if (found == slots_.end()) {
      std::string message;
      std::optional<std::vector<ParameterSlot>> slots =
          parameter_slots(prototype, is_trigger, &message);
      if (!slots) fail_at(position, message);
      found = slots_.emplace(&prototype, std::move(*slots)).first;
    }
    // Checked on every call, since the stored slots say nothing about this call's arguments. The
    // error points at the first surplus one: with two expected and three given, at arguments[2].
    // Too few arguments are accepted here.
    if (arguments.size() > prototype.parameters.size()) {
      fail_at(arguments[prototype.parameters.size()].position,
              format("too many arguments for %s (%d expected)", prototype.name,
                     prototype.parameters.size()));
    }
    return found->second;
  }

  // Needed because compiled items are reused; an object left out of a call must not keep the one
  // from an earlier block.
  static void clear(BcsObject& object) {
    object.filter.fill(0);
    object.functions.fill(0);
    object.name.clear();
  }

  // Sets every field of `out` before reading the arguments, so missing ones leave zeros and empty
  // strings. Points and actions need no case, as parameter_slots() refuses them for triggers.
  void trigger(const BafCall& call, BcsTrigger& out) {
    const Prototype* prototype = tables_.triggers().find(call.name);
    if (!prototype) fail_at(call.position, format("unknown trigger [%s]", call.name));
    const std::vector<ParameterSlot>& slots =
        slots_of(*prototype, call.position, call.arguments, true);
    out.id = prototype->id;
    out.flags = call.negated ? 1 : 0;
    out.int1 = out.int2 = out.int3 = 0;
    out.s1.clear();
    out.s2.clear();
    clear(out.object);
    int64_t* ints[3] = {&out.int1, &out.int2, &out.int3};
    std::string* strings[2] = {&out.s1, &out.s2};
    for (size_t i = 0; i < slots.size(); ++i) {
      const IdsParameter& parameter = prototype->parameters[i];
      const BafTerm* argument = i < call.arguments.size() ? &call.arguments[i] : nullptr;
      switch (slots[i].type) {
        case 'I': *ints[slots[i].index] = integer(*prototype, parameter, argument); break;
        case 'S': add_string(*strings[slots[i].index], *prototype, slots[i], argument); break;
        case 'O': if (argument) object(*argument, out.object); break;
      }
    }
  }

  // The action `name` with `arguments` (a call, or the action inside an
  // ActionOverride) into `out`.
  void action(BafPosition position, std::string_view name, const std::vector<BafTerm>& arguments,
              BcsAction& out) {
    const Prototype* prototype = tables_.actions().find(name);
    if (!prototype) fail_at(position, format("unknown action [%s]", name));
    // The reference stays valid while a nested action() adds entries to the map, because
    // unordered_map does not move its elements when it grows.
    const std::vector<ParameterSlot>& slots = slots_of(*prototype, position, arguments, false);
    out.id = prototype->id;
    for (BcsObject& object : out.objects) clear(object);
    out.int0 = out.x = out.y = out.int1 = out.int2 = 0;
    out.s1.clear();
    out.s2.clear();
    // Slot index to field: the first integer goes to int0, the second to int1, the third to int2.
    // A point has x and y to itself.
    int64_t* ints[3] = {&out.int0, &out.int1, &out.int2};
    std::string* strings[2] = {&out.s1, &out.s2};
    for (size_t i = 0; i < slots.size(); ++i) {
      const IdsParameter& parameter = prototype->parameters[i];
      const BafTerm* argument = i < arguments.size() ? &arguments[i] : nullptr;
      switch (slots[i].type) {
        case 'I': *ints[slots[i].index] = integer(*prototype, parameter, argument); break;
        case 'S': add_string(*strings[slots[i].index], *prototype, slots[i], argument); break;
        case 'O':
          if (argument) object(*argument, out.objects[static_cast<size_t>(slots[i].index)]);
          break;
        case 'P': if (argument) point(*argument, out.x, out.y); break;
        case 'A': {
          // The one parameter that cannot be left out, since there is no action to store in its
          // absence. A bare word is accepted as an action without arguments.
          if (!argument) fail_at(position, format("%s needs an action", prototype->name));
          if (argument->kind != BafTerm::Kind::kCall && argument->kind != BafTerm::Kind::kWord) {
            fail_at(argument->position, format("an action expected in %s", prototype->name));
          }
          // The inner action takes the place of this one, with its actor.
          BcsObject actor = std::move(out.objects[0]);
          // Compiles into the same `out`, which resets every field, including the id and the
          // actor; hence the actor was moved aside first.
          action(argument->position, argument->text, argument->items, out);
          // Ordinary actions never fill objects[0], so an actor found here means the inner action
          // was itself an override. The record has room for only one.
          if (!out.objects[0].empty()) {
            fail_at(argument->position, format("%s inside %s", prototype->name, prototype->name));
          }
          out.objects[0] = std::move(actor);
          break;
        }
      }
    }
  }

  // A missing argument counts as 0 and a literal is taken as it stands. A translation reference
  // becomes a string number, and a word is looked up in the IDS file named by the parameter.
  int64_t integer(const Prototype& prototype, const IdsParameter& parameter,
                  const BafTerm* argument) {
    if (!argument) return 0;
    if (argument->kind == BafTerm::Kind::kNumber) return argument->number;
    if (argument->kind == BafTerm::Kind::kTranslation) {
      return translated(*argument, [&](int32_t n) { return translations_->string_number(n); });
    }
    if (argument->kind != BafTerm::Kind::kWord) {
      fail_at(argument->position, format("%s of %s must be a number or a symbol", parameter.label,
                                         prototype.name));
    }
    if (parameter.ids_file.empty()) {
      fail_at(argument->position, format("unknown symbol [%s]: %s of %s takes a number",
                                         argument->text, parameter.label, prototype.name));
    }
    return symbol(argument->text, parameter.ids_file, argument->position);
  }

  int64_t symbol(const std::string& word, const std::string& ids_file, BafPosition at) {
    const IdsTable* table = tables_.ids(ids_file);
    if (!table) {
      fail_at(at, format("unknown symbol [%s]: the game has no %s.IDS", word, ids_file));
    }
    std::optional<int64_t> value = table->value_of(word);
    if (!value) fail_at(at, format("unknown symbol [%s] (not in %s.IDS)", word, ids_file));
    return *value;
  }

  // Appends to a field that may already hold text, because a name and its scope share one.
  void add_string(std::string& slot, const Prototype& prototype, const ParameterSlot& where,
                  const BafTerm* argument) {
    if (!argument) return;
    std::string translation;
    if (argument->kind == BafTerm::Kind::kTranslation) {
      translation = translated(*argument, [&](int32_t n) { return translations_->text(n); });
    } else if (argument->kind != BafTerm::Kind::kString) {
      fail_at(argument->position, format("a string expected in %s", prototype.name));
    }
    const std::string& text =
        argument->kind == BafTerm::Kind::kTranslation ? translation : argument->text;
    // The compiled text puts its strings between double quotes, so a quote inside would end the
    // string early. Translated text is checked as well as literals.
    if (text.find('"') != std::string::npos) {
      fail_at(argument->position, "a string of a compiled script cannot hold a double quote");
    }
    // The scope comes later in the source but first in the field: "UlvBellRung" followed by the
    // scope "GLOBAL" gives "GLOBALUlvBellRung".
    if (where.scope) {
      slot.insert(0, text);
    } else {
      slot += text;
    }
  }

  void point(const BafTerm& argument, int64_t& x, int64_t& y) {
    // Exactly two literal numbers are needed; symbols and translation references are refused.
    // [100.200] gives x 100 and y 200.
    if (argument.kind != BafTerm::Kind::kBracket || argument.items.size() != 2 ||
        argument.items[0].kind != BafTerm::Kind::kNumber ||
        argument.items[1].kind != BafTerm::Kind::kNumber) {
      fail_at(argument.position, "a point [x.y] expected");
    }
    x = argument.items[0].number;
    y = argument.items[1].number;
  }

  // `term` into `out`, which is clear.
  void object(const BafTerm& term, BcsObject& out) {
    int depth = 0;
    object_into(term, out, depth);
  }

  // Fills `out` from `term`; `depth` is the number of object functions
  // found so far (the innermost is found last, so they are collected
  // outermost first and turned round at the end).
  void object_into(const BafTerm& term, BcsObject& out, int& depth) {
    switch (term.kind) {
      case BafTerm::Kind::kString:
        if (term.text.find('"') != std::string::npos) {
          fail_at(term.position, "a string of a compiled script cannot hold a double quote");
        }
        out.name = term.text;
        return;
      case BafTerm::Kind::kBracket: filter(term, out); return;
      case BafTerm::Kind::kNumber:
        fail_at(term.position, format("an object expected, found the number %d", term.number));
      case BafTerm::Kind::kTranslation:
        fail_at(term.position, format("an object expected, found @%d", term.number));
      case BafTerm::Kind::kWord:
      case BafTerm::Kind::kCall: {
        std::optional<int64_t> value = tables_.objects().value_of(term.text);
        if (!value) fail_at(term.position, format("unknown object [%s]", term.text));
        if (term.items.size() > 1) {
          fail_at(term.items[1].position, format("%s takes one object", term.text));
        }
        // Inner functions first: they take the lower slots.
        if (!term.items.empty()) object_into(term.items[0], out, depth);
        // Tested after the recursion, when `depth` is the number of names stored by the inner
        // terms. Five fit, and the innermost word counts as one of them.
        if (depth == 5) {
          fail_at(term.position, "object functions nested more than five deep");
        }
        // Slots fill from the inside out: for A(B(C)) the value of C goes to index 0, B to 1 and A
        // to 2.
        out.functions[static_cast<size_t>(depth++)] = *value;
        return;
      }
    }
  }

  // The position of a part decides which IDS table explains it. Parts not given keep the 0 set by
  // clear(), and numbers are stored without a lookup.
  void filter(const BafTerm& term, BcsObject& out) {
    if (term.items.size() > 7) fail_at(term.items[7].position, "a filter has at most seven parts");
    for (size_t i = 0; i < term.items.size(); ++i) {
      const BafTerm& part = term.items[i];
      if (part.kind == BafTerm::Kind::kNumber) {
        out.filter[i] = part.number;
      } else if (i == 0 && CaseInsensitiveEqual()(part.text, "ANYONE")) {
        out.filter[i] = 0;
      } else {
        const IdsTable* table = tables_.filter(static_cast<int>(i));
        std::optional<int64_t> value = table ? table->value_of(part.text) : std::nullopt;
        if (!value) {
          fail_at(part.position, format("unknown symbol [%s] (not in %s.IDS)", part.text,
                                        kFilterIdsFiles[i]));
        }
        out.filter[i] = *value;
      }
    }
  }

  std::string file_;
  ScriptTables& tables_;
  Diagnostics& diagnostics_;
  ScriptTranslations* translations_;
  std::unordered_map<const Prototype*, std::vector<ParameterSlot>> slots_;
};

}  // namespace

// Compiles a whole tree and leaves it to the caller to look at `diagnostics`: the script comes
// back even when calls were left out of it, and has no blocks when the tables cannot be used.
BcsScript compile_baf(const BafScript& tree, ScriptTables& tables, Diagnostics& diagnostics,
                      ScriptTranslations* translations) {
  BafCompiler compiler(tree.file, tables, diagnostics, translations);
  BcsScript script;
  if (!compiler.ready()) return script;
  script.blocks.resize(tree.blocks.size());
  for (size_t i = 0; i < tree.blocks.size(); ++i) compiler.block(tree.blocks[i], script.blocks[i]);
  return script;
}

// Parse errors and compile errors end up in the same list, and whatever tree the parser returned
// is compiled.
BcsScript compile_baf_source(std::string_view file, std::string_view text, ScriptTables& tables,
                             Diagnostics& diagnostics, ScriptTranslations* translations) {
  BafScript tree = parse_baf(file, text, diagnostics);
  return compile_baf(tree, tables, diagnostics, translations);
}

// Goes straight from source to compiled text without building a tree or a script. Diagnostics are
// collected here and passed to report_diagnostics() at the end, also when nothing was compiled.
std::string baf_to_bcs(std::string_view file, std::string_view text, ScriptTables& tables,
                       ScriptTranslations* translations) {
  Diagnostics diagnostics;
  BafCompiler compiler(file, tables, diagnostics, translations);
  std::string out;
  if (compiler.ready()) {
    // Each block compiled and written as soon as it is parsed: the compiled
    // text is about two and a half times the source.
    out.reserve(16 + text.size() / 2 * 5);
    out += "SC\n";
    // One block serves for the whole script, so its items and strings are reused; it must be
    // written out before the next block is compiled into it.
    BcsBlock compiled;
    parse_baf_blocks(file, text, diagnostics, [&](BafBlock& block) {
      compiler.block(block, compiled);
      append_bcs_block(out, compiled);
    });
    out += "SC\n";
  }
  report_diagnostics(diagnostics);
  return out;
}

}  // namespace ulvas
