/*
 * Turns a parsed query into its clause list by walking the parts in source order and handing each
 * clause to the reading, updating or projection analysis. One context runs through the whole walk,
 * so the names a part binds, and those its WITH leaves in scope, are what the next part sees.
 * Clauses are moved along part by part, and a subquery goes through the same path inside a nested
 * scope.
 */
#include "ql/analyzer/query_analysis.h"

#include "ql/analyzer/aggregate_analysis.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/projection.h"
#include "ql/analyzer/reading_clause.h"
#include "ql/ast/parse_construction.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

// Reading clauses go first so that the updating clauses are analysed with the variables they bind
// already in the context.
Analysis<std::vector<Clause>> reading_then_updating(AnalysisContext& ctx, const std::vector<ParseReadingClause>& reading,
                                                    const std::vector<ParseUpdatingClause>& updating) {
  std::vector<Clause> out;
  for (const ParseReadingClause& clause : reading) {
    ZARN_ANALYZE(analyzed, analyze_reading_clause(ctx, clause));
    out.push_back(std::move(analyzed));
  }
  for (const ParseUpdatingClause& clause : updating) {
    ZARN_ANALYZE(analyzed, analyze_updating_clause(ctx, clause));
    out.push_back(std::move(analyzed));
  }
  return out;
}

// Looks at the clause lists of each WITH part and of the final part, but not inside expressions.
bool has_updating_clause(const ParseSingleQuery& query) {
  return std::visit(types::Overload{
                        [](const ParseSinglePartQuery& q) { return !q.updating.empty(); },
                        [](const ParseMultiPartQuery& q) {
                          for (const ParseQueryPart& part : q.parts) {
                            if (!part.updating.empty()) return true;
                          }
                          return !q.last.updating.empty();
                        },
                    },
                    query);
}

}  // namespace

Analysis<std::vector<Clause>> analyze_single_part(AnalysisContext& ctx, const ParseSinglePartQuery& part) {
  ZARN_ANALYZE(clauses, reading_then_updating(ctx, part.reading, part.updating));
  if (part.return_body) {
    ZARN_ANALYZE(body, analyze_projection_body(ctx, *part.return_body, true));
    // SKIP and LIMIT start empty and are filled below, because each needs its own wrapper type
    // around the bare expression.
    ReturnClause ret{std::move(body.items), body.distinct, std::move(body.order_by), std::nullopt, std::nullopt};
    if (body.skip) ret.skip = Skip{std::move(*body.skip)};
    if (body.limit) ret.limit = Limit{std::move(*body.limit)};
    clauses.push_back(std::move(ret));
  }
  return clauses;
}

Analysis<std::vector<Clause>> analyze_with_part(AnalysisContext& ctx, const ParseQueryPart& part) {
  ZARN_ANALYZE(clauses, reading_then_updating(ctx, part.reading, part.updating));
  ZARN_ANALYZE(body, analyze_projection_body(ctx, part.with.body, false));
  WithClause with{std::move(body.items), body.distinct, std::nullopt, std::move(body.order_by), std::nullopt,
                  std::nullopt};
  if (body.skip) with.skip = Skip{std::move(*body.skip)};
  if (body.limit) with.limit = Limit{std::move(*body.limit)};
  // WHERE is analysed after the projection body but before rescope_after_with, so names that the
  // WITH does not project are still in scope here.
  if (part.with.where) {
    ZARN_ANALYZE(where, analyze_expression_value(ctx, **part.with.where));
    if (body.aggregating) {
      // Reads with.exprs because body.items has already been moved into it; body.columns is still
      // intact. The check must also precede the move of the predicate into the clause.
      check_reads_after_aggregation(ctx, with.exprs, body.columns, where, span_of(**part.with.where),
                                    "the WHERE of an aggregating WITH");
    }
    with.where_ = Where{std::move(where)};
  }
  // Changes the scope for the next part, so it has to come after everything in this part that is
  // analysed.
  rescope_after_with(ctx, std::move(body.names), part.with.body.items.star);
  clauses.push_back(std::move(with));
  return clauses;
}

Analysis<std::vector<Clause>> analyze_query(AnalysisContext& ctx, const ParseRegularQuery& query, TokenSpan span) {
  if (!query.unions.empty()) return fatal(FatalAnalysisErrorKind::NotSupportedYet, span);
  if (const auto* single = std::get_if<ParseSinglePartQuery>(&query.first)) return analyze_single_part(ctx, *single);
  const auto& multi = std::get<ParseMultiPartQuery>(query.first);
  std::vector<Clause> out;
  for (const ParseQueryPart& part : multi.parts) {
    ZARN_ANALYZE(clauses, analyze_with_part(ctx, part));
    for (Clause& c : clauses) out.push_back(std::move(c));
  }
  ZARN_ANALYZE(last, analyze_single_part(ctx, multi.last));
  for (Clause& c : last) out.push_back(std::move(c));
  return out;
}

Analysis<std::vector<Clause>> analyze_subquery(AnalysisContext& ctx, const ParseRegularQuery& query, TokenSpan span) {
  // Checked before analyze_query, so a subquery that has both a UNION and an updating clause is
  // reported as an invalid clause composition, not as an unsupported UNION.
  bool updating = has_updating_clause(query.first);
  for (const ParseUnionPart& part : query.unions) updating = updating || has_updating_clause(part.query);
  if (updating) return fatal(FatalAnalysisErrorKind::InvalidClauseComposition, span);
  return with_nested_scope(ctx, [&] { return analyze_query(ctx, query, span); });
}

}  // namespace zarn::ql
