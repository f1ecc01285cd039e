#pragma once
// The ids a node variable can stand for by its filters: conjuncts such as
// id(n) = 5 or id(n) IN [1, 2]. The node's seed then reads those nodes by
// their key instead of every node; the filters still run on the rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/ir_filter.h"

namespace zarn::staged {

// Folds the id tests of `filter` on node `slot` into `ids` (absent: no
// constraint yet). Only top-level conjuncts count; an Or, a Not or a
// pattern test adds nothing. Two constraints keep the ids of the earlier
// that the later admits, in the earlier's order; the result may be empty,
// which no node meets.
void add_node_id_constraint(const engine::ir::ResolvedWhereIR& filter, engine::ir::Slot slot,
                            std::optional<std::vector<std::int64_t>>& ids);

// "{column} = {id}" for one id, "{column} IN ({ids})" for more, "0" for none.
std::string id_constraint_predicate_sql(const std::vector<std::int64_t>& ids, std::string_view column);

}  // namespace zarn::staged
