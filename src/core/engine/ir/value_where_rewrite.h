#pragma once
// Syntax-tree rewrites that prepare a WHERE over value (row) variables for
// the WHERE lowering, which only takes comparisons as leaves: a boolean
// property of a row value used as a condition (row.flag) becomes the
// comparison row.flag = true, and its negations fold into the compared
// literal (NOT row.flag is row.flag = false). OPTIONAL MATCH groups and the
// MATCH WHERE run the first rewrite, then the second. Inputs are not
// changed. Trees deeper than kMaxIrDepth are refused (InvalidQuery).

#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// v.k with v a bare variable in `values`.
bool is_value_prop_access(const ql::Expression& expression, const NameSet& values);

// v.k where a condition is expected (`boolean_context`; callers start in
// it) becomes v.k = true. The operands of AND, OR, XOR and NOT are
// conditions; comparison operands are not; IN and the string predicates
// are copied.
ql::Expression rewrite_bool_props(const ql::Expression& expression, const NameSet& values,
                                  bool boolean_context);

// NOT NOT x is x; NOT (v.k = b) and NOT (b = v.k) with b a boolean literal
// compare with (not b); NOT v.k is v.k = false; any other NOT keeps its
// rewritten operand.
ql::Expression rewrite_negated_bool_props(const ql::Expression& expression, const NameSet& values);

}  // namespace zarn::engine::ir
