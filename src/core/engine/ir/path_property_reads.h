#pragma once
// p.k of a path variable p. The lowering of a property read knows the node
// and relationship variables only, so it reads p.k as the field k of a row
// variable p; a path has no such field. Rewritten here to the property read
// of the path's value, p.k fails when a row reaches it as it does for a path
// held in a value ([p][0].k). A list comprehension's variable named like a
// path shadows it inside the comprehension.

#include <functional>
#include <string>

#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/ir_projection.h"

namespace zarn::engine::ir {

using PathMembership = std::function<bool(const std::string&)>;

// Each field read of a variable `is_path` names, outside the comprehensions
// binding that name, read as a property of the variable's value.
void read_path_fields_as_values(IRExpr& expr, const PathMembership& is_path);

// The same for the expressions of a projection item.
void read_path_fields_as_values(ReturnItem& item, const PathMembership& is_path);

}  // namespace zarn::engine::ir
