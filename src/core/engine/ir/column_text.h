#pragma once
// The name of a RETURN or WITH column written without AS: a compact text of
// its expression. Function names are lower-cased (toUpper(n.name) is
// "toupper(n.name)"), arithmetic has no spaces ("a.x*2"), literals are
// re-rendered from their values (1.0 is "1", 'it''s' keeps its doubled
// quote), count() and count(*) are both "count(*)", and the quantifiers
// keep their written form ("all(x IN l WHERE x > 1)"), never the internal
// call they are analysed into.

#include <optional>
#include <string>

#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Absent for the forms that have no text of their own: CASE, parameters,
// slices, XOR/NOT/IN and the string predicates, AliasE and the pattern forms
// (pattern comprehensions included). An operand without a text of its own is
// shown by its Cypher text (ql::cypher_text). Throws EngineError InvalidQuery for a tree
// nested deeper than the lowering accepts.
std::optional<std::string> render_item_text(const ql::Expression& expr);

// render_item_text, else the expression's Cypher text.
std::string item_column_text(const ql::Expression& expr);

// The column name of a lowered grouping value that post-aggregation
// expressions read back: variables, row fields, runtime references and graph
// selectors ("n", "row.k", "id(n)", "endNode(r).name", "n:Person", ...), the
// same texts render_item_text gives their written forms; nothing for the
// computed variants.
std::optional<std::string> ir_column_name(const IRExpr& expr);

// The key of `base.key`: a bare identifier (VarE) or a string literal.
const std::string* property_key_of(const ql::Expression& key);

}  // namespace zarn::engine::ir
