#pragma once
// Filters of one node or relationship on its binding. A label test on a
// node (Label{var, label} Eq true) that a filter requires outright becomes
// one of the binding's labels, which the SQL emitters test directly.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"

namespace zarn::engine::ir {

// The label when `filter` is exactly the test that node `slot` has it
// (operator Eq, constant true); else nothing.
std::optional<std::string> pred_label_for_var(Slot slot, const ResolvedWhereIR& filter);

struct LabelSplit {
  std::vector<std::string> labels;      // in the filter's order
  std::optional<ResolvedWhereIR> rest;  // what remains; an And when several parts
};
// The label tests on `slot` among the filter's top-level conjuncts (nested
// Ands included), and the rest.
LabelSplit split_label_tests(Slot slot, ResolvedWhereIR filter);

// Adds the filter of variable `slot` to its binding (a new one is appended
// when there is none). On a node its label tests join the sorted labels and
// the rest is ANDed to the filter; on a relationship the whole filter is.
void attach_binding_filter(Slot slot, ResolvedWhereIR filter, std::vector<NodeBinding>& nodes,
                           std::vector<EdgeBinding>& edges, bool is_node);

// The labels node `slot` must carry one of, by the filter's disjunctive
// normal form: n:A OR n:B gives [A, B], n:A AND n.x = 1 gives [A]. Nothing
// when some conjunction tests no label of the node, or when the filter has
// NOT or an existence test, or its normal form is too large to build.
std::optional<std::vector<std::string>> filter_label_alternatives(Slot slot,
                                                                  const ResolvedWhereIR& filter);

}  // namespace zarn::engine::ir
