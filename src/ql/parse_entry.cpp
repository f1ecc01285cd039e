/*
 * Turns query text into parsed statements, a list of error records, or a list of internal faults.
 * parse calls parse_query_text, which tokenizes and hands over to parse_compliant only when the
 * tokens are ready and no lexical diagnostic was raised. On a refusal the parser's errors are
 * converted first, then diagnose_refused reads the same tokens again, and its outcome, if it has
 * one, replaces them. Token positions become text positions through the span table, which is
 * borrowed during error handling and moved out only on success. Wherever both are collected, an
 * internal fault outranks error records.
 */
#include "ql/parse_entry.h"

#include <utility>

#include "ql/lexer/lex_fault.h"
#include "ql/lexer/token_pass.h"
#include "ql/parser/diagnostic/diagnostic_parser.h"
#include "ql/report/report_writer.h"
#include "types/overload.h"

namespace zarn::ql {

namespace {

using parser::ErrorSpan;
using parser::ParseError;

// The cast carries the number across, so each LexFault value must stand for the same fault in
// QueryErrorKind. Renumbering either enum alone would silently report the wrong kind.
QueryErrorKind kind_of(LexFault fault) noexcept { return static_cast<QueryErrorKind>(fault); }

// Where a token range lies in the text.
struct Resolution {
  // Stays false only when there are no tokens to take a position from; the span then means
  // nothing.
  bool located = false;
  SourceSpan span;
  std::optional<std::string> excerpt;
};

// The token range's place in the text. An empty range at the end of the
// tokens (an error at the end of input) lies at the end of the text.
std::variant<Resolution, QueryErrorKind> resolve_token_span(ErrorSpan range, std::string_view text,
                                                            const SourceSpanLut& spans) {
  const SpanLookup found = spans.lookup(range.start, range.end);
  if (found.fault) {
    // With three tokens, the range 3..3 is the legitimate end of input. An empty range anywhere
    // else remains a fault.
    const bool empty_at_end = *found.fault == LexFault::SpanHadNonPositiveLength && range.start == spans.size();
    if (!empty_at_end) return kind_of(*found.fault);
    if (spans.empty()) return Resolution{};
    const SourceSpan& last = spans[spans.size() - 1];
    const std::uint64_t end = text.size();
    // The byte offsets point to the end of the text, but line and column are those where the last
    // token ends. For a query followed by two blanks, the offset therefore lies two bytes beyond
    // the reported column. The excerpt is none, as there is nothing to quote.
    return Resolution{true, SourceSpan{end, end, last.end_line, last.end_column, last.end_line, last.end_column, 0},
                      std::nullopt};
  }
  return Resolution{true, found.span, source_excerpt(text, found.span.start, found.span.end)};
}

bool on_boundary(std::string_view text, std::uint64_t at) noexcept {
  // The comparison with the size comes first so that the end of the text is never read as a byte.
  // Callers must pass an offset no greater than the size. Bytes of the form 10xxxxxx continue a
  // character, so no boundary lies before them.
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Two kinds A and B give "parser is unsound: [A, B]".
std::string unsound_text(const std::vector<QueryErrorKind>& kinds) {
  std::string out = "parser is unsound: [";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += ", ";
    out += query_error_kind_name(kinds[i]);
  }
  return out + "]";
}

// A described item: its text when short, else the label of what it is.
std::string describe_found(std::string_view text, std::optional<parser::ExpectedPatternId> pattern) {
  // The limit counts characters, not bytes. An item of 20 characters is quoted and one of 21 gives
  // way to its label, but without a pattern there is no label and the text is quoted at full
  // length.
  constexpr std::size_t kLongItem = 21;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (on_boundary(text, i)) ++characters;
  }
  if (characters < kLongItem || !pattern) return std::string(text);
  return parser::pattern_label(*pattern);
}

// Resolves the token spans of one finding into a report. A consistency fault
// of the diagnostic grammar comes back as its fault kind.
class DiagnosticConversion {
 public:
  // Holds the text and the span table by reference, so both must outlive it. fault_ is never
  // reset, so each finding needs a fresh object.
  DiagnosticConversion(std::string_view text, const SourceSpanLut& spans) : text_(text), spans_(spans) {}

