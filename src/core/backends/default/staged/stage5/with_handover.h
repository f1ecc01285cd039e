#pragma once
// The hand-over of a block that ends in WITH without aggregates: the steps
// that create the next block's binds table and fill it from the current
// one. The WITH items are projected per binds row, then the WHERE after
// WITH, DISTINCT (the row with the lowest __rn of each group survives),
// ORDER BY (ties keep binds-table order), SKIP and LIMIT apply. Without
// DISTINCT, ordering and paging each row keeps its __rn; otherwise the
// surviving rows are numbered from 1 in output order. The current binds
// table is dropped once the next one is filled.
//
// Next-table columns per visible item: "<alias>__id" (INTEGER) for a node
// or relationship, "<alias>__value" for a value the block binds passed on
// unchanged, "<alias>" for anything computed; a WITH without visible items
// writes the column "_" (1).

#include <vector>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"
#include "core/engine/op.h"

namespace zarn::staged {

struct WithHandover {
  std::vector<engine::Op> steps;  // the create batch, then the fill statement
  SeedTable next;                 // what the next block is seeded from
};

// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for
// aggregates and a node field of an UNWIND without exactly one alias;
// Internal for a variable index outside the plan's lists; the errors of the
// value SQL and of the WHERE's filter tree unchanged.
WithHandover emit_with_handover(const ProjectionScope& scope, const engine::ir::Projection& projection);

}  // namespace zarn::staged
