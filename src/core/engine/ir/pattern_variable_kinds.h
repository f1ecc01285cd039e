#pragma once
// One name, one kind: a variable of a MATCH's patterns names a node, a
// relationship or a path, never two of them.

#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Throws EngineError InvalidQuery "variable '{}' is used as both {} and {}"
// (the kind met first, then the other) at the first name used two ways.
void check_pattern_variable_kinds(const std::vector<ql::PathPattern>& patterns);

}  // namespace zarn::engine::ir
