#include "ql/analyzer/statement_analysis.h"

#include <limits>

#include "ql/analyzer/command_analysis.h"
#include "ql/analyzer/query_analysis.h"
#include "ql/analyzer/reading_clause.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

// A query's clauses and warnings, or why there are none.
struct QueryOk {
  std::vector<Clause> clauses;
  std::vector<WarningRecord> warnings;
};
using QueryOutcome = std::variant<QueryOk, AnalysisFailure, QueryErrorKind>;

// CALL ... [YIELD ...] as a whole statement: the call clause, then a RETURN
// of the entity and the score.
Analysis<std::vector<Clause>> analyze_standalone_call(AnalysisContext& ctx, const ParseStandaloneCall& call) {
  // Null means default names, which covers both a call without YIELD and one with YIELD *.
  const ParseYieldItems* items = nullptr;
  if (call.yield) items = std::get_if<ParseYieldItems>(&*call.yield);  // YIELD * keeps the default names
  ZARN_ANALYZE(clause, analyze_procedure_call(ctx, call.invocation, items));
  // Reads back the names the call settled on after any renaming. They are returned as copies, so
  // they survive the move of the clause below. The generic arm is there because visit must accept
  // every clause type; analyze_procedure_call builds only the two above.
  const auto names = std::visit(types::Overload{
                                    [](const FulltextQueryNodesClause& c) { return std::pair(c.node_var, c.score_var); },
                                    [](const VectorQueryNodesClause& c) { return std::pair(c.node_var, c.score_var); },
                                    [](const auto&) { return std::pair(std::string(), std::string()); },
                                },
                                clause);
  std::vector<Clause> out;
  out.push_back(std::move(clause));
  std::vector<Expression> columns;
  columns.push_back(VarE{names.first});
  columns.push_back(VarE{names.second});
  out.push_back(ReturnClause{std::move(columns), false, {}, std::nullopt, std::nullopt});
  return out;
}

// Combines the two ways an analysis reports trouble: findings collected in the context, and the
// fatal error in the result. Clauses are handed on only if neither yields an error.
QueryOutcome finish_query(const AnalysisContext& ctx, Analysis<std::vector<Clause>> result,
                          const SourceSpanLut& spans) {
  std::optional<FatalAnalysisError> fatal_error;
  if (!result) fatal_error = result.error();
  auto finished = finish_findings(ctx, fatal_error, spans);
  if (auto* failure = std::get_if<AnalysisFailure>(&finished)) return std::move(*failure);
  if (auto* fault = std::get_if<QueryErrorKind>(&finished)) return *fault;
  // value() is valid here: a fatal error would have become an error record or a fault in
  // finish_findings, and both have returned above.
  return QueryOk{std::move(result).value(), std::move(std::get<std::vector<WarningRecord>>(finished))};
}

// A query as a unit, in a fresh context.
QueryOutcome analyze_query_statement(const ParseQuery& query, const SourceSpanLut& spans) {
  AnalysisContext ctx;
  if (const auto* call = std::get_if<ParseStandaloneCall>(&query)) {
    // The analysis is an argument, so it has run to its end before finish_query reads the findings
    // from ctx.
    return finish_query(ctx, analyze_standalone_call(ctx, *call), spans);
  }
  const auto& regular = std::get<ParseRegularQueryWithSpan>(query);
  return finish_query(ctx, analyze_query(ctx, regular.query, regular.span), spans);
}

QueryOutcome analyze_union_part(const ParseSingleQuery& part, TokenSpan span, const SourceSpanLut& spans) {
  // Rewraps the part as a query with an empty union list, because analyze_query refuses any query
  // that still has UNION parts.
  return analyze_query_statement(ParseQuery(ParseRegularQueryWithSpan{ParseRegularQuery{part, {}}, span}), spans);
}

// Calls build only on success; a failure or fault passes through unchanged. Callers that already
// know the outcome is not a success pass a builder whose result is never used.
template <class Build>
AnalysisOutcome to_statement(QueryOutcome outcome, Build&& build) {
  if (auto* failure = std::get_if<AnalysisFailure>(&outcome)) return std::move(*failure);
  if (auto* fault = std::get_if<QueryErrorKind>(&outcome)) return *fault;
  auto& ok = std::get<QueryOk>(outcome);
  return AnalyzedStatement{build(std::move(ok.clauses)), std::move(ok.warnings)};
}

}  // namespace

std::variant<std::vector<WarningRecord>, AnalysisFailure, QueryErrorKind> finish_findings(
    const AnalysisContext& ctx, const std::optional<FatalAnalysisError>& fatal_error, const SourceSpanLut& spans) {
  AnalysisFailure findings;
  // Converts in the order found and splits by kind. The first span that cannot be located ends the
  // conversion, and the fault replaces all records gathered so far.
  for (const SemanticError& error : ctx.errors) {
    RecordOrFault converted = convert_semantic_error(error, spans);
    if (auto* fault = std::get_if<QueryErrorKind>(&converted)) return *fault;
    auto& record = std::get<MessageRecord>(converted);
    if (is_warning(error.kind)) {
      findings.warnings.push_back(std::move(record));
    } else {
      findings.errors.emplace_back(std::move(record));
    }
  }
  // Added after the collected findings, so it is the last error. It always counts as an error,
  // without asking is_warning.
  if (fatal_error) {
    RecordOrFault converted = convert_fatal_analysis_error(*fatal_error, spans);
    if (auto* fault = std::get_if<QueryErrorKind>(&converted)) return *fault;
    findings.errors.emplace_back(std::move(std::get<MessageRecord>(converted)));
  }
  // Warnings alone do not fail a statement: two warnings and no error return the two warnings,
  // while two warnings and one error return a failure holding all three.
  if (!findings.errors.empty()) return findings;
  return std::move(findings.warnings);
}

