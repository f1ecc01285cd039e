#pragma once
// Runs the token pass, the compliant parser and analysis over a text, as the
// parse entry does, and keeps what the analysis tests look at.

#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/statement_analysis.h"
#include "ql/lexer/token_pass.h"
#include "ql/report/analysis_error.h"

namespace zarn::ql::testing {

struct AnalyzedText {
  bool parsed = false;                  // the token pass and the parser accepted the text
  std::vector<Statement> statements;    // when no statement failed
  std::vector<std::string> errors;      // messages of the error records, in order
  std::vector<std::string> warnings;    // messages of the warning records
  std::vector<ErrorRecord> records;
  std::string source;
};

inline AnalyzedText analyze_text(std::string_view text) {
  AnalyzedText out;
  out.source = std::string(text);
  TokenPassOutput lexed = tokenize(text);
  if (lexed.status != TokenPassStatus::TokensReady || !lexed.diagnostics.empty()) {
    for (const LexDiagnostic& d : lexed.diagnostics) out.records.emplace_back(d);
    return out;
  }
  auto parsed = parser::parse_statement_list(lexed.tokens);
  if (!parsed.ok()) return out;
  out.parsed = true;
  for (const ParsedStatement& item : *parsed.output) {
    AnalysisOutcome outcome = analyze_statement(item, lexed.spans);
    if (auto* ok = std::get_if<AnalyzedStatement>(&outcome)) {
      out.statements.push_back(std::move(ok->statement));
      for (const auto& w : ok->warnings) out.warnings.push_back(w.message);
    } else if (auto* failed = std::get_if<AnalysisFailure>(&outcome)) {
      for (const auto& w : failed->warnings) out.warnings.push_back(w.message);
      for (auto& r : failed->errors) {
        out.errors.push_back(std::get<MessageRecord>(r).message);
        out.records.push_back(std::move(r));
      }
    } else {
      out.errors.push_back("internal: " + query_error_kind_name(std::get<QueryErrorKind>(outcome)));
    }
  }
  if (!out.errors.empty()) out.statements.clear();
  return out;
}

}  // namespace zarn::ql::testing
