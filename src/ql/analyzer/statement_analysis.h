#pragma once
// Analysis of one parsed statement into the statement the engine consumes.
// Each query is analysed as a unit in a fresh context; its findings are then
// converted into records: errors fail the statement, warnings ride along
// (the parse entry releases them unshown). A finding whose span the table
// cannot locate turns the outcome into that internal fault.
//
// Commands and PRAGMA go to the command analysis (command_analysis.h), which
// builds its Command in its own context and hands the context to
// finish_findings as the queries do.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"
#include "ql/ast/statement.h"
#include "ql/parser/compliant/query_grammar.h"
#include "ql/report/error_record.h"

namespace zarn::ql {

struct AnalyzedStatement {
  Statement statement;
  std::vector<WarningRecord> warnings;
};
struct AnalysisFailure {
  std::vector<WarningRecord> warnings;
  std::vector<ErrorRecord> errors;  // collected errors in the order found, then the fatal one
};
using AnalysisOutcome = std::variant<AnalyzedStatement, AnalysisFailure, QueryErrorKind>;

// One statement as the compliant parser yields it.
AnalysisOutcome analyze_statement(const ParsedStatement& item, const SourceSpanLut& spans);

// A query; UNION parts are analysed one by one, each in a fresh context, and
// the first that fails is the outcome.
AnalysisOutcome analyze_query_item(const ParseQuery& query, const SourceSpanLut& spans);
// EXPLAIN [ANALYZE] query: the query as a unit (a UNION is not supported).
AnalysisOutcome analyze_explain_item(const ParsedExplain& explain, const SourceSpanLut& spans);

// PRAGMA name [= value]: an integer value above the largest signed 64-bit
// value fails at its span.
AnalysisOutcome analyze_pragma_item(const ParsedPragma& pragma, const SourceSpanLut& spans);

// A Failed outcome of exactly one error record.
AnalysisOutcome wrap_single_analysis_error(ErrorRecord record);

// Converts the context's findings and the fatal error (if any) that ended
// the analysis: the warnings when nothing failed, else the failure, or the
// fault of a span the table cannot locate.
std::variant<std::vector<WarningRecord>, AnalysisFailure, QueryErrorKind> finish_findings(
    const AnalysisContext& ctx, const std::optional<FatalAnalysisError>& fatal_error, const SourceSpanLut& spans);

}  // namespace zarn::ql
