#pragma once
// The filters a pattern element applies while it is bound: its labels, and
// its own filter when every conjunct compares one of its properties with a
// constant (filter_pushes_down, block_analysis.h). Property tests are joins
// of the property table, written by the read path's local filters over the
// block's dictionary snapshot.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::staged {

struct ElementFilterSql {
  std::string joins;                    // JOIN lines, each ending in "\n"
  std::vector<std::string> conditions;  // for the WHERE clause; "0" matches nothing
};

// Appends the property joins and conditions of a pushed-down filter on
// `target` (its property rows aliased "{alias_prefix}_p{i}"). A key without
// a dictionary id holds no value: IS NULL and NOT EXISTS tests pass, every
// other test is "0".
void append_pushed_filter_sql(const BlockIds& ids, const sql::read::LocalFilterTarget& target,
                              std::string_view alias_prefix, const engine::ir::ResolvedWhereIR& filter,
                              ElementFilterSql& out);

// The label groups holding every label, as a subquery; labels without an id
// select no group.
std::string labels_group_subquery_sql(const BlockIds& ids, const std::vector<std::string>& labels);

// The ids of the relationship types that have one, in the given order.
std::vector<std::int64_t> rel_type_ids(const BlockIds& ids, const std::vector<std::string>& types);

// "(1, 2)"; the empty list is "(NULL)", which no type id is in.
std::string id_list_sql(const std::vector<std::int64_t>& ids);

// " AND {alias}.type_id IN {ids}" for a typed relationship, else empty. A
// type without an id is kept out of the list and never widens it: when no
// type has one, the list is "(NULL)" and nothing matches.
std::string edge_type_filter_sql(const BlockIds& ids, std::string_view alias, const std::vector<std::string>& types);
// The same test as " AND +{alias}.type_id IN {ids}", for an undirected join
// that must be driven from its bound ends: the unary plus keeps the type
// indexes from driving it (without statistics SQLite takes an equality on
// the type for a handful of rows and would read every relationship of the
// type for each row reaching the join).
std::string edge_type_check_sql(const BlockIds& ids, std::string_view alias, const std::vector<std::string>& types);

}  // namespace zarn::staged