  std::variant<ErrorRecord, QueryErrorKind> operator()(const parser::diagnostic::DiagnosticError& finding) {
    namespace d = parser::diagnostic;
    // The visitor builds the whole report even if a span fails on the way: at() then notes the
    // fault and returns a filler span. The check of fault_ after the visit throws such a report
    // away.
    std::optional<DiagnosticReport> report = std::visit(
        types::Overload{
            [&](const d::ParserFault& f) -> std::optional<DiagnosticReport> {
              // The only branch that returns no report. It sets fault_ as well, which keeps the
              // dereference after the visit from being reached.
              fault_ = diagnostic_parser_fault(f.kind);
              return std::nullopt;
            },
            [&](const d::WordSuggestion& f) -> std::optional<DiagnosticReport> {
              return WordSuggestionReport{f.words, at(f.span), f.context};
            },
            [&](const d::MissingItem& f) -> std::optional<DiagnosticReport> {
              const SourceSpan span = at(f.span);
              return MissingItemReport{f.place, f.missing, describe_found(source_of(span), f.item_pattern), span,
                                       f.context};
            },
            [&](const d::SeparatorIssue& f) -> std::optional<DiagnosticReport> {
              return SeparatorReport{f.place, f.separator, at(f.span), f.context};
            },
            [&](const d::Malformed& f) -> std::optional<DiagnosticReport> {
              return MalformedReport{f.pattern, at(f.span), f.context};
            },
            [&](const d::WrongPosition& f) -> std::optional<DiagnosticReport> {
              return WrongPositionReport{f.must_precede_other, parser::pattern_label(f.offending),
                                         parser::pattern_label(f.other), at(f.offending_span), at(f.other_span),
                                         f.context};
            },
            [&](const d::Duplicate& f) -> std::optional<DiagnosticReport> {
              return DuplicateReport{f.label, at(f.repeat), at(f.first), f.context};
            },
            [&](const d::ExpectedButGot& f) -> std::optional<DiagnosticReport> {
              const SourceSpan span = at(f.span);
              return ExpectedButGotReport{f.expected, std::string(source_of(span)), span, f.context};
            },
            [&](const d::ExpectedAfter& f) -> std::optional<DiagnosticReport> {
              const SourceSpan fragment = at(f.fragment_span);
              const SourceSpan found = at(f.found_span);
              return ExpectedAfterReport{f.expected, describe_found(source_of(fragment), f.fragment),
                                         std::string(source_of(found)), fragment, found, f.context};
            },
            [&](const d::UnexpectedAfter& f) -> std::optional<DiagnosticReport> {
              const SourceSpan span = at(f.span);
              return UnexpectedAfterReport{std::string(source_of(span)),
                                           describe_found(source_of(at(f.fragment_span)), f.fragment), span,
                                           f.context};
            },
        },
        finding);
    // Has to precede the dereference of report, which is empty after a ParserFault.
    if (fault_) return *fault_;
    return ErrorRecord(std::move(*report));
  }

 private:
  // A later failure overwrites an earlier one. If both spans of a Duplicate fail, the kind
  // reported is that of the first occurrence, because it is resolved last.
  SourceSpan at(parser::ErrorSpan range) {
    auto resolved = resolve_token_span(range, text_, spans_);
    if (const auto* kind = std::get_if<QueryErrorKind>(&resolved)) {
      fault_ = *kind;
      return SourceSpan{};
    }
    return std::get<Resolution>(resolved).span;
  }
  std::string_view source_of(const SourceSpan& span) const {
    // With start <= end <= size established, substr can neither throw nor shorten the slice.
    if (span.start > span.end || span.end > text_.size()) return {};
    return text_.substr(span.start, span.end - span.start);
  }

