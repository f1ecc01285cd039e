#pragma once
// Naming the slots a block's MATCH left anonymous, so that later stages can
// carry them in the binds table under a name no user can write.

#include "core/engine/ir/lower_match.h"

namespace zarn::engine::ir {

// Every unnamed node slot becomes "__anon_n<slot>", every unnamed
// relationship slot "__anon_r<slot>"; the name-to-slot maps are rebuilt
// from the lists.
void name_anonymous_slots(LoweredMatch& match);

}  // namespace zarn::engine::ir
