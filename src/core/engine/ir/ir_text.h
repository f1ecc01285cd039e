#pragma once
// The Cypher text of a lowered expression, for the messages raised where
// only the lowered form is left (the SQL of an EXISTS pattern's WHERE): the
// written form as far as the lowering keeps it, size(m.s) rather than the
// IR's debug text. A part too deep to show, or without a written form of its
// own, reads "…". Never fails.

#include <string>

#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

std::string ir_expression_text(const IRExpr& expr);

}  // namespace zarn::engine::ir
