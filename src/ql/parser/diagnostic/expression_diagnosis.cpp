/*
 * Explains a stretch of tokens that should be an expression by trying the compliant rules on it
 * first and then a series of guesses at the mistake. Empty findings mean the stretch parses, and
 * no diagnosis means that no guess fits; for an element of a list or map that last case becomes a
 * finding on the element itself. Literals are split into elements that come back here one level
 * deeper, so the functions call each other until the depth bound or a probe fault ends the
 * descent.
 */
#include "ql/parser/diagnostic/expression_diagnosis.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "ql/parser/compliant/expression_rules.h"
#include "ql/parser/diagnostic/case_diagnosis.h"
#include "ql/parser/diagnostic/diagnosis_support.h"
#include "ql/parser/diagnostic/malformed_constructs.h"
#include "ql/parser/diagnostic/operator_near_miss.h"
#include "ql/parser/diagnostic/pattern_diagnosis.h"
#include "ql/parser/diagnostic/separated_elements.h"
#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser::diagnostic {
namespace {

constexpr ExpectedPatternId kExpressionLabel = 52;
constexpr ExpectedPatternId kKeyLabel = 53;
constexpr ExpectedPatternId kValueLabel = 54;
constexpr auto kColonPattern = static_cast<ExpectedPatternId>(PunctKind::Colon);
// In upper case, as word_suggestion_at compares them with the upper-cased word.
constexpr std::array<std::string_view, 5> kInfixWords = {"OR", "XOR", "AND", "IN", "CONTAINS"};

bool is_empty_stretch(ErrorSpan stretch) noexcept { return stretch.start >= stretch.end; }

// Whether to give up on the stretch: nested past the bound, or a probe hit
// the grammar's nesting limit, after which the whole diagnosis is dropped.
bool beyond_diagnosis(const SliceProbe& probe, std::size_t depth) noexcept {
  // A depth equal to the bound is still diagnosed.
  return depth > kMaxDiagnosisNesting || probe.faulted();
}

// NOT, once or more, and nothing after: the operand is missing after the
// last NOT.
std::optional<DiagnosticError> trailing_not(std::span<const Token> tokens, ErrorSpan stretch) {
  // Needs a stretch that is not empty, which diagnose_expression ensures; otherwise the loop would
  // be skipped and the span below would start before the stretch.
  for (std::size_t i = stretch.start; i < stretch.end; ++i) {
    if (!tokens[i].is_keyword(KeywordId::Not)) return std::nullopt;
  }
  // Only the last NOT is marked: for two of them in {3, 5} the span is {4, 5}.
  return MissingItem{MissingPlace::After, kExpressionLabel, keyword_pattern_id(KeywordId::Not),
                     ErrorSpan{stretch.end - 1, stretch.end}, SyntaxContext::PrefixOperation};
}

// The longest expression at the start of the stretch, when something
// follows it.
std::optional<std::size_t> left_operand_end(SliceProbe& probe, ErrorSpan stretch) {
  const std::optional<std::size_t> end = probe.prefix(stretch, expression_rule<Mode::Check>);
  // An end at the start means nothing was read, and an end at the stretch's end leaves no room for
  // an operator.
  if (!end || *end == stretch.start || *end >= stretch.end) return std::nullopt;
  return end;
}

// An expression, a run of punctuation, an expression: the run's text was
// meant as an operator.
std::optional<DiagnosticError> operator_between_operands(SliceProbe& probe, ErrorSpan stretch) {
  const std::optional<std::size_t> left = left_operand_end(probe, stretch);
  if (!left) return std::nullopt;
  const std::span<const Token> tokens = probe.tokens();
  // With the left operand in {0, 1} and punctuation at 1 and 2, the run is {1, 3} and the right
  // operand starts at 3.
  std::size_t run_end = *left;
  while (run_end < stretch.end && is_operator_run_token(tokens[run_end])) ++run_end;
  if (run_end == *left || run_end == stretch.end) return std::nullopt;
  // The rest must parse to its very end; otherwise the fault may lie in the operand and the run is
  // not blamed.
  if (!probe.whole(ErrorSpan{run_end, stretch.end}, expression_rule<Mode::Check>)) return std::nullopt;
  return near_miss_operator_finding(tokens, ErrorSpan{*left, run_end});
}

// An expression, one word close to an infix keyword, an expression.
std::optional<DiagnosticError> infix_word_between_operands(SliceProbe& probe, ErrorSpan stretch) {
  const std::optional<std::size_t> left = left_operand_end(probe, stretch);
  // There must be a token after the word too: with the left end at 1 and the stretch ending at 2,
  // no right operand is left.
  if (!left || *left + 1 >= stretch.end) return std::nullopt;
  std::optional<DiagnosticError> suggestion =
      word_suggestion_at(probe.tokens(), *left, kInfixWords, SyntaxContext::InfixOperation);
  // Tested before the right operand is probed, so that parse is spent only when there is a
  // suggestion to confirm.
  if (!suggestion) return std::nullopt;
  if (!probe.whole(ErrorSpan{*left + 1, stretch.end}, expression_rule<Mode::Check>)) return std::nullopt;
  return suggestion;
}

// Whether the stretch is one group opened by `opener` at its start.
bool is_one_group(std::span<const Token> tokens, ErrorSpan stretch, PunctKind opener) {
  // In [1] + [2] the first group closes before the end, so the stretch is not one group. The
  // length test rules out a lone opener, for which inside_group would give a start past its end.
  return tokens[stretch.start].is_punct(opener) && past_group_or_token(tokens, stretch.start) == stretch.end &&
         stretch.end - stretch.start >= 2;
}

ErrorSpan inside_group(ErrorSpan group) noexcept { return ErrorSpan{group.start + 1, group.end - 1}; }

// "[...]": its elements, each diagnosed as an element, and its commas.
Diagnosis diagnose_list_literal(SliceProbe& probe, ErrorSpan group, std::size_t depth) {
  const ErrorSpan inside = inside_group(group);
  // An empty pair of brackets has no elements to examine, so it gets no diagnosis here.
  if (is_empty_stretch(inside)) return std::nullopt;
  return diagnose_list_elements(probe.tokens(), inside, SeparatedListSpec{}, SyntaxContext::ListLiteral,
                                [&](ErrorSpan element) { return diagnose_expression_element(probe, element, depth + 1); });
}

// One "key: value" entry of a map literal.
Diagnosis diagnose_map_entry(SliceProbe& probe, ErrorSpan entry, std::size_t depth) {
  const std::span<const Token> tokens = probe.tokens();
  const auto is_colon = [](std::span<const Token> all, std::size_t i) { return all[i].is_punct(PunctKind::Colon); };
  // Colons inside nested groups are skipped: in a: {b: 1} the stop is the one after a. The entry's
  // end comes back when there is none.
  const std::size_t colon = next_stop_outside_groups(tokens, entry.start, entry.end, is_colon);
  if (colon == entry.end) return Findings{Malformed{kKeyLabel, entry, SyntaxContext::MapLiteral}};
  const ErrorSpan colon_span{colon, colon + 1};
  Findings found;
  if (colon == entry.start) {
    found.push_back(MissingItem{MissingPlace::Before, kKeyLabel, kColonPattern, colon_span, SyntaxContext::MapLiteral});
  } else if (colon > entry.start + 1 || !written_word(tokens[entry.start])) {
    found.push_back(Malformed{kKeyLabel, ErrorSpan{entry.start, colon}, SyntaxContext::MapLiteral});
  }
  const ErrorSpan value{colon + 1, entry.end};
  if (is_empty_stretch(value)) {
    found.push_back(MissingItem{MissingPlace::After, kValueLabel, kColonPattern, colon_span, SyntaxContext::MapLiteral});
    return found;
  }
  Diagnosis value_found = diagnose_expression_element(probe, value, depth + 1);
  // An unreadable value drops the key finding as well, since a partial answer would hide that the
  // entry could not be read.
  if (!value_found) return std::nullopt;
  found.insert(found.end(), value_found->begin(), value_found->end());
  return found;
}

// The atom-level diagnoses, for a stretch that is no operator expression.
Diagnosis diagnose_atom(SliceProbe& probe, ErrorSpan stretch, std::size_t depth) {
  if (probe.whole(stretch, atom_rule<Mode::Check>)) return Findings{};
  const std::span<const Token> tokens = probe.tokens();
  // A stretch that is one brace or bracket group is settled by its literal, even when that gives
  // no diagnosis; only a CASE attempt without result falls through to the next test.
  if (is_one_group(tokens, stretch, PunctKind::LCurly)) return diagnose_map_literal(probe, stretch, depth);
  if (is_one_group(tokens, stretch, PunctKind::LBracket)) return diagnose_list_literal(probe, stretch, depth);
  if (Diagnosis case_found = diagnose_case_expression(probe, stretch)) return case_found;
  if (tokens[stretch.start].is_punct(PunctKind::LParen)) return diagnose_node_pair(probe, stretch, depth);
  return std::nullopt;
}

}  // namespace

