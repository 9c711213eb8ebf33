// The installer's side of the newer TP2 language: its interpreter (src/tp2)
// runs a component's actions and reaches the game only through the host
// made here, whose every write goes through the component's transaction.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "install/tp_context.h"
#include "tp2/program.h"

namespace ulvas {

// The interpreter's state for one run of a newer file in `context` (made
// on first use, kept in the context from component to component).
struct NewerRun;

// Whether the context's file is one of the newer language.
bool is_newer_file(const TpContext& context);

// Why component `index` of a newer file is not offered, or none.
std::optional<std::string> newer_refusal(TpContext& context, size_t index);

// The flags of component `index` of a newer file.
const tp2::ComponentHeader& newer_header(const TpContext& context, size_t index);

// The order in which the driver offers the components of a newer file: one
// entry per component, except that the components sharing a SUBCOMPONENT
// title form one entry, at the place of the first of them.
std::vector<std::vector<size_t>> newer_offer_order(TpContext& context);

// What a newer file shows before its components: its VERSION, and the
// offer of its README (asked once, only while questions are answered on
// the console; the file is shown with the system's viewer).
void newer_file_start(TpContext& context);

// Runs component `index` of a newer file (its ALWAYS actions first).
// True when a WARN of it ran.
bool run_newer_component(TpContext& context, size_t index);

}  // namespace ulvas
