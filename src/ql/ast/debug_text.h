#pragma once
// Debug text of the syntax tree, for tests and the IR's debug text; messages
// quote expressions by their Cypher text (cypher_text.h). The form is fixed:
// a variant's name followed by its payload in parentheses (VarE("n"),
// ValueE(IntV(1))), records as
// Name { field: value, ... } (FunctionE { name: "f", args: [], distinct: false }),
// texts in double quotes with escapes, lists in brackets with ", " between
// elements, optional parts as Some(...) or None. Never fails; depth costs no
// stack.

#include <string>
#include <string_view>

#include "ql/ast/syntax_tree.h"

namespace zarn::ql {

std::string debug_expression(const Expression& expression);
std::string debug_prim_v(const PrimV& value);
std::string debug_clause(const Clause& clause);
std::string debug_path_pattern(const PathPattern& path);  // rendered under the name Pattern
std::string debug_pattern_atom(const PatternAtom& atom);

// "StringOpE" ... "ExistentialSubqueryE".
std::string_view expression_kind_name(ExpressionKind kind) noexcept;

}  // namespace zarn::ql
