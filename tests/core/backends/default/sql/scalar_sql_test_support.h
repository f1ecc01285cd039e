#pragma once
// Test support: IR from real Cypher (through the front end and lowering) and
// the read-query context of the pattern cypher_expr binds: nodes n (t0) and
// m, relationship r (e0), path p = (n)-[r]->(m).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read_scalar_sql.h"
#include "core/engine/ir/cypher_expr.h"
#include "core/engine/ir/lower_expr.h"

namespace zarn::sql::testing {

inline engine::ir::IRExpr lowered_ir(std::string_view cypher) {
  const engine::ir::NameSet nodes{"n", "m"};
  const engine::ir::NameSet edges{"r"};
  return engine::ir::lower_expr(engine::ir::testing::cypher_expr(cypher),
                                engine::ir::VarScopes::over(nodes, edges));
}

struct ReadScope {
  std::vector<std::string> node_names{"n", "m"};
  std::vector<std::string> edge_names{"r"};
  std::vector<PathBinding> paths{PathBinding{{0, 1}, {0}, 0, {std::nullopt}}};
  std::map<std::string, Slot> path_ids{{"p", 0}};
  std::vector<VarLenSegment> segments;
  NodeAliasAllocator aliases;

  ReadScalarContext context() {
    return ReadScalarContext{node_names, edge_names, paths, &path_ids, segments, &aliases, false};
  }
  std::string sql(std::string_view cypher) { return scalar_expr_sql_inner(lowered_ir(cypher), context()); }
};

}  // namespace zarn::sql::testing
