#pragma once
// SQL fragments that pick a relationship's start or end node column. `alias`
// is the edge table's alias and `sql` an emitted fragment, both already SQL.

#include <string>
#include <string_view>

namespace zarn::sql {

// "a.from_node" (start) or "a.to_node".
std::string edge_endpoint_col(std::string_view alias, bool start);

// "a.from_node = x" (start) or "a.to_node = x".
std::string edge_endpoint_eq_sql(std::string_view alias, std::string_view sql, bool start);

// " AND a.from_node <> a.to_node" (leading space) when exclude is set, else "".
std::string not_self_loop_sql(std::string_view alias, bool exclude);

}  // namespace zarn::sql
