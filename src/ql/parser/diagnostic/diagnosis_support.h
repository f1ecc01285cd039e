#pragma once
// Small token tests shared by the diagnostic rules.

#include <optional>
#include <span>
#include <string_view>

#include "ql/lexer/token.h"
#include "ql/parser/diagnostic/diagnostic_error.h"

namespace zarn::ql::parser::diagnostic {

// "Variable Name": what must follow AS.
inline constexpr ExpectedPatternId kVariableNamePattern = 55;

inline bool is_keyword_at(std::span<const Token> tokens, std::size_t i, std::size_t end, KeywordId id) noexcept {
  return i < end && tokens[i].is_keyword(id);
}

// The word a token is written as, when it is one (an identifier or a keyword).
std::optional<std::string_view> written_word(const Token& token) noexcept;

// A "Did you mean" finding for the word at tokens[i] among the candidates,
// in the context; none when the token is no word, is one of the candidates
// already, or is close to none of them.
std::optional<DiagnosticError> word_suggestion_at(std::span<const Token> tokens, std::size_t i,
                                                  std::span<const std::string_view> candidates, SyntaxContext context);

}  // namespace zarn::ql::parser::diagnostic
