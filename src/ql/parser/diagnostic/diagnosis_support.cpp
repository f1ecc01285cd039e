/*
 * Turns a token into the word it was written as and, if that word is close to an expected one,
 * into a suggestion finding.
 */
#include "ql/parser/diagnostic/diagnosis_support.h"

#include <algorithm>

#include "ql/lexer/unicode_classes.h"
#include "ql/parser/diagnostic/word_suggestion.h"

namespace zarn::ql::parser::diagnostic {

std::optional<std::string_view> written_word(const Token& token) noexcept {
  if (token.kind() == TokenKind::Identifier) return token.text();
  if (token.kind() == TokenKind::Keyword) return token.source_text();
  return std::nullopt;
}

std::optional<DiagnosticError> word_suggestion_at(std::span<const Token> tokens, std::size_t i,
                                                  std::span<const std::string_view> candidates, SyntaxContext context) {
  if (i >= tokens.size()) return std::nullopt;
  const std::optional<std::string_view> word = written_word(tokens[i]);
  if (!word) return std::nullopt;
  // A candidate written correctly is not misspelt: its fault lies elsewhere.
  const std::string upper = full_upper_case(*word);
  // Letter case is ignored by comparing the upper-cased word, so the candidates must be given in
  // upper case.
  if (std::find(candidates.begin(), candidates.end(), upper) != candidates.end()) return std::nullopt;
  std::optional<std::string> suggestion = suggest_similar_word(*word, candidates);
  if (!suggestion) return std::nullopt;
  // The span is half open and covers one token: index 7 gives {7, 8}.
  return WordSuggestion{{std::move(*suggestion)}, ErrorSpan{i, i + 1}, context};
}

}  // namespace zarn::ql::parser::diagnostic
