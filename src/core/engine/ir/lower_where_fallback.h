#pragma once
// A plainer WHERE lowering for MATCH, tried when the split refuses the
// condition: boolean structure over property comparisons, null tests,
// string predicates, IN with a literal list, label tests and boolean
// literals, resolved straight to slots and kept as one global filter.
// Pattern predicates are not handled here.

#include "base/engine_error.h"
#include "core/engine/ir/ir_expr.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// `nodes` and `edges` are the MATCH's named nodes and fixed-length
// relationships; `values` the value variables in scope, which are read as
// binds-table columns. A name none of them holds is refused. Comparisons
// with null keep their operator and operand, so they are never true.
// Throws EngineError InvalidQuery.
ResolvedWhereIR lower_match_where_fallback(const ql::Expression& where, const NameSlots& nodes,
                                           const NameSlots& edges, const NameSlots& values);

// The fallback tried after the first lowering refused the WHERE with
// `refusal` (InvalidQuery). When the fallback cannot take it either, the
// statement fails with "unsupported WHERE expression: {}" and the first
// refusal's reason, which says what the user wrote that is not supported.
ResolvedWhereIR lower_where_after_refusal(const EngineError& refusal, const ql::Expression& where,
                                          const NameSlots& nodes, const NameSlots& edges, const NameSlots& values);

}  // namespace zarn::engine::ir
