#pragma once
// Literals of pattern property maps and of existential subquery WHERE
// clauses. Only scalar literals are supported there; a list literal fails
// with an InvalidQuery EngineError naming the construct.

#include <string>
#include <string_view>

#include "ql/ast/syntax_tree.h"

namespace zarn::sql {

// The property row under alias (np_pp or ep_pp) equals the literal; a null
// literal never matches ("0=1").
std::string pattern_prop_literal_sql(std::string_view alias, const ql::PrimV& literal);

// The literal as an SQL value: NULL, a stored boolean, a number, a text.
std::string existential_literal_sql(const ql::PrimV& literal);

}  // namespace zarn::sql
