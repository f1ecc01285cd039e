#pragma once
// Statement preparation: Cypher text to the plans the stream driver runs.
//
// The text's checked statements come from the handle's statement cache
// (parsed, normalised and validated only on a miss; a text that fails is not
// cached) and are shared with it, never copied. A statement that refers to a
// parameter is bound to the call's values on a private copy and validated
// again; every statement is then planned by the statement planner.
// Preparation runs nothing; the steps run when the host pulls tables.

#include <string_view>
#include <vector>

#include "core/engine/cypher_normalize.h"
#include "core/engine/cypher_summary.h"
#include "core/engine/op.h"
#include "core/query_params.h"
#include "core/statement_cache.h"

namespace zarn {

class Database;

struct PreparedScript {
  std::vector<engine::StatementPlan> plans;  // one per statement, in text order
  engine::ScriptSummary summary;
};

// Throws EngineError (parse reports unchanged, validation and planning
// errors with their kind prefix) or EngineError (Message) (parameter binding, e.g.
// "missing query parameter $x"). On failure no plan is returned. No
// parameters (null) bind like an empty map.
PreparedScript prepare_statements(Database& db, std::string_view cypher, const SharedQueryParams& params);

// The text's checked script: the handle's cached one, or parsed, checked and
// cached on a miss. Throws as prepare_statements.
SharedScript checked_script(Database& db, std::string_view cypher);

// Parse, normalise and validate, bypassing the cache.
std::vector<engine::EngineStatement> parse_and_check(std::string_view cypher);

}  // namespace zarn
