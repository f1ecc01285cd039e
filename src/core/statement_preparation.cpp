#include "core/statement_preparation.h"

#include <utility>

#include "core/backends/default/runtime/statement_executor.h"
#include "core/database.h"
#include "core/engine/cypher_parse.h"
#include "core/engine/cypher_validate.h"

namespace zarn {
namespace {

std::vector<engine::EngineStatement> cached_statements(PlanCache& cache, std::string_view cypher) {
  if (auto hit = cache.lookup(cypher)) return std::move(*hit);
  std::vector<engine::EngineStatement> statements = parse_and_check(cypher);
  cache.insert(cypher, statements);
  return statements;
}

}  // namespace

std::vector<engine::EngineStatement> parse_and_check(std::string_view cypher) {
  std::vector<engine::EngineStatement> statements;
  for (ql::Statement& parsed : engine::parse_cypher(cypher)) {
    statements.push_back(engine::clauses_to_engine_statements(std::move(parsed)));
  }
  for (const engine::EngineStatement& statement : statements) engine::validate_statement(statement);
  return statements;
}

PreparedScript prepare_statements(Database& db, std::string_view cypher, const SharedQueryParams& params) {
  static const QueryParams kNoParams;
  const QueryParams& values = params ? *params : kNoParams;
  std::vector<engine::EngineStatement> statements = cached_statements(db.plan_cache(), cypher);
  PreparedScript script;
  script.summary = engine::statement_script_summary(statements);
  script.plans.reserve(statements.size());
  // The statements are this preparation's own copies: binding rewrites them
  // in place, never the cached list. The bulk-import and small-write fast
  // paths join here, ahead of binding, once the runtime provides them.
  for (engine::EngineStatement& statement : statements) {
    check_statement_params(statement, values);
    engine::validate_statement(statement);
    script.plans.push_back(runtime::execute_statement(db.store(), statement));
  }
  return script;
}

}  // namespace zarn
