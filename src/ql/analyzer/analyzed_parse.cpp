/*
 * Takes query text through parsing and then through the analysis of each statement, and returns
 * either all the analysed statements or a single message. A fault or an error report from the
 * parse ends the work before any analysis. After that, good statements gather in one list and
 * error records in another, and unless an internal fault ends the loop early, the choice between
 * them waits for the last statement.
 */
#include "ql/analyzer/analyzed_parse.h"

#include "base/utf8.h"
#include "ql/analyzer/statement_analysis.h"
#include "ql/parse_entry.h"
#include "ql/report/report_writer.h"

namespace zarn::ql {
namespace {

// Kinds keep the given order: two of them come out as "parser is unsound: [A, B]", and an empty
// list leaves the brackets empty.
std::string unsound(const std::vector<QueryErrorKind>& kinds) {
  std::string out = "parser is unsound: [";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += ", ";
    out += query_error_kind_name(kinds[i]);
  }
  return out + "]";
}

std::string rendered(std::string_view text, const std::vector<ErrorRecord>& records) {
  std::string report = write_error_reports(text, records);
  // The writer copies only text that is already UTF-8; this guards the
  // promise that a failure text is always valid UTF-8.
  if (!is_utf8(report)) return "parser is unsound: failed to create error report (the rendered text is not valid UTF-8)";
  return report;
}

}  // namespace

types::Expected<std::vector<Statement>, std::string> parse_and_analyze(std::string_view text) {
  FrontEndOutcome outcome = parse_query_text(text);
  if (const auto* faults = std::get_if<InternalFaults>(&outcome)) return types::unexpected(unsound(faults->kinds));
  if (const auto* report = std::get_if<ErrorReport>(&outcome)) return types::unexpected(rendered(text, report->records));
  const ParsedItems& items = std::get<ParsedItems>(outcome);
  std::vector<Statement> statements;
  std::vector<ErrorRecord> errors;
  for (const ParsedStatement& item : items.statements) {
    AnalysisOutcome analysed = analyze_statement(item, items.spans);
    if (const auto* fault = std::get_if<QueryErrorKind>(&analysed)) return types::unexpected(unsound({*fault}));
    if (auto* failure = std::get_if<AnalysisFailure>(&analysed)) {
      for (ErrorRecord& record : failure->errors) errors.push_back(std::move(record));
    } else {
      statements.push_back(std::move(std::get<AnalyzedStatement>(analysed).statement));
    }
  }
  // One failed statement is enough to drop all those that succeeded.
  if (!errors.empty()) return types::unexpected(rendered(text, errors));
  return statements;
}

}  // namespace zarn::ql
