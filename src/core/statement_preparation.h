#pragma once
// Statement preparation: Cypher text to the plans the stream driver runs.
//
// The text's checked statements come from the handle's statement cache
// (parsed, normalised and validated only on a miss; a text that fails is not
// cached) and are shared with it, never copied. A statement that refers to a
// parameter is bound to the call's values on a private copy and validated
// again. Preparation runs and plans nothing: every statement of the text is
// checked and bound before the first one runs, but each is planned only when
// its turn comes (plan_prepared), after the statements before it have run,
// so its plan reads the catalog and schema as they left them.

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bound_plans.h"
#include "core/engine/cypher_normalize.h"
#include "core/engine/cypher_summary.h"
#include "core/engine/op.h"
#include "core/query_params.h"
#include "core/statement_cache.h"

namespace zarn {

class Database;

struct RowParameter;

// A checked statement ready to plan: the cached one itself (the pointer
// keeps its script alive) or its private parameter-bound copy. A write that
// starts with UNWIND over a list parameter of row maps may keep that one
// parameter unbound (see core/params/row_parameter.h) for the bulk-write
// route; it is bound at planning when that route declines. A read whose
// parameters may stay bound values keeps them all unbound
// (core/bound_plans.h): they are bound, as values or as literals, at
// planning.
class PreparedStatement {
 public:
  PreparedStatement(std::shared_ptr<const engine::EngineStatement> statement,
                    std::shared_ptr<const RowParameter> row_parameter = nullptr)
      : statement_(std::move(statement)), row_parameter_(std::move(row_parameter)) {}
  PreparedStatement(std::shared_ptr<const engine::EngineStatement> statement, BoundCall bound_call)
      : statement_(std::move(statement)), bound_call_(std::make_shared<const BoundCall>(std::move(bound_call))) {}

  const engine::EngineStatement& operator*() const noexcept { return *statement_; }
  const engine::EngineStatement* operator->() const noexcept { return statement_.get(); }
  const std::shared_ptr<const RowParameter>& row_parameter() const noexcept { return row_parameter_; }
  const std::shared_ptr<const BoundCall>& bound_call() const noexcept { return bound_call_; }

 private:
  std::shared_ptr<const engine::EngineStatement> statement_;
  std::shared_ptr<const RowParameter> row_parameter_;
  std::shared_ptr<const BoundCall> bound_call_;
};

struct PreparedScript {
  std::vector<PreparedStatement> statements;  // in text order
  engine::ScriptSummary summary;
};

// Throws EngineError (parse reports unchanged, validation errors with their
// kind prefix) or EngineError (Message) (parameter binding, e.g. "missing
// query parameter $x"). On failure nothing is returned. No parameters (null)
// bind like an empty map.
PreparedScript prepare_statements(Database& db, std::string_view cypher, const SharedQueryParams& params);

// The statement's plan against the database as it is now. Throws the
// planner's EngineError (and, for rows bound only now, the binding's). An
// explained plan has every value written into its SQL. `own_read_transaction`:
// the caller opened a read transaction of its own for the statement, which
// has written nothing.
engine::StatementPlan plan_prepared(Database& db, const engine::EngineStatement& statement);
engine::StatementPlan plan_prepared(Database& db, const PreparedStatement& statement, bool explained = false,
                                    bool own_read_transaction = false);

// The text's checked script: the handle's cached one, or parsed, checked and
// cached on a miss. Throws as prepare_statements.
SharedScript checked_script(Database& db, std::string_view cypher);

// Parse, normalise and validate, bypassing the cache.
std::vector<engine::EngineStatement> parse_and_check(std::string_view cypher);

}  // namespace zarn
