#pragma once
// Host rows bound under a name are read with UNWIND BIND('<name>') AS row.

#include <optional>
#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The name in BIND('<name>') (BIND in any ASCII case, no DISTINCT);
// nothing for any other expression. A plain text literal is a value, never a
// row source. A BIND call of another shape is an InvalidQuery: "BIND()
// expects exactly one argument", "BIND() expects a string literal, got {}"
// (the argument's debug form).
std::optional<std::string> bind_source_name(const ql::Expression& expression);

}  // namespace zarn::engine::ir
