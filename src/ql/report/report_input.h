#pragma once
// What a report is drawn from: a message, and optionally a primary label and
// further labels over byte spans of the statement text. One builder per
// error record kind, with the texts users see.

#include <optional>
#include <string>
#include <vector>

#include "ql/report/error_record.h"

namespace zarn::ql {

struct ReportLabel {
  SourceSpan span;
  std::string text;
  friend bool operator==(const ReportLabel&, const ReportLabel&) = default;
};

// Message-only when primary is absent (then further is empty).
struct ReportInput {
  std::string message;
  std::optional<ReportLabel> primary;
  std::vector<ReportLabel> further;
  friend bool operator==(const ReportInput&, const ReportInput&) = default;
};

// "unexpected token(s)", "unexpected token(s) \"F\"", "expected: E" or
// "expected: E but got \"F\"".
std::string syntax_error_message(const std::optional<std::string>& expected, const std::optional<std::string>& found);

ReportInput report_input_for_record(const ErrorRecord& record);
ReportInput parse_error_report_input(const ParseFailure& failure);
ReportInput diagnostic_report_input(const DiagnosticReport& report);

}  // namespace zarn::ql
