#pragma once
// Constant property values of the literal write shortcuts: the literal a
// constant expression folds to, and its stored cell in exactly the form the
// staged writer stores. A value the shortcuts cannot take is none, so the
// statement goes the ordinary route and gets that route's answer.

#include <optional>

#include "ql/ast/syntax_tree.h"
#include "types/stored_cell.h"

namespace zarn::runtime::bulk {

// A literal, or constant arithmetic over literals, folded; none for anything
// else, a folding failure (integer overflow) included.
std::optional<ql::PrimV> literal_prim_of_expr(const ql::Expression& expression);

// The stored cell of a literal (booleans and typed lists as the codec's
// tagged blobs). EngineError Internal "literal property encoding should
// succeed" for a literal the codec refuses (a float that is not finite).
types::StoredCell literal_bind_value(const ql::PrimV& literal);

// A value to write: a constant the codec can store (NULL included).
std::optional<types::StoredCell> constant_property_cell(const ql::Expression& expression);

// A value to look nodes up by: a constant scalar that is not NULL (lists
// compare by element, not by their stored bytes, so they are left out).
std::optional<types::StoredCell> constant_lookup_cell(const ql::Expression& expression);

}  // namespace zarn::runtime::bulk
