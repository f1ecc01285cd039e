#pragma once
// The items of one SET or REMOVE clause of a block as SetWrite and
// RemoveWrite ops, their variables resolved against the block's scopes.

#include <set>
#include <string>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

struct SetItemScopes {
  const NameSlots& nodes;
  const NameSlots& edges;
  const NameSlots& values;
};

// Appends one write per item, in order; a property set to the null constant
// (also REMOVE n.k) is a removal, merged into the removal just before it
// when that one is of the same entity and clause. The writes of the clause
// share its `clause` number (the position of its first write). The names
// the items read or write are added to `referenced`. Throws EngineError InvalidQuery for a
// malformed item ("Unsupported item in SET clause", "`+=` in SET is only
// allowed on a variable", "Unknown variable '{}' in SET", ...) and for the
// refusals of the value lowerings.
void lower_set_items(const std::vector<ql::Expression>& items, const SetItemScopes& scopes,
                     std::vector<WriteOp>& writes, std::set<std::string>& referenced);

}  // namespace zarn::engine::ir