  std::string_view text_;
  const SourceSpanLut& spans_;
  std::optional<QueryErrorKind> fault_;
};

// The diagnostic parser's account of a refused token list: its findings as
// records, a fault of its own, or none when it found nothing to say (a check
// that found the statement sound although the compliant parser refused it).
std::optional<FrontEndOutcome> diagnose_refused(std::span<const Token> tokens, std::string_view text,
                                                const SourceSpanLut& spans) {
  parser::diagnostic::Diagnosis diagnosis = parser::diagnostic::diagnose_statements(tokens);
  if (!diagnosis) return std::nullopt;
  ErrorReport report;
  InternalFaults faults;
  for (const parser::diagnostic::DiagnosticError& finding : *diagnosis) {
    const auto* fault = std::get_if<parser::diagnostic::ParserFault>(&finding);
    // This kind means the diagnostic parser found no error. Skipping it, instead of reporting a
    // fault, lets the compliant parser's errors stand.
    if (fault && fault->kind == DiagnosticParserErrorKind::ParserWasExpectedToReturnAnErrorButDidNot) continue;
    auto converted = DiagnosticConversion(text, spans)(finding);
    if (auto* kind = std::get_if<QueryErrorKind>(&converted)) {
      faults.kinds.push_back(*kind);
    } else {
      report.records.push_back(std::move(std::get<ErrorRecord>(converted)));
    }
  }
  // One fault discards all the records: two converted findings and one fault give an outcome with
  // the fault alone.
  if (!faults.kinds.empty()) return FrontEndOutcome(std::move(faults));
  // Reached with no records when every finding was skipped or there were none. It also keeps an
  // empty ErrorReport from being built.
  if (report.records.empty()) return std::nullopt;
  return FrontEndOutcome(std::move(report));
}

}  // namespace

std::optional<std::string> source_excerpt(std::string_view text, std::uint64_t start, std::uint64_t end) {
  // The order matters: the range is checked against the size before on_boundary indexes the text.
  if (start >= end || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end)) return std::nullopt;
  const std::string_view slice = text.substr(start, end - start);
  constexpr std::size_t kMaxCharacters = 20;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < slice.size(); ++i) {
    if (!on_boundary(slice, i)) continue;
    // Tested at the start of a character, before it is counted. Exactly 20 characters come back
    // whole; a 21st cuts the text just before itself and adds the dots.
    if (characters == kMaxCharacters) return std::string(slice.substr(0, i)) + "...";
    ++characters;
  }
  return std::string(slice);
}

std::variant<ErrorRecord, QueryErrorKind> convert_compliant_error(const ParseError& error, std::string_view text,
                                                                  const SourceSpanLut& spans) {
  // The innermost context around the error, if any: the note just before the
  // final one. Contexts further out are not shown.
  std::optional<std::pair<parser::GrammarRule, Resolution>> context;
  const ParseError* current = &error;
  // Each layer overwrites the context of the one outside it, so Wrapped(A, Wrapped(B, error))
  // leaves B. Outer spans are still resolved, and one that fails ends the conversion with its
  // fault although it would not have been shown.
  while (const auto* wrapped = current->as<parser::Wrapped>()) {
    auto resolved = resolve_token_span(wrapped->span, text, spans);
    if (const auto* kind = std::get_if<QueryErrorKind>(&resolved)) return *kind;
    context.emplace(wrapped->rule, std::move(std::get<Resolution>(resolved)));
    current = &*wrapped->inner;
  }
  // An internal error has no span to resolve and passes on its own kind.
  if (const auto* internal = current->as<parser::InternalError>()) return internal->kind;

  ErrorSpan final_span;
  std::optional<std::string> expected;
  if (const auto* found = current->as<parser::ExpectedFound>()) {
    final_span = found->span;
  } else if (const auto* pseudo = current->as<parser::ExpectedPseudoToken>()) {
    final_span = pseudo->span;
    expected = pseudo_token_name(pseudo->token);
  } else {
    // The dereference relies on NestingTooDeep being the only kind left. A new kind of leaf error
    // needs its own branch above this one.
    const auto& deep = *current->as<parser::NestingTooDeep>();
    auto resolved = resolve_token_span(deep.span, text, spans);
    if (const auto* kind = std::get_if<QueryErrorKind>(&resolved)) return *kind;
    const Resolution& at = std::get<Resolution>(resolved);
    // The context collected above is dropped here; this record carries only the message and the
    // place.
    return ErrorRecord(MessageRecord{parser::nesting_too_deep_message(deep.limit), at.located, at.span});
  }
  auto resolved = resolve_token_span(final_span, text, spans);
  if (const auto* kind = std::get_if<QueryErrorKind>(&resolved)) return *kind;
  Resolution& at = std::get<Resolution>(resolved);

  ParseFailure failure;
  failure.located = at.located;
  failure.span = at.span;
  failure.expected = std::move(expected);
  // At the end of the input the place is known but the excerpt is none, so found stays empty.
  if (at.located) failure.found = std::move(at.excerpt);
  if (context) {
    failure.context_rule = context->first;
    failure.context_span = context->second.span;
    // Follows the context's own resolution: a context without a place is marked as absent even
    // though its rule is filled in.
    failure.has_context = context->second.located;
  }
  return ErrorRecord(std::move(failure));
}

