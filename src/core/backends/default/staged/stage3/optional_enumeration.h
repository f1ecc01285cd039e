#pragma once
// OPTIONAL MATCH in a block: every row of the binds table is kept, once per
// match of the group, or once with NULL in the group's columns when it has
// none. Two statements do it: the enumeration table (one row per binds row
// and match, keyed by the row's "__rn") and the LEFT JOIN expand that
// rebuilds the binds table from it, numbering the rows again by the old
// "__rn" and the match order.
//
// The group's WHERE and the filters of its elements decide inside the
// enumeration whether a match counts, so a row whose matches all fail them
// keeps its NULLs. A variable the rows bind already is not matched again:
// its id is the row's, and a NULL id (an earlier OPTIONAL MATCH found
// nothing) matches nothing.

#include <string>
#include <vector>

#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/stage3_steps.h"
#include "core/engine/op.h"

namespace zarn::staged {

// The binds columns the group fills: the id columns of its own variables
// (not those it shares with the rows) and the edge paths of its
// variable-length relationships, in schema order.
std::vector<std::string> optional_group_columns(const Stage3Analysis& analysis,
                                                const engine::ir::OptionalMatchPlan& group);

// "DROP TABLE IF EXISTS {enum}; CREATE TEMP TABLE {enum} AS ..." over the
// binds table. A variable-length relationship of the group walks from the
// end bound first and fills its edge-path column. Throws InvalidQuery
// "unsupported Stage3 shape: ..." for an anonymous relationship whose
// filter cannot run inline and for a WHERE the binds-row filters cannot
// write.
std::string optional_enum_table_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                    const OptionalStep& step);

// The enumeration, its index, the new binds table and the expand that
// replaces the old one (the type-name table first when a filter reads it).
void push_optional_expand_steps(const Stage3Context& context, const Stage3Analysis& analysis,
                                const OptionalStep& step, std::vector<engine::Op>& steps);

}  // namespace zarn::staged
