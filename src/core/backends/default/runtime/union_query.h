#pragma once
// UNION and UNION ALL of reading queries. Each branch is planned on its own
// as a plain query (the read fast path where it can); the steps before its
// result SELECT run in turn, and its result rows go into one temporary table
// `__union_rows` with the branch number and the row number inside the
// branch. One SELECT over that table gives the result: every row of branch
// 0 in its own order, then branch 1, ...; UNION keeps the first of equal
// rows.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/statement.h"

namespace zarn::runtime {

// The steps of the statement, in one deferred transaction, without the
// temp-object cleanup and clock steps. Throws EngineError InvalidQuery, in
// this order: "UNION query must contain at least two branches", a branch's
// column error, "UNION result contains duplicate column '{}'",
// "DifferentColumnsInUnion: expected columns [\"a\"], got [\"b\"]", "mixed
// UNION and UNION ALL is not supported yet"; then per branch "UNION branches
// with writes are not supported yet", the branch's planning error, and the
// errors of a branch plan without exactly one result ("UNION branch must
// produce a RETURN result", ...).
std::vector<engine::Op> plan_union_steps(const backend::Store& db, const ql::UnionStatement& statement);

// The output column names of a branch: those of its last RETURN (an AS
// name, a bare variable, else the text of the expression). Throws
// EngineError InvalidQuery "UNION branch must end with RETURN".
std::vector<std::string> union_branch_columns(const std::vector<ql::Clause>& clauses);

// The SQL without surrounding white space and trailing semicolons.
std::string_view strip_sql_terminator(std::string_view sql) noexcept;

}  // namespace zarn::runtime
