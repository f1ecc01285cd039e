// PRAGMA: the name and a word value are later written into SQL as they
// are, so only plain identifiers pass (the name with at most one schema
// prefix); text values are quoted where they reach SQL and integers are
// numbers. Everything else is refused here with a located message.

#include <utility>

#include "ql/analyzer/command_analysis.h"

namespace zarn::ql {

namespace {

constexpr const char* kBadName =
    "Invalid PRAGMA name: expected a plain identifier (letters, digits and '_'), optionally with a schema prefix";
constexpr const char* kBadValue =
    "Invalid PRAGMA value: expected an integer, a plain identifier (letters, digits and '_') or a string literal";

bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

AnalysisOutcome refuse(const char* message, TokenSpan span, const SourceSpanLut& spans) {
  const SpanLookup found = spans.lookup(span.start, span.end);
  if (found.fault) return static_cast<QueryErrorKind>(*found.fault);
  return wrap_single_analysis_error(MessageRecord{message, true, found.span});
}

}  // namespace

bool is_plain_identifier(std::string_view text) noexcept {
  if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) return false;
  for (char c : text) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

AnalysisOutcome analyze_pragma(const ParsedPragma& pragma, const SourceSpanLut& spans) {
  bool name_ok = !pragma.parts.empty() && pragma.parts.size() <= 2;
  for (const std::string& part : pragma.parts) name_ok = name_ok && is_plain_identifier(part);
  if (!name_ok) return refuse(kBadName, pragma.name_span, spans);
  if (pragma.value && pragma.value->kind == ParsePragmaValue::Kind::Name && !is_plain_identifier(pragma.value->text)) {
    return refuse(kBadValue, pragma.value->span, spans);
  }
  return analyze_pragma_item(pragma, spans);
}

}  // namespace zarn::ql
