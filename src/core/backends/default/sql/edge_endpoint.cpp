/*
 * Builds column references and conditions on the ends of an edge row, with a flag choosing between
 * from_node and to_node.
 */
#include "core/backends/default/sql/edge_endpoint.h"

#include <fmt/format.h>

namespace zarn::sql {

std::string edge_endpoint_col(std::string_view alias, bool start) {
  return fmt::format("{}.{}", alias, start ? "from_node" : "to_node");
}

std::string edge_endpoint_eq_sql(std::string_view alias, std::string_view sql, bool start) {
  return fmt::format("{} = {}", edge_endpoint_col(alias, start), sql);
}

std::string not_self_loop_sql(std::string_view alias, bool exclude) {
  // The text opens with AND, so it has to follow another condition.
  return exclude ? fmt::format(" AND {}.from_node <> {}.to_node", alias, alias) : std::string();
}

}  // namespace zarn::sql
