#pragma once
// The base rows of a block's binds table: one row per binding of its
// variables, numbered by __rn. One dispatcher tries the arms in a fixed
// order; each recognises one plan shape and emits one INSERT opening with a
// fixed comment (kept in the SQL, so EXPLAIN shows which arm ran).
//
// Served: a block of an index procedure call (its hits, crossed with the
// carried rows), a write-only block (its single driving row), a block that
// only carries the previous block's rows, a block driven by UNWIND lists
// (crossed with the carried rows), and a MATCH of nodes and fixed-length
// relationships (joined from the carried rows, crossed with UNWIND lists).
// Row sources, variable-length relationships and filters that must run
// after binding are refused as unsupported shapes.

#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/held_values.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/pattern_components.h"
#include "core/backends/default/staged/stage3/stage3_steps.h"

namespace zarn::staged {

// Appends to `steps`: the binds-table DDL of the effective target (the
// step's table), the
// arm's INSERT and, when the seed table is the target itself, the swap of
// the fresh "{target}__next" into the target's name. Throws InvalidQuery
// "unsupported Stage3 shape: ..." for a shape no arm serves. The arm that
// crosses a MATCH's parts applies `filter` as it makes the rows.
void build_base_binds(const Stage3Context& context, const Stage3Analysis& analysis, const BaseStep& step,
                      std::vector<engine::Op>& steps, MadeRowsFilter* filter = nullptr);

// The seed values the base rows read from a holding table
// (held_seed_values.h): those UNWIND lists driving the rows read after
// them, or the seed's own held columns the rows carry unchanged.
HeldSeedValues base_held_values(const Stage3Context& context, const Stage3Analysis& analysis, const BaseStep& step);

// The INSERT of the unit driver: exactly one row, __rn 1, every other
// column a typed NULL, so a write-only block runs once.
std::string unit_driver_insert_sql(const std::string& target, const BindsSchema& schema);

// The INSERT that carries the seed's rows unchanged, renumbered by the
// seed's __rn: seed columns copied (a value handed over as "{alias}" fills
// "{alias}__value"), "{var}__id" derived from a carried entity value "{var}"
// when only that was carried, "{alias}__{field}" read out of a carried
// value, other columns typed NULLs. The columns `held` names are not
// filled: the rows carry the seed's kHeldRowColumn to read them by.
std::string seed_carry_insert_sql(const std::string& target, const BindsSchema& schema, const SeedTable& seed,
                                  const BlockIds* block_ids, const HeldSeedValues& held = {});

}  // namespace zarn::staged
