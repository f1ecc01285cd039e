#pragma once
// [k IN keys(m) | k + '->' + m[k]] lists the properties of m as "key->value"
// texts; over a graph variable it is read from the graph in one go.

#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Whether `transform` is exactly key_var + '->' + map_var[key_var], the
// additions grouped to the left. Names compare as exact bytes.
bool match_key_value_idiom(const ql::Expression& transform, const std::string& key_var,
                           const std::string& map_var);

}  // namespace zarn::engine::ir
