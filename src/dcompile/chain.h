// The multi-speaker actions: CHAIN2 and CHAIN3 build a chain of new states
// that alternate between speakers and end in a given state; INTERJECT and
// INTERJECT_COPY_TRANS build such a chain and graft an entry to it into an
// existing state, guarded by a global variable so that it plays once. The
// D compiler applies them in its "process actions" pass; every dialogue
// they touch is already processed.
#pragma once

#include "dcompile/dc.h"
#include "script/d_tree.h"

namespace ulvas {

void apply_chain2(DCompiler& compiler, const DAction::Chain2& chain);
void apply_chain3(DCompiler& compiler, const DAction::Chain3& chain);
// Fails when the interjection has no texts (its entry would lead nowhere).
void apply_interject(DCompiler& compiler, const DAction::Interject& chain);
// Expects the exit transitions already expanded from their COPY_TRANS.
void apply_interject_copy_trans(DCompiler& compiler, const DAction::InterjectCopyTrans& chain);

}  // namespace ulvas
