#pragma once
// A value picked out of a list or map literal by a constant index or key
// (`[a, b][1]`, `{x: a}.x`, `head([a])`, `last([a, b])`, nested, also through
// an identity comprehension `[x IN [a] | x][0]`), when the literal's other
// members cannot fail: it is the chosen member itself, so a property read
// through it, or nodes() and relationships() of a path so held, read that
// member directly rather than building the container first.

#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The variable such a pick yields, or the variable `e` itself; null when
// `e` is anything else.
const std::string* held_variable(const ql::Expression& e);

}  // namespace zarn::engine::ir
