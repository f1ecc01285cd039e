#include "core/statement_preparation.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/runtime/statement_planner.h"
#include "core/database.h"
#include "core/engine/coalesce_arguments.h"
#include "core/engine/cypher_parse.h"
#include "core/engine/cypher_validate.h"
#include "core/engine/ir/known_function_names.h"
#include "core/engine/ir/held_path_reads.h"
#include "core/engine/ir/never_true_conditions.h"
#include "core/engine/ir/path_end_reads.h"
#include "core/params/bindable_params.h"
#include "core/params/row_parameter.h"

namespace zarn {
namespace {

SharedScript check_script(std::string_view cypher) {
  auto script = std::make_shared<CheckedScript>();
  std::vector<engine::EngineStatement> statements = parse_and_check(cypher);
  script->summary = engine::statement_script_summary(statements);
  script->statements.reserve(statements.size());
  for (engine::EngineStatement& statement : statements) {
    const bool takes_params = statement_takes_params(statement);
    std::vector<std::string> bindable = takes_params ? bindable_param_names(statement) : std::vector<std::string>{};
    // A statement that binds no read parameters may be a write whose plan is kept.
    bool kept_write = false;
    if (takes_params && bindable.empty()) {
      bindable = kept_write_param_names(statement);
      kept_write = !bindable.empty();
    }
    script->statements.push_back(
        CheckedStatement{std::move(statement), takes_params, std::move(bindable), kept_write});
  }
  return script;
}

}  // namespace

std::vector<engine::EngineStatement> parse_and_check(std::string_view cypher) {
  std::vector<ql::Statement> written = engine::parse_cypher(cypher);
  std::vector<engine::EngineStatement> statements;
  for (ql::Statement& parsed : written) {
    engine::check_coalesce_arguments(parsed);
    engine::ir::check_function_names(parsed);
    engine::ir::read_held_paths_as_variables(parsed);
    engine::ir::read_path_ends_as_nodes(parsed);
    statements.push_back(engine::clauses_to_engine_statements(parsed));
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    engine::validate_statement(statements[i]);
    // Normalising moves a WHERE's conjuncts on walks, and a constant guarded
    // beside them, past the walks: a WHERE that holds on no row as written
    // becomes false before that, once validation has accepted it.
    if (engine::ir::drop_never_true_conditions(written[i])) {
      statements[i] = engine::clauses_to_engine_statements(std::move(written[i]));
      engine::validate_statement(statements[i]);
    }
    engine::ir::drop_never_true_conditions(statements[i]);
  }
  return statements;
}

SharedScript checked_script(Database& db, std::string_view cypher) {
  StatementCache& cache = db.statement_cache();
  if (SharedScript hit = cache.lookup(cypher)) return hit;
  SharedScript script = check_script(cypher);
  cache.insert(cypher, script);
  return script;
}

PreparedScript prepare_statements(Database& db, std::string_view cypher, const SharedQueryParams& params) {
  static const QueryParams kNoParams;
  const QueryParams& values = params ? *params : kNoParams;
  const SharedScript script = checked_script(db, cypher);
  PreparedScript prepared;
  prepared.summary = script->summary;
  prepared.statements.reserve(script->statements.size());
  const bool bulk_rows = runtime::small_write_fast_path_enabled();
  for (const CheckedStatement& checked : script->statements) {
    if (!checked.takes_params) {
      // Shares ownership of the cached script: no copy of the statement.
      prepared.statements.emplace_back(std::shared_ptr<const engine::EngineStatement>(script, &checked.statement));
      continue;
    }
    // A lone read's values may reach SQLite bound, a lone write's plan may be
    // kept: planning decides.
    std::optional<BoundCall> call;
    if (script->statements.size() == 1) call = bound_call(cypher, checked.bindable_params, params, checked.kept_write);
    if (call) {
      prepared.statements.emplace_back(std::shared_ptr<const engine::EngineStatement>(script, &checked.statement),
                                       std::move(*call));
      continue;
    }
    auto bound = std::make_shared<engine::EngineStatement>(checked.statement);  // never the cached one
    // The bulk-write route reads a leading UNWIND's row parameter as a table:
    // it is not turned into a literal list of every row ahead of planning.
    std::shared_ptr<const RowParameter> rows;
    if (bulk_rows) {
      rows = bind_all_but_row_parameter(*bound, params);
    } else {
      check_statement_params(*bound, values);
    }
    engine::validate_statement(*bound);
    prepared.statements.emplace_back(std::move(bound), std::move(rows));
  }
  return prepared;
}

engine::StatementPlan plan_prepared(Database& db, const engine::EngineStatement& statement) {
  return runtime::plan_statement(db.store(), statement);
}

engine::StatementPlan plan_prepared(Database& db, const PreparedStatement& statement, bool explained,
                                    bool own_read_transaction) {
  if (const std::shared_ptr<const BoundCall>& call = statement.bound_call()) {
    if (explained) return plan_with_literals(db, *statement, *call);
    return call->write ? plan_bound_write(db, *statement, *call)
                       : plan_bound_call(db, *statement, *call, own_read_transaction);
  }
  const std::shared_ptr<const RowParameter>& rows = statement.row_parameter();
  if (!rows) return plan_prepared(db, *statement);
  const runtime::bulk::ParameterRows offered{
      rows->name, [rows](const std::vector<std::string>& columns) { return row_parameter_rows(*rows, columns); }};
  const auto& clauses = std::get<ql::QueryStatement>(*statement).clauses;
  if (std::optional<engine::StatementPlan> plan = runtime::plan_bulk_query(db.store(), clauses, offered))
    return std::move(*plan);
  engine::EngineStatement bound = *statement;
  bind_row_parameter(bound, *rows);
  engine::validate_statement(bound);
  return plan_prepared(db, bound);
}

}  // namespace zarn
