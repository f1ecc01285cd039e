#pragma once
// Node seeds: per node variable of a pattern, a query of the ids of the
// nodes that may stand for it, from its labels, the ids its filters allow
// and the part of its own filter that runs while it is bound. The pattern
// builders put the seeds into their WITH clause and start their joins from
// them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// The top-level conjuncts of a MATCH's WHERE that test a property of the
// node at `slot` for membership in a list literal of mixed kinds
// (sql::read::mixed_list_membership), which stay expressions of the WHERE:
// the node's seed tests them too, so joins and walks start from the nodes
// that pass. The WHERE still runs on the rows. Nothing when there are none.
std::optional<engine::ir::ResolvedWhereIR> where_seed_filter(const engine::ir::ResolvedWhereIR& where,
                                                             engine::ir::Slot slot);

// Whether the node has labels, allowed ids (`node_ids`, null when its
// filters allow any), a filter that its seed applies or WHERE conjuncts it
// applies too (`where_filter`, from where_seed_filter; null for none).
bool node_seed_constrains(const BlockIds& ids, const engine::ir::NodeBinding& node,
                          const std::vector<std::int64_t>* node_ids, const engine::ir::ResolvedWhereIR* where_filter);

// "SELECT n.id AS {column}\nFROM node n" followed by the property joins and
// a WHERE of the id test, the label-group test and the property conditions.
// A filter that does not push down is left to the deferred filters and not
// applied here.
std::string node_seed_sql(const BlockIds& ids, const std::string& column, const engine::ir::NodeBinding& node,
                          const std::vector<std::int64_t>* node_ids, const engine::ir::ResolvedWhereIR* where_filter);

}  // namespace zarn::staged
