#pragma once
// The result columns of a stand-alone index procedure call: its YIELDed
// entity and score, or a RETURN of exactly those, read from the hits
// table under the alias r (columns node_id and score).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

struct ProcedureProjection {
  std::string select_list;
  std::vector<std::uint8_t> column_flags;  // the entity's node or relationship flag, plain for the score
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> limit;
};

// The SELECT of the projection over the hits table (alias r), best score
// first, paged by the projection's SKIP and LIMIT.
std::string procedure_results_select_sql(const ProcedureProjection& projection, std::string_view table);

// `label` names the procedure in messages. Throws EngineError InvalidQuery:
// "{label} RETURN currently does not support DISTINCT or ORDER BY", "{label}
// RETURN currently supports only the yielded entity and score variables",
// "{label} RETURN must project entity and/or score", and "{label} SKIP|LIMIT
// must be a non-negative integer literal".
ProcedureProjection procedure_return_projection(const ql::ReturnClause* ret, bool relationships,
                                                const std::string& entity_var, const std::string& score_var,
                                                std::string_view label);

}  // namespace zarn::runtime
