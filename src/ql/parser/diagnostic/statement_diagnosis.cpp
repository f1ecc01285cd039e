// The top of the diagnostic parser: the statement list, and per statement
// its kind decided from the leading words, then the diagnosis for that kind.

#include <array>
#include <string_view>

#include "ql/parser/compliant/query_grammar.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/diagnosis_support.h"
#include "ql/parser/diagnostic/diagnostic_parser.h"
#include "ql/parser/diagnostic/malformed_constructs.h"
#include "ql/parser/diagnostic/query_diagnosis.h"
#include "ql/parser/kernel/nested_slice.h"
#include "ql/parser/kernel/separated_list.h"
#include "ql/parser/kernel/token_filters.h"

namespace zarn::ql::parser::diagnostic {
namespace {

constexpr std::array<std::string_view, 16> kStatementWords = {
    "CREATE", "DROP",   "CALL",   "OPTIONAL", "MATCH",  "UNWIND",  "RETURN", "WITH",
    "MERGE",  "DETACH", "DELETE", "SET",      "REMOVE", "EXPLAIN", "PRAGMA", "ANALYZE"};
constexpr std::array<std::string_view, 2> kIndexOrConstraintWords = {"INDEX", "CONSTRAINT"};
constexpr std::array<std::string_view, 1> kReplaceWords = {"REPLACE"};

// What a statement is meant to be, from its leading words: a query, EXPLAIN
// (of a query), or another command (index and constraint commands, ANALYZE,
// PRAGMA).
enum class StatementKind { Query, Explain, Command };

// The kind of a statement, or the finding that no kind fits (a misspelt
// leading word).
struct Classification {
  StatementKind kind = StatementKind::Query;
  std::optional<DiagnosticError> finding;
};

Classification of_kind(StatementKind kind) { return Classification{kind, std::nullopt}; }

// A "Did you mean" among the words for the token at i; a token close to none
// of them makes the statement malformed.
Classification unknown_word_at(std::span<const Token> tokens, std::size_t i,
                               std::span<const std::string_view> words) {
  std::optional<DiagnosticError> finding = word_suggestion_at(tokens, i, words, SyntaxContext::Statement);
  if (!finding) finding = Malformed{std::nullopt, ErrorSpan{i, i + 1}, SyntaxContext::Statement};
  return Classification{StatementKind::Query, std::move(finding)};
}

bool is_word(const Token& token, std::string_view word) {
  return token.kind() == TokenKind::Identifier && word_matches(token.text(), word);
}

// SHOW, VACUUM and MIGRATE start statements the compliant parser knows; its
// error names what it expected after them.
bool starts_other_command(const Token& token) {
  return token.is_keyword(KeywordId::Show) || is_word(token, "VACUUM") || is_word(token, "MIGRATE");
}

bool names_index_or_constraint(const Token& token) {
  return token.is_keyword(KeywordId::Index) || token.is_keyword(KeywordId::Constraint);
}

// After CREATE or DROP (at i): [OR REPLACE] INDEX | CONSTRAINT.
std::optional<Classification> classify_index_command(std::span<const Token> tokens, std::size_t i, std::size_t end,
                                                     bool create) {
  std::size_t at = i + 1;
  if (is_keyword_at(tokens, at, end, KeywordId::Or)) {
    if (at + 1 >= end) return std::nullopt;
    if (!tokens[at + 1].is_keyword(KeywordId::Replace)) return unknown_word_at(tokens, at + 1, kReplaceWords);
    at += 2;
    if (at >= end) return std::nullopt;
    if (names_index_or_constraint(tokens[at])) return of_kind(StatementKind::Command);
    return unknown_word_at(tokens, at, kIndexOrConstraintWords);
  }
  if (at >= end) return std::nullopt;
  if (names_index_or_constraint(tokens[at])) return of_kind(StatementKind::Command);
  if (create) return of_kind(StatementKind::Query);  // a CREATE clause
  return unknown_word_at(tokens, at, kReplaceWords);
}

std::optional<Classification> classify_statement(std::span<const Token> tokens, ErrorSpan statement) {
  const std::size_t i = statement.start;
  const Token& first = tokens[i];
  if (first.is_keyword(KeywordId::Create)) return classify_index_command(tokens, i, statement.end, true);
  if (first.is_keyword(KeywordId::Drop)) return classify_index_command(tokens, i, statement.end, false);
  if (starts_clause(tokens, i)) return of_kind(StatementKind::Query);
  if (is_word(first, "ANALYZE") || is_word(first, "PRAGMA")) return of_kind(StatementKind::Command);
  if (is_word(first, "EXPLAIN")) return of_kind(StatementKind::Explain);
  if (starts_other_command(first)) return std::nullopt;
  return unknown_word_at(tokens, i, kStatementWords);
}

Diagnosis diagnose_statement(SliceProbe& probe, ErrorSpan statement) {
  if (probe.whole(statement, statement_rule<Mode::Check>)) return Findings{};
  const std::span<const Token> tokens = probe.tokens();
  // The words of a command announce it: what follows them is malformed.
  // EXPLAIN is followed by a query, whose own faults are told first.
  if (!is_word(tokens[statement.start], "EXPLAIN")) {
    if (auto malformed = malformed_command(tokens, statement)) return Findings{std::move(*malformed)};
  }
  const std::optional<Classification> classified = classify_statement(tokens, statement);
  if (!classified) return std::nullopt;
  if (classified->finding) return Findings{*classified->finding};
  if (classified->kind == StatementKind::Query) return diagnose_query(probe, statement);
  // EXPLAIN [ANALYZE] and a query: the query's faults; EXPLAIN without a
  // query is malformed.
  if (classified->kind == StatementKind::Explain) {
    std::size_t query = statement.start + 1;
    if (query < statement.end && is_word(tokens[query], "ANALYZE")) ++query;
    if (query < statement.end && starts_clause(tokens, query)) {
      return diagnose_query(probe, ErrorSpan{query, statement.end});
    }
    if (auto malformed = malformed_command(tokens, statement)) return Findings{std::move(*malformed)};
  }
  return std::nullopt;
}

}  // namespace

Diagnosis diagnose_statements(std::span<const Token> tokens, ParseLimits limits) {
  SliceProbe probe(tokens, limits);
  const SeparatedListLayout layout = separated_list_layout(
      tokens, ErrorSpan{0, tokens.size()},
      SeparatedListSpec{.separator = PunctKind::SemiColon, .groups_are_one_token = false, .trailing_allowed = true});
  constexpr auto kSemiColon = static_cast<ExpectedPatternId>(PunctKind::SemiColon);
  constexpr SyntaxContext kContext = SyntaxContext::StatementSeparation;
  Diagnosis found = Findings{};
  if (layout.leading) found->push_back(SeparatorIssue{SeparatorPlace::Leading, kSemiColon, *layout.leading, kContext});
  std::size_t next_repeat = 0;
  for (const ErrorSpan& statement : layout.elements) {
    while (next_repeat < layout.repeated.size() && layout.repeated[next_repeat].end <= statement.start) {
      found->push_back(SeparatorIssue{SeparatorPlace::Repeating, kSemiColon, layout.repeated[next_repeat++], kContext});
    }
    merge_diagnosis(found, diagnose_statement(probe, statement));
    if (!found) return std::nullopt;
  }
  if (layout.trailing)
    found->push_back(SeparatorIssue{SeparatorPlace::Trailing, kSemiColon, *layout.trailing, kContext});
  if (probe.faulted()) return std::nullopt;
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
