#pragma once
// The grouping query of a RETURN or WITH with aggregates over a block's
// binds table: one row per group of equal non-aggregate items, each item in
// a positional column "__g<i>", the group's first binds row as "__rn0", and
// the binds columns that expressions computed after grouping still read.
// Those expressions (count(*) + 1, [x IN collect(n.age) WHERE x > 30], the
// WHERE after a WITH) are evaluated over a grouped row aliased b by the
// projection's own scalar SQL: "__agg_<n>" and the grouping aliases name
// their grouped columns, and graph variables read their carried id columns.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/stage5/aggregate_items.h"

namespace zarn::staged {

struct GroupedItem {
  std::string alias;
  // The item's value over a grouped row: a node or relationship item gives
  // its full value, any other item its grouped or computed value unchanged.
  std::string value;
  // What ORDER BY of the alias sorts by: the id for graph items, else the value.
  std::string order_value;
  // Node, relationship (NodeId, EdgeId included): the grouped id column.
  std::optional<std::string> id_value;
  std::uint8_t column_kind = 0;  // 1 node, 2 relationship, 0 any other value
  bool is_count = false;
  bool may_hold_ref = false;  // a value that may be a runtime reference
};

struct GroupedRows {
  std::string select;  // the grouping SELECT, without a trailing semicolon
  std::vector<GroupedItem> items;  // per projection item, in item order
  std::map<std::string, std::string> overrides;  // names read over a grouped row
  bool has_group_keys = false;
};

// `late` are further expressions evaluated over the grouped rows (a WITH's
// WHERE). Throws EngineError: InvalidQuery "unsupported Stage5 shape: ..."
// when no item aggregates, plus the errors of the
// aggregate and scalar SQL; Internal for a variable slot outside the plan.
GroupedRows grouped_rows(const ProjectionScope& scope, const engine::ir::Projection& projection, GroupingClause clause,
                         const std::vector<const engine::ir::IRExpr*>& late = {});

// `scope` over a grouped row b instead of a binds row: a grouped row has no
// "__rn" of its own, so a path is read for the group's first binds row
// ("__rn0"). Everything written over grp reads through this scope.
ProjectionScope grouped_rows_scope(const ProjectionScope& scope);

// SQL of an expression evaluated after grouping, over a grouped row b.
std::string grouped_expr_sql(const ProjectionScope& scope, const GroupedRows& rows, const engine::ir::IRExpr& expr);

}  // namespace zarn::staged
