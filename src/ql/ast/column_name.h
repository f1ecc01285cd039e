#pragma once
// Result column names for RETURN items written without AS. Two renderers give
// Cypher-like text: expression_text renders a parse-level expression with
// fixed spacing and literals re-rendered from their values (the source text
// is not consulted); simple_expression_text renders a small subset of
// analysed expressions. Either is absent when some part of the expression has
// no text form. All four operations are pure and never fail; depth costs no
// stack.

#include <optional>
#include <string>

#include "ql/ast/parse_tree.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::ql {

// a.b + 1 -> "a.b+1"; f(DISTINCT x, 'it''s') -> "f(DISTINCT x, 'it''s')";
// 0x1f -> "0x1F". Absent for CASE, comprehensions, quantifiers, patterns and
// EXISTS.
std::optional<std::string> expression_text(const ParseExpr& expr);

// Literals (scalars only), variables, parameters and list subscripts a[b].
std::optional<std::string> simple_expression_text(const Expression& expr);

// Whether a parenthesised atom occurs in `expr`, not looking into pattern
// comprehensions, quantified filters, pattern predicates or EXISTS, nor at
// the key of a property lookup.
bool contains_parenthesised(const ParseExpr& expr);

// The name of an item, from its parse-level form `e` and its analysed form `x`:
// 1. the text of e when e contains a parenthesised atom: (a + b) -> "(a+b)";
// 2. e = (s).key with x a property access on s: "(" + text of s + ").key";
// 3. e = (v:L1:L2) with x AddLabels(VarE v, labels): "(v:L1:L2)";
// otherwise absent: the item gets no derived name (a + b has none).
std::optional<std::string> derive_column_name(const ParseExpr& e, const Expression& x);

}  // namespace zarn::ql
