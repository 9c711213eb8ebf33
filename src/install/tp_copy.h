// The copy actions of a component (COPY, COPY_EXISTING and
// COPY_EXISTING_REGEXP) and the patch engine that changes a file's bytes on
// the way; EXTEND_TOP and EXTEND_BOTTOM use the same engine. Every file is
// written through open_for_writing, so it is backed up and recorded first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/tp_context.h"
#include "script/tp2_tree.h"

namespace ulvas {

// Executes one copy action for the current component. A failure (unreadable
// source, missing resource, failing patch, unwritable target) passes on and
// fails the component.
void run_copy_action(TpContext& context, const Tp2Action::Copy& copy);

// The patched contents. Fails on any patch whose location, value or range
// does not fit the contents.
std::string apply_patch(TpContext& context, std::string contents, const Tp2Patch& patch);
// The patches applied in order, each on the result of the previous one.
std::string apply_patches(TpContext& context, std::string contents,
                          const std::vector<Tp2Patch>& patches);

// The byte offset a location text stands for: a symbolic location (exact
// name) or integer text. Otherwise prints the unknown-location report with
// every known location and fails.
int32_t resolve_location(std::string_view location);

// The table of symbolic patch locations, in its own order.
const std::vector<std::pair<std::string, int32_t>>& symbolic_locations();

// The part of a compiled-script text between its first line and its final
// "SC" line (empty for an empty text). A text without one prints
// "ERROR: not a BCS script" and fails with "not a BCS script".
std::string script_body(std::string_view text);

// Whether the contents satisfy the copy conditions; the first that does not
// hold is noted in the run log ("Not copying [source] to [destination] ...").
bool copy_conditions_hold(std::string_view contents, const std::vector<CopyCondition>& conditions,
                          std::string_view source, std::string_view destination);

// The file pairs of a copy action after COPY_EXISTING_REGEXP expansion and
// after directories given as sources are replaced by their files.
std::vector<std::pair<std::string, std::string>> expand_copy_pairs(TpContext& context,
                                                                   const Tp2Action::Copy& copy);

}  // namespace ulvas
