/*
 * Turns index query calls, vector and fulltext, into plan entries whose arguments are already
 * plain values. Each call is dispatched on its clause type and its arguments are checked in turn,
 * so one of the wrong form is refused during lowering. Calls do not affect each other, and their
 * order is kept.
 */
#include "core/engine/ir/lower_procedure_calls.h"

#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/constant_args.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace procedure_lowering {

// A list element as a value: a literal, or constant arithmetic over
// literals (a negative number is written as a negation).
std::optional<types::PropertyValue> literal_element(const ql::Expression& element) {
  if (const auto* literal = std::get_if<ql::PrimV>(&element.node)) return prim_to_property_value(*literal);
  if (std::holds_alternative<ql::ArithmeticExpr>(element.node)) {
    // Arithmetic that does not fold falls through to the empty result, which vector_query_value()
    // turns into an error.
    if (auto folded = fold_arith(element)) return prim_to_property_value(*folded);
  }
  return std::nullopt;
}

VectorQuery lower_vector(const ql::VectorQueryNodesClause& clause) {
  const bool relationships = clause.target == ql::EntityKind::Relationship;
  const std::string_view procedure = procedure_name(true, relationships);
  VectorQuery out;
  out.index_name = expect_string_literal(clause.index_name, "vector index name", procedure);
  const std::int64_t k = require_nonneg_int_literal(clause.k, "numberOfNearestNeighbours", procedure);
  // At least one neighbour is asked for: 0 becomes 1, while 5 stays 5. The cast keeps the value
  // because negative numbers have been refused by then.
  out.k = k == 0 ? 1 : static_cast<std::uint64_t>(k);
  out.query = vector_query_value(clause.query, procedure);
  out.node_var = clause.node_var;
  out.score_var = clause.score_var;
  out.relationships = relationships;
  return out;
}

FulltextQuery lower_fulltext(const ql::FulltextQueryNodesClause& clause) {
  const bool relationships = clause.target == ql::EntityKind::Relationship;
  const std::string_view procedure = procedure_name(false, relationships);
  FulltextQuery out;
  out.index_name = expect_string_literal(clause.index_name, "fulltext index name", procedure);
  out.query = expect_string_literal(clause.query, "fulltext query", procedure);
  // Without a limit the field keeps its default. A limit of 0 is passed on as 0, unlike a
  // neighbour count of 0.
  if (clause.limit) {
    out.limit = static_cast<std::uint64_t>(require_nonneg_int_literal(*clause.limit, "options.limit", procedure));
  }
  out.node_var = clause.node_var;
  out.score_var = clause.score_var;
  out.relationships = relationships;
  return out;
}

}  // namespace procedure_lowering

std::string expect_string_literal(const ql::Expression& expression, std::string_view argument,
                                  std::string_view procedure) {
  // A parameter passes only if it already stands here as a string literal; any other expression,
  // even one that would yield a string, is refused.
  if (const auto* literal = std::get_if<ql::PrimV>(&expression.node)) {
    if (const auto* text = std::get_if<std::string>(literal)) return *text;
  }
  throw invalid_query(std::string(procedure) + " " + std::string(argument) +
                      " must be a string literal or bound string parameter");
}

types::PropertyValue vector_query_value(const ql::Expression& expression, std::string_view procedure) {
  if (const auto* literal = std::get_if<ql::PrimV>(&expression.node)) {
    const auto kind = ql::prim_kind(*literal);
    // Depends on the order of PrimKind: BoolListV and every kind after it are accepted as lists,
    // so a scalar kind placed after it would pass too. Other scalars, such as a single number,
    // drop to the error at the end.
    if (kind == ql::PrimKind::StringV || kind >= ql::PrimKind::BoolListV) return prim_to_property_value(*literal);
  } else if (const auto* list = std::get_if<ql::ListV>(&expression.node)) {
    types::ListValue::Generic items;
    items.reserve(list->elements.size());
    // One element that is not constant refuses the whole list. An empty list is accepted and
    // yields an empty list value.
    for (const ql::Expression& element : list->elements) {
      auto value = procedure_lowering::literal_element(element);
      if (!value) throw invalid_query(std::string(procedure) + " query list must contain literal values");
      items.push_back(std::move(*value));
    }
    return types::make_list(types::ListValue{std::move(items)});
  }
  throw invalid_query(std::string(procedure) +
                      " query must be a string literal, bound string parameter, numeric list literal, or bound "
                      "numeric list parameter");
}

ProcedureCallPlan lower_procedure_call(const BlockCall& call) {
  // The overloads must cover each clause type a BlockCall can hold, or the visit does not compile.
  return std::visit(
      types::Overload{
          [](const ql::VectorQueryNodesClause& c) { return ProcedureCallPlan(procedure_lowering::lower_vector(c)); },
          [](const ql::FulltextQueryNodesClause& c) {
            return ProcedureCallPlan(procedure_lowering::lower_fulltext(c));
          },
      },
      call);
}

std::vector<ProcedureCallPlan> lower_procedure_calls(const std::vector<BlockCall>& calls) {
  std::vector<ProcedureCallPlan> out;
  out.reserve(calls.size());
  // A refused call throws out of the loop, so the caller gets plans for all calls or none.
  for (const BlockCall& call : calls) out.push_back(lower_procedure_call(call));
  return out;
}

}  // namespace zarn::engine::ir