// Takes the span table by value: the error paths only read it, and success moves it into the
// result.
FrontEndOutcome parse_compliant(std::span<const Token> tokens, std::string_view text, SourceSpanLut spans) {
  parser::ParseOutcome<std::vector<ParsedStatement>> outcome = parser::parse_statement_list(tokens);
  if (outcome.ok()) return ParsedItems{std::move(*outcome.output), std::move(spans)};
  ErrorReport report;
  InternalFaults faults;
  for (const ParseError& error : outcome.errors) {
    // Runs before the diagnostic parser because a fault found here ends the call, and that parser
    // is then not consulted.
    auto converted = convert_compliant_error(error, text, spans);
    if (auto* kind = std::get_if<QueryErrorKind>(&converted)) {
      faults.kinds.push_back(*kind);
    } else {
      report.records.push_back(std::move(std::get<ErrorRecord>(converted)));
    }
  }
  if (!faults.kinds.empty()) return faults;
  // A refusal without errors becomes a fault, which keeps the promise that ErrorReport is never
  // empty.
  if (report.records.empty()) return InternalFaults{{QueryErrorKind::ParserFailedWithEmptyErrorList}};
  // A fault raised by the diagnostic parser also replaces the report here, not just its findings.
  if (std::optional<FrontEndOutcome> diagnosed = diagnose_refused(tokens, text, spans)) return std::move(*diagnosed);
  return report;
}

FrontEndOutcome parse_query_text(std::string_view text) {
  TokenPassOutput lexed = tokenize(text);
  switch (lexed.status) {
    case TokenPassStatus::Failed:
      return InternalFaults{{kind_of(lexed.fault)}};
    case TokenPassStatus::LexicalErrors:
      break;
    case TokenPassStatus::TokensReady:
      // Tokens alone are not enough: if diagnostics came with them, the text is refused without
      // being parsed.
      if (lexed.diagnostics.empty()) return parse_compliant(lexed.tokens, text, std::move(lexed.spans));
      break;
  }
  ErrorReport report;
  for (LexDiagnostic& diagnostic : lexed.diagnostics) report.records.emplace_back(std::move(diagnostic));
  // Covers a lexical failure that brought no diagnostic, so that the caller still gets a reason.
  if (report.records.empty()) return InternalFaults{{QueryErrorKind::ParserFailedWithEmptyErrorList}};
  return report;
}

types::Expected<std::vector<ParsedStatement>, std::string> parse(std::string_view text) {
  FrontEndOutcome outcome = parse_query_text(text);
  // Only the statements leave; the span table is dropped with the outcome. Callers who need
  // positions use parse_query_text.
  if (auto* items = std::get_if<ParsedItems>(&outcome)) return std::move(items->statements);
  if (const auto* faults = std::get_if<InternalFaults>(&outcome)) return types::unexpected(unsound_text(faults->kinds));
  // std::get cannot throw here, as the other two alternatives have been ruled out.
  return types::unexpected(write_error_reports(text, std::get<ErrorReport>(outcome).records));
}

}  // namespace zarn::ql
