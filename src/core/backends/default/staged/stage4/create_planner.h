#pragma once
// The planner of one CREATE pattern (create_write.h), shared by the node and
// relationship halves.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/stage4/create_write.h"

namespace zarn::staged::stage4 {

// A node the pattern creates whose id lives in a per-pattern table keyed by
// `__rn` rather than in a binds column: anonymous nodes, and named ones the
// binds table has no column for (nothing after the pattern reads them).
struct CreatedNodeTable {
  std::string table;
  std::string alias;
};

// Where an endpoint's node id comes from: SQL over the binds row b and an
// optional JOIN of a created-node table.
struct EndpointSql {
  std::string id;
  std::optional<std::string> join;
};

class CreatePlanner {
 public:
  CreatePlanner(const CreateTarget& target, std::uint64_t& temp_counter, Steps& steps)
      : target_(target), counter_(temp_counter), steps_(steps) {}

  void plan(const engine::ir::CreateWrite& create);

 private:
  // Nodes (create_nodes.cpp).
  bool literal_nodes_only(const engine::ir::CreateWrite& create) const;
  void create_literal_nodes(const std::vector<engine::ir::CreateNodeSpec>& nodes);
  void create_node(const engine::ir::CreateNodeSpec& node);
  void write_node_properties(const engine::ir::CreateNodeSpec& node, const std::string& table,
                             const std::string& label_group);

  // Relationships (create_edges.cpp).
  EndpointSql endpoint_sql(const engine::ir::CreateNodeRef& ref) const;
  void create_edge(const engine::ir::CreateEdgeSpec& edge);
  void write_edge_properties(const engine::ir::CreateEdgeSpec& edge, const std::string& rels, std::int64_t type_id);

  bool keep_shape() const { return target_.context.keep_graph_shape; }

  const CreateTarget& target_;
  std::uint64_t& counter_;
  Steps& steps_;
  // Created nodes without a binds column, by variable name or "#<index>"
  // for an anonymous one.
  std::map<std::string, CreatedNodeTable> node_tables_;
  std::vector<std::string> tables_to_drop_;
};

// The key of an anonymous node in node_tables_.
std::string anonymous_node_key(std::uint32_t index);

// A key written twice among a node's (relationship's) properties is
// InvalidQuery "duplicate key '{}' in CREATE {what} property map".
void check_create_keys(const engine::ir::LiteralProps& literal, const engine::ir::DynamicProps& dynamic,
                       std::string_view what);

}  // namespace zarn::staged::stage4
