#pragma once
// The SQL aggregate of one aggregate item of a RETURN or WITH over the
// block's binds table (alias b): count, sum, avg, min, max, collect and the
// percentiles, with DISTINCT. RETURN and WITH accept slightly different
// arguments and word their refusals differently; the SQL is the same.

#include <string>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"
#include "core/engine/ir/ir_projection.h"

namespace zarn::staged {

enum class GroupingClause : std::uint8_t { Return, With };

// "COUNT(1)", "COALESCE(SUM(...), 0)" (a sum over no number is 0),
// "zarn_cypher_collect(DISTINCT ...)", "zarn_cypher_percentile_disc(x, p)", ...
// collect() of a node or relationship gathers its JSON object marked with
// its kind; the other aggregates work on ids. sum() and avg() skip values
// that are not numbers.
//
// Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..." for
// arguments the clause does not take (RETURN: sum(*) and the like, sum/avg/
// min/max over type(r); both: DISTINCT percentiles, path values other than
// in count/collect), "<AggArg::...>: node var id <n> is empty" for an
// unnamed variable; Internal for a variable slot outside the plan's lists
// or a percentile without its argument.
std::string aggregate_item_sql(const ProjectionScope& scope, const engine::ir::AggItem& item, GroupingClause clause);

}  // namespace zarn::staged
