#pragma once
// Constants that writes store, as SQL literals of their stored form:
// booleans and typed lists as their tagged blobs, floats always with a
// decimal point so they stay REAL.

#include <string>

#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"
#include "types/property_value.h"

namespace zarn::staged::stage4 {

struct ConstSql {
  std::string text;
  bool is_null = false;
};

// InvalidQuery "unsupported Stage4 shape: non-finite float literal", and
// "... failed to encode tagged property literal: {codec message}" for a list
// the codec refuses.
ConstSql stage4_const_sql_with_null(const ql::PrimV& constant);
std::string stage4_const_sql(const ql::PrimV& constant);

// The literal of a stored-model value; the codec's refusal is InvalidQuery
// with its own message.
std::string property_const_sql(const types::PropertyValue& value);

// A Const or PropertyConst expression's literal; anything else is the shape
// error "Stage4 expr lowering supports only const values for now".
ConstSql const_value_sql(const engine::ir::ResolvedIRExpr& expr);

}  // namespace zarn::staged::stage4
