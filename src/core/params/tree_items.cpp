/*
 * Lists the direct children of a clause or expression by passing the syntax tree's visitors one
 * appending callback for both kinds of item.
 */
#include "core/params/tree_items.h"

#include "ql/ast/expression_children.h"

namespace zarn::params {
namespace {

auto adder(TreeItems& out) {
  return [&out](auto& item) { out.emplace_back(&item); };
}

}  // namespace

void add_clause_items(TreeItems& out, ql::Clause& clause) {
  ql::visit_clause_children(clause, adder(out), adder(out));
}

void add_operand_items(TreeItems& out, ql::Expression& expression) {
  ql::visit_children(expression, adder(out), adder(out));
}

}  // namespace zarn::params
