// BAF to BCS: the calls of a parsed script looked up in the game's
// TRIGGER.IDS and ACTION.IDS, their arguments put into the slots of the
// compiled layout, every symbol and object function taken from its IDS
// file. Unknown names and malformed arguments are diagnostics naming the
// file, line and name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "baf/baf_tree.h"
#include "baf/bcs.h"
#include "baf/diagnostic.h"
#include "baf/ids.h"

namespace ulvas {

// What the translation references (@N) of a script stand for: the
// translations of the mod that compiles it. An integer parameter (a string
// number, as of DisplayString) takes the string number @N resolves to, a new
// text being reserved as a new string; a string parameter takes the text
// itself. Both give nothing when there is no translation @N, and may fail
// (throw) where resolving a translation fails.
class ScriptTranslations {
 public:
  virtual ~ScriptTranslations() = default;
  virtual std::optional<int32_t> string_number(int32_t number) = 0;
  virtual std::optional<std::string> text(int32_t number) = 0;
};

// The compiled script; `diagnostics` receives every error (a script with
// errors leaves the calls that failed out). Without `translations` a
// translation reference is an error.
BcsScript compile_baf(const BafScript& tree, ScriptTables& tables, Diagnostics& diagnostics,
                      ScriptTranslations* translations = nullptr);

// Parses and compiles BAF source; the diagnostics of both steps.
BcsScript compile_baf_source(std::string_view file, std::string_view text, ScriptTables& tables,
                             Diagnostics& diagnostics, ScriptTranslations* translations = nullptr);

// BAF source to the text of a compiled script, for callers that want the
// result or a failure: the diagnostics are printed (console and log) and
// the first error is the failure's text.
std::string baf_to_bcs(std::string_view file, std::string_view text, ScriptTables& tables,
                       ScriptTranslations* translations = nullptr);

// The filter IDS files as messages name them, in the order of the parts
// (ScriptTables::filter tries the last under several names).
inline constexpr const char* kFilterIdsFiles[7] = {"EA",       "GENERAL", "RACE", "CLASS",
                                                   "SPECIFIC", "GENDER",  "ALIGN"};

// The prototype of ACTION.IDS that takes an action (ActionOverride), or null.
const Prototype* action_override_prototype(ScriptTables& tables);

// Where a parameter of a prototype goes: for I the integer slot (trigger:
// 0 int1, 1 int2, 2 int3; action: 0 int0, 1 int1, 2 int2), for S the
// string slot (0 s1, 1 s2), for O the object (a trigger's only object is
// 0; an action's first O is 1, its second 2, and ActionOverride's actor
// 0), for P and A 0. A string parameter labelled Area right after another
// string parameter is the scope of that one: it shares its slot and is
// written first (`scope`).
struct ParameterSlot {
  char type = 'I';
  int index = 0;
  bool scope = false;
};
// The slots of every parameter, or an empty optional and `error` set when
// the prototype has more parameters of a kind than the layout has slots.
std::optional<std::vector<ParameterSlot>> parameter_slots(const Prototype& prototype,
                                                          bool trigger, std::string* error);

}  // namespace ulvas