AnalysisOutcome analyze_query_item(const ParseQuery& query, const SourceSpanLut& spans) {
  const auto* regular = std::get_if<ParseRegularQueryWithSpan>(&query);
  // A standalone call is not a regular query, so regular is null; the null test must come first to
  // guard the access to unions.
  if (regular == nullptr || regular->query.unions.empty()) {
    return to_statement(analyze_query_statement(query, spans),
                        [](std::vector<Clause> clauses) { return Statement(QueryStatement{std::move(clauses)}); });
  }
  QueryOutcome first = analyze_union_part(regular->query.first, regular->span, spans);
  // The first part is handled apart from the loop because it has no ALL flag: the union statement
  // holds its clauses directly, and each later part carries its own flag.
  if (!std::holds_alternative<QueryOk>(first)) return to_statement(std::move(first), [](auto) { return Statement(); });
  UnionStatement result{std::move(std::get<QueryOk>(first).clauses), {}};
  std::vector<WarningRecord> warnings = std::move(std::get<QueryOk>(first).warnings);
  for (const ParseUnionPart& part : regular->query.unions) {
    QueryOutcome analyzed = analyze_union_part(part.query, regular->span, spans);
    if (!std::holds_alternative<QueryOk>(analyzed)) {
      // The outcome is that of the failing part alone; the warnings gathered from earlier parts
      // are not added to it.
      return to_statement(std::move(analyzed), [](auto) { return Statement(); });
    }
    auto& ok = std::get<QueryOk>(analyzed);
    result.parts.push_back(UnionPart{std::move(ok.clauses), part.all});
    // Warnings are appended part by part, so they follow the source order of the parts.
    for (WarningRecord& w : ok.warnings) warnings.push_back(std::move(w));
  }
  return AnalyzedStatement{Statement(std::move(result)), std::move(warnings)};
}

AnalysisOutcome analyze_explain_item(const ParsedExplain& explain, const SourceSpanLut& spans) {
  // The query is passed on whole, so a UNION reaches analyze_query and comes back as a failure
  // with its not-supported error.
  return to_statement(analyze_query_statement(explain.query, spans), [&](std::vector<Clause> clauses) {
    return Statement(ExplainStatement{std::move(clauses), explain.analyze});
  });
}

AnalysisOutcome analyze_pragma_item(const ParsedPragma& pragma, const SourceSpanLut& spans) {
  PragmaStatement out{pragma.name, std::nullopt};
  if (pragma.value) {
    const ParsePragmaValue& value = *pragma.value;
    switch (value.kind) {
      case ParsePragmaValue::Kind::Integer: {
        // -9223372036854775808 fits, its magnitude alone does not.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (value.negative ? 1 : 0);
        // The sign is held apart from the magnitude, so the limit depends on it:
        // 9223372036854775808 is accepted when negative and fails when positive, where the limit
        // is 9223372036854775807.
        if (value.integer > limit) {
          // There is no context to collect this error in, so it is converted here, with the same
          // rule that a span which cannot be located becomes a fault.
          RecordOrFault converted =
              convert_fatal_analysis_error({FatalAnalysisErrorKind::IntegerOverflow, value.span}, spans);
          if (auto* fault = std::get_if<QueryErrorKind>(&converted)) return *fault;
          return wrap_single_analysis_error(std::move(std::get<MessageRecord>(converted)));
        }
        // Two's complement wrap-around: exact for every magnitude up to the limit.
        out.arg = PragmaArg(static_cast<std::int64_t>(value.negative ? 0 - value.integer : value.integer));
        break;
      }
      case ParsePragmaValue::Kind::Name:
        // Name and Text both carry a string but are wrapped in different types, so the consumer
        // can still tell which form was written.
        out.arg = PragmaArg(PragmaWord{value.text});
        break;
      case ParsePragmaValue::Kind::Text:
        out.arg = PragmaArg(PragmaText{value.text});
        break;
    }
  }
  return AnalyzedStatement{Statement(std::move(out)), {}};
}

AnalysisOutcome wrap_single_analysis_error(ErrorRecord record) {
  AnalysisFailure failure;
  failure.errors.push_back(std::move(record));
  return failure;
}

AnalysisOutcome analyze_statement(const ParsedStatement& item, const SourceSpanLut& spans) {
  // Dispatches on the kind of statement held in the node; a variant holds one alternative at a
  // time, so at most one of these tests matches.
  if (const auto* query = std::get_if<ParseQuery>(&item.node)) return analyze_query_item(*query, spans);
  if (const auto* explain = std::get_if<ParsedExplain>(&item.node)) return analyze_explain_item(*explain, spans);
  if (const auto* pragma = std::get_if<ParsedPragma>(&item.node)) return analyze_pragma(*pragma, spans);
  // This kind carries nothing to analyse, so it succeeds at once with no warnings.
  if (std::holds_alternative<ParsedAnalyze>(item.node)) return AnalyzedStatement{Statement(AnalyzeStatement{}), {}};
  if (const auto* command = std::get_if<ParseCommand>(&item.node)) return analyze_command(*command, spans);
  // A statement kind the grammar adds later is refused rather than passed
  // on unchecked.
  return wrap_single_analysis_error(MessageRecord{"Not supported yet", false, {}});
}

}  // namespace zarn::ql
