#pragma once
// Host rows bound under a name are read with UNWIND BIND('<name>') AS row.

#include <optional>
#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The name in BIND('<name>') (BIND in any ASCII case, no DISTINCT); nothing
// for any other expression. A plain text literal is a value, never a row
// source. A BIND call with other arguments throws EngineError InvalidQuery
// "BIND() expects exactly one argument" or "BIND() expects a string
// literal, got {debug form of the argument}".
std::optional<std::string> bind_source_name(const ql::Expression& expression);

}  // namespace zarn::engine::ir
