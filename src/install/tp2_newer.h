// The installer's side of the newer TP2 language: its interpreter (src/tp2)
// runs a component's actions and reaches the game only through the host
// made here, whose every write goes through the component's transaction.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "install/tp.h"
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

// How the driver offers one component: with its question, or with an
// answer already chosen ("Y", "U").
using OfferComponent = std::function<void(size_t index, std::optional<std::string> preset)>;

// Offers the components of a newer file in order through `offer`: its
// VERSION and README first, a GROUP's title before the first component of
// each run of them, and the components sharing a SUBCOMPONENT title as one
// choice at the place of the first of them. `unanswered` tells (and is
// set when) the console input has ended.
void offer_newer_components(TpContext& context,
                            std::optional<UnansweredComponentQuestion>& unanswered,
                            const OfferComponent& offer);

// Runs component `index` of a newer file (its ALWAYS actions first).
// True when a WARN of it ran.
bool run_newer_component(TpContext& context, size_t index);

}  // namespace ulvas