Diagnosis diagnose_expression(SliceProbe& probe, ErrorSpan stretch, std::size_t depth) {
  if (is_empty_stretch(stretch) || beyond_diagnosis(probe, depth)) return std::nullopt;
  if (probe.whole(stretch, expression_rule<Mode::Check>)) return Findings{};
  // The probe above may itself have hit the nesting limit, so the flag is read again before its
  // failure is taken as a syntax error.
  if (probe.faulted()) return std::nullopt;
  const std::span<const Token> tokens = probe.tokens();
  // The guesses run in order and the first that fits is the only one reported; this one needs no
  // further parsing.
  if (auto missing = trailing_not(tokens, stretch)) return Findings{std::move(*missing)};
  if (auto near_miss = operator_between_operands(probe, stretch)) return Findings{std::move(*near_miss)};
  if (auto suggestion = infix_word_between_operands(probe, stretch)) return Findings{std::move(*suggestion)};
  return diagnose_atom(probe, stretch, depth);
}

Diagnosis diagnose_expression_element(SliceProbe& probe, ErrorSpan stretch, std::size_t depth) {
  if (is_empty_stretch(stretch) || beyond_diagnosis(probe, depth)) return std::nullopt;
  // Empty findings are returned too: they mean a sound element, and only a missing diagnosis goes
  // on to the fallbacks below.
  if (Diagnosis found = diagnose_expression(probe, stretch, depth)) return found;
  const Token& first = probe.tokens()[stretch.start];
  if (first.is_keyword(KeywordId::Count)) return Findings{count_star_finding(stretch)};
  if (is_quantifier_keyword(first)) return Findings{quantified_filter_finding(stretch)};
  // Last resort, so that one unexplained element does not cost the findings of its neighbours.
  return Findings{Malformed{std::nullopt, stretch, SyntaxContext::Expression}};
}

Diagnosis diagnose_map_literal(SliceProbe& probe, ErrorSpan stretch, std::size_t depth) {
  // The group test reads the first token, so callers must pass a stretch that is not empty.
  if (beyond_diagnosis(probe, depth) || !is_one_group(probe.tokens(), stretch, PunctKind::LCurly)) {
    return std::nullopt;
  }
  if (probe.whole(stretch, map_literal_rule<Mode::Check>)) return Findings{};
  const ErrorSpan inside = inside_group(stretch);
  if (is_empty_stretch(inside)) return std::nullopt;
  // Entries keep the current depth; diagnose_map_entry adds the level when it descends into the
  // value.
  return diagnose_list_elements(probe.tokens(), inside, SeparatedListSpec{}, SyntaxContext::MapLiteral,
                                [&](ErrorSpan entry) { return diagnose_map_entry(probe, entry, depth); });
}

}  // namespace zarn::ql::parser::diagnostic
