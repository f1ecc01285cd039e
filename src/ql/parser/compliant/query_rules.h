#pragma once
// The compliant grammar of queries and clauses, on top of the expression and
// pattern rules of expression_rules.h. Each rule is one template over the
// mode (Emit builds the parse output, Check only recognises); both consume
// the same tokens and record the same errors. A failing rule leaves its
// explanation in the cursor's alternative slot.
//
// The clause order of a query part is enforced by construction: reading
// clauses, then updating clauses, then WITH (the part goes on) or RETURN.
// Where the query rules stop early, the statement list fails on the rest.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/ast/parse_tree.h"
#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

// ---- shared pieces ---------------------------------------------------------------

// A name whose failure reads as SymbolicNameString, with its span.
template <Mode M>
Result<M, ParseName> spanned_name(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, std::string> name = symbolic_name<M>(in);
  if constexpr (emits<M>) {
    if (!name) return std::nullopt;
    return ParseName{std::move(*name), TokenSpan{start, in.pos()}};
  } else {
    return name;
  }
}

// An optional part's expression, boxed for the tree.
inline std::optional<SharedBox<ParseExpr>> boxed_expression(std::optional<ParseExpr> expr) {
  if (!expr) return std::nullopt;
  return SharedBox<ParseExpr>(std::move(*expr));
}

// ---- query structure (query_rules.cpp) ----------------------------------------

// A regular query (context RegularQuery), else CALL and a standalone call
// (context StandaloneCall).
template <Mode M> Result<M, ParseQuery> query_rule(Cursor& in);
// A single query followed by UNION [ALL] single queries, each in Union.
template <Mode M> Result<M, ParseRegularQuery> regular_query_rule(Cursor& in);
// A multi-part query (context MultiPartQuery), else a single-part query
// (context SinglePartQuery).
template <Mode M> Result<M, ParseSingleQuery> single_query_rule(Cursor& in);
// Reading clauses, updating clauses and an optional RETURN (at least one
// updating clause), else reading clauses and a required RETURN.
template <Mode M> Result<M, ParseSinglePartQuery> single_part_query_rule(Cursor& in);

// ---- reading clauses and procedure calls (clause_rules.cpp) ------------------

// [OPTIONAL] MATCH, UNWIND or an in-query CALL, each in its own context.
template <Mode M> Result<M, ParseReadingClause> reading_clause_rule(Cursor& in);
// What follows a standalone CALL: an explicit invocation (name and
// arguments), else an implicit one (the name alone), then an optional
// YIELD with items or "*".
template <Mode M> Result<M, ParseStandaloneCall> standalone_call_body_rule(Cursor& in);
// One or more YIELD items, each in context YieldItem, then an optional WHERE.
template <Mode M> Result<M, ParseYieldItems> yield_items_rule(Cursor& in);

// ---- updating clauses (update_rules.cpp) -------------------------------------

// CREATE, MERGE, [DETACH] DELETE, SET or REMOVE, each in its own context.
template <Mode M> Result<M, ParseUpdatingClause> updating_clause_rule(Cursor& in);
// One SET item: a property, a variable, += to a variable, or labels.
template <Mode M> Result<M, ParseSetItem> set_item_rule(Cursor& in);
// An atom followed by one or more ".name" lookups.
template <Mode M> Result<M, ParseExpr> property_expression_rule(Cursor& in);

// ---- projections (projection_rules.cpp) --------------------------------------

// WITH, the projection body (context ProjectionBody), an optional WHERE.
template <Mode M> Result<M, ParseWith> with_where_rule(Cursor& in);
// The projection body after RETURN, in context ProjectionBody.
template <Mode M> Result<M, ParseProjectionBody> return_body_rule(Cursor& in);
// [DISTINCT] items [ORDER BY ...] [SKIP e] [LIMIT e], the tails in this order.
template <Mode M> Result<M, ParseProjectionBody> projection_body_rule(Cursor& in);
// The pieces of a projection body, for rules that read them one at a time:
// expression [AS name]; "*", "*" then items, or items; ORDER BY sort items;
// SKIP expression; LIMIT expression.
template <Mode M> Result<M, ParseProjectionItem> projection_item_rule(Cursor& in);
template <Mode M> Result<M, ParseProjectionItems> projection_items_rule(Cursor& in);
template <Mode M> Result<M, std::vector<ParseSortItem>> order_by_rule(Cursor& in);
template <Mode M> Result<M, ParseExpr> skip_rule(Cursor& in);
template <Mode M> Result<M, ParseExpr> limit_rule(Cursor& in);

}  // namespace zarn::ql::parser
