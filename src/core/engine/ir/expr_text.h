#pragma once
// The Cypher-like texts that name output columns: of a syntax-tree
// expression (an unaliased RETURN or WITH item) and of an IR expression (a
// grouping value that post-aggregation expressions read back by name).

#include <optional>
#include <string>

#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The text of literals, variables, operators, calls (name in lower case),
// v.key, startNode(r).key, list subscripts and label tests; nothing for
// CASE, comprehensions, parameters, patterns, subqueries and the other
// forms. Only the top decides: an operand without a text is written as its
// debug rendering. Throws EngineError InvalidQuery past kMaxIrDepth levels.
std::optional<std::string> render_expr_text(const ql::Expression& expression);

// render_expr_text, else the debug rendering of the expression.
std::string expr_column_text(const ql::Expression& expression);

// Variables, row fields, runtime references and graph selectors by name
// ("n", "row.k", "id(n)", "endNode(r).name", "n:Person", ...); nothing for
// the computed variants.
std::optional<std::string> ir_column_name(const IRExpr& expr);

}  // namespace zarn::engine::ir
