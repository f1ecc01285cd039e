#pragma once
// A block that ends in WITH ... RETURN runs as one projection when the
// RETURN can read the WITH's expressions directly: the WITH's aliases are
// replaced by what they stand for, and its ORDER BY, SKIP and LIMIT move to
// the RETURN. A RETURN * is first written out as the names the WITH passes
// on, in the order of the names.

#include <functional>
#include <optional>
#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The RETURN with the WITH folded in; nothing when the two must stay apart
// (a DISTINCT WITH, WITH * and RETURN * together, an alias defined through itself,
// aggregates in both, an alias used inside a larger RETURN expression or,
// when it may fail, inside a larger sort key, paging in both, or two
// different orderings). `holds_entity` accepts the names sure to hold a
// node or a relationship, whose properties cannot fail.
std::optional<ql::ReturnClause> dissolve_with_into_return(const ql::WithClause& with, const ql::ReturnClause& ret,
                                                          const std::function<bool(const std::string&)>& holds_entity);

}  // namespace zarn::engine::ir
