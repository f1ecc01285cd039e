/*
 * Turns an error record of the front end into the message and labels that a report draws.
 * report_input_for_record dispatches on the kind of record; a token-pass diagnostic is first
 * converted to a DiagnosticReport, so it gets its wording from the same visitor as the diagnostic
 * parser's findings. Two helpers set the common shapes: same_text repeats the message as the
 * label, while label_in_context adds the syntax context to the message only. The functions share
 * no state, and they copy spans and texts as they stand, since clamping and shortening happen when
 * the report is drawn.
 */
#include "ql/report/report_input.h"

#include "ql/report/analysis_error.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

// The text is copied into both places. Braced initializers run left to right, so moving it into
// the message would leave nothing for the label.
ReportInput same_text(std::string text, const SourceSpan& span) {
  return ReportInput{text, ReportLabel{span, text}, {}};
}

// The message is the primary label followed by " in " and the context.
ReportInput label_in_context(std::string label, const SourceSpan& span, SyntaxContext context) {
  // Must be built before the return statement moves the label away.
  std::string message = label + " in " + std::string(syntax_context_name(context));
  return ReportInput{std::move(message), ReportLabel{span, std::move(label)}, {}};
}

// The bar goes before each word but the first: "A" and "B" give "A | B", a single word stands
// alone, and an empty list gives an empty string.
std::string joined_words(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += " | ";
    out += words[i];
  }
  return out;
}

std::string_view missing_place_word(parser::diagnostic::MissingPlace place) {
  switch (place) {
    case parser::diagnostic::MissingPlace::Before:
      return "before";
    case parser::diagnostic::MissingPlace::After:
      return "after";
    case parser::diagnostic::MissingPlace::For:
      return "for";
  }
  // Reached only by a value outside the enumerators above; the word matches the default place of
  // MissingItemReport.
  return "after";
}

std::string_view separator_place_word(parser::diagnostic::SeparatorPlace place) {
  switch (place) {
    case parser::diagnostic::SeparatorPlace::Leading:
      return "leading";
    case parser::diagnostic::SeparatorPlace::Repeating:
      return "repeating";
    case parser::diagnostic::SeparatorPlace::Trailing:
      return "trailing";
  }
  // As in missing_place_word, the fallback matches the default place of the report, here
  // SeparatorReport.
  return "leading";
}

ReportInput separator_report_input(const SeparatorReport& r) {
  const std::string label = std::string(separator_place_word(r.place)) + " " + parser::pattern_label(r.separator);
  return ReportInput{label + " in " + std::string(syntax_context_name(r.context)), ReportLabel{r.span, label}, {}};
}

ReportInput malformed_report_input(const MalformedReport& r) {
  // Without a pattern the context itself is the malformed thing, so it is named once and no " in "
  // part follows.
  if (!r.pattern) return same_text("malformed " + std::string(syntax_context_name(r.context)), r.span);
  return label_in_context("malformed " + parser::pattern_label(*r.pattern), r.span, r.context);
}

}  // namespace

// Presence decides, not content: a found text that is present but empty still prints as a pair of
// quotes. The case with both must be tested first, or one of the two would be dropped.
std::string syntax_error_message(const std::optional<std::string>& expected, const std::optional<std::string>& found) {
  if (expected && found) return "expected: " + *expected + " but got \"" + *found + "\"";
  if (expected) return "expected: " + *expected;
  if (found) return "unexpected token(s) \"" + *found + "\"";
  return "unexpected token(s)";
}

ReportInput parse_error_report_input(const ParseFailure& failure) {
  // The span means nothing here, so no label is made, and the expected, found and context details
  // are left out too.
  if (!failure.located) return ReportInput{"Failed to determine location of syntax error", std::nullopt, {}};
  ReportInput input{"Invalid Syntax", ReportLabel{failure.span, syntax_error_message(failure.expected, failure.found)},
                    {}};
  // Both are needed: has_context vouches for context_span, and the rule supplies the name for the
  // label.
  if (failure.has_context && failure.context_rule) {
    input.further.push_back(ReportLabel{
        failure.context_span,
        "tried to match " + std::string(parser::grammar_rule_name(*failure.context_rule)) + " starting here"});
  }
  return input;
}

ReportInput diagnostic_report_input(const DiagnosticReport& report) {
  // There is one handler per variant alternative and no catch-all, so a new report kind needs its
  // own handler here. Each must return ReportInput, because std::visit requires a single result
  // type.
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
            // The closer character is not part of the texts; the span points it out.
            return ReportInput{"Superfluous group end delimiter", ReportLabel{r.span, "Superfluous delimiter"}, {}};
          },
          [](const WordSuggestionReport& r) {
            return label_in_context("Did you mean " + joined_words(r.words) + "?", r.span, r.context);
          },
          [](const MissingItemReport& r) {
            return label_in_context("Missing " + parser::pattern_label(r.missing) + " " +
                                        std::string(missing_place_word(r.place)) + " '" + r.item + "'",
                                    r.span, r.context);
          },
          [](const SeparatorReport& r) { return separator_report_input(r); },
          [](const MalformedReport& r) { return malformed_report_input(r); },
          [](const WrongPositionReport& r) {
            ReportInput input = label_in_context("wrong position of " + r.offending, r.offending_span, r.context);
            // The second label sits on the other item and is worded from the offending one's side:
            // with must_precede_other set and other "B", it reads "expected before B".
            input.further.push_back(ReportLabel{
                r.other_span, (r.must_precede_other ? "expected before " : "expected after ") + r.other});
            return input;
          },
          [](const DuplicateReport& r) {
            const std::string label = parser::pattern_label(r.label);
            // The primary label marks the repeat; the first occurrence gets only a further label.
            ReportInput input = label_in_context("superfluous occurence of " + label, r.repeat, r.context);
            input.further.push_back(ReportLabel{r.first, "first " + label});
            return input;
          },
          [](const ExpectedButGotReport& r) {
            return label_in_context("Expected " + parser::pattern_label(r.expected) + " but got '" + r.found + "'",
                                    r.span, r.context);
          },
          [](const ExpectedAfterReport& r) {
            ReportInput input = label_in_context(
                "expected " + parser::pattern_label(r.expected) + " after " + r.preceding, r.span, r.context);
            // The primary label marks the preceding item, so the text found instead needs this
            // label of its own.
            input.further.push_back(ReportLabel{r.found_span, "unexpected " + r.found + " after " + r.preceding});
            return input;
          },
          [](const UnexpectedAfterReport& r) {
            return label_in_context("unexpected token(s) '" + r.unexpected + "' after " + r.preceding, r.span,
                                    r.context);
          },
      },
      report);
}

ReportInput report_input_for_record(const ErrorRecord& record) {
  return std::visit(types::Overload{
                        [](const ParseFailure& f) { return parse_error_report_input(f); },
                        [](const LexDiagnostic& d) { return diagnostic_report_input(convert_lex_diagnostic(d)); },
                        [](const MessageRecord& m) {
                          // A message without a location gets no primary label, whatever its span
                          // holds.
                          if (!m.located) return ReportInput{m.message, std::nullopt, {}};
                          return same_text(m.message, m.span);
                        },
                        [](const DiagnosticReport& d) { return diagnostic_report_input(d); },
                    },
                    record);
}

}  // namespace zarn::ql
