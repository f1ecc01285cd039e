#include "ql/report/report_input.h"

#include "ql/report/analysis_error.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

ReportInput same_text(std::string text, const SourceSpan& span) {
  return ReportInput{text, ReportLabel{span, text}, {}};
}

}  // namespace

std::string syntax_error_message(const std::optional<std::string>& expected, const std::optional<std::string>& found) {
  if (expected && found) return "expected: " + *expected + " but got \"" + *found + "\"";
  if (expected) return "expected: " + *expected;
  if (found) return "unexpected token(s) \"" + *found + "\"";
  return "unexpected token(s)";
}

ReportInput parse_error_report_input(const ParseFailure& failure) {
  if (!failure.located) return ReportInput{"Failed to determine location of syntax error", std::nullopt, {}};
  ReportInput input{"Invalid Syntax", ReportLabel{failure.span, syntax_error_message(failure.expected, failure.found)},
                    {}};
  if (failure.has_context && failure.context_rule) {
    input.further.push_back(ReportLabel{
        failure.context_span,
        "tried to match " + std::string(parser::grammar_rule_name(*failure.context_rule)) + " starting here"});
  }
  return input;
}

ReportInput diagnostic_report_input(const DiagnosticReport& report) {
  return std::visit(
      types::Overload{
          [](const UnsupportedCharactersReport& r) { return same_text("Unsupported character(s)", r.span); },
          [](const IntegerTooLargeReport& r) { return same_text("Integer is larger than i64::MAX", r.span); },
          [](const InvalidEscapeReport& r) { return same_text("Invalid escape sequence", r.span); },
          [](const MissingEndDelimiterReport& r) {
            return ReportInput{"Missing end delimiter", ReportLabel{r.span, "Start delimiter"}, {}};
          },
          [](const MissingGroupEndReport& r) {
            return ReportInput{"Missing group end delimiter", ReportLabel{r.span, "Start delimiter"}, {}};
          },
          [](const SuperfluousGroupEndReport& r) {
            return ReportInput{"Superfluous group end delimiter", ReportLabel{r.span, "Superfluous delimiter"}, {}};
          },
      },
      report);
}

ReportInput report_input_for_record(const ErrorRecord& record) {
  return std::visit(types::Overload{
                        [](const ParseFailure& f) { return parse_error_report_input(f); },
                        [](const LexDiagnostic& d) { return diagnostic_report_input(convert_lex_diagnostic(d)); },
                        [](const MessageRecord& m) {
                          if (!m.located) return ReportInput{m.message, std::nullopt, {}};
                          return same_text(m.message, m.span);
                        },
                    },
                    record);
}

}  // namespace zarn::ql
