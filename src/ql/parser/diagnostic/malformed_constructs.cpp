/*
 * Recognises commands, COUNT and quantifiers by token position and builds the matching finding
 * without parsing anything. For commands, command_head walks the leading words and returns the
 * index after them with the context to report; malformed_command turns that into a finding only
 * when the index is the statement's end. The COUNT and quantifier functions take it as given that
 * the stretch starts with the keyword: they check neither that nor that the stretch is non-empty.
 */
#include "ql/parser/diagnostic/malformed_constructs.h"

#include "ql/parser/kernel/token_filters.h"

namespace zarn::ql::parser::diagnostic {
namespace {

// The pattern id of a punctuation mark is the number of its PunctKind, hence the plain cast.
constexpr auto kAsteriskPattern = static_cast<ExpectedPatternId>(PunctKind::Asterisk);

// The leading words of a command end before `rest`; the context names it.
struct CommandHead {
  std::size_t rest = 0;
  SyntaxContext context = SyntaxContext::Statement;
};

bool is_command_word(const Token& token, std::string_view word) {
  return token.kind() == TokenKind::Identifier && word_matches(token.text(), word);
}

// The bound is tested before the token is read, so callers may ask about positions past the end,
// as command_head does with at + 1.
bool keyword_at(std::span<const Token> tokens, std::size_t i, std::size_t end, KeywordId id) {
  return i < end && tokens[i].is_keyword(id);
}

// For CREATE OR REPLACE INDEX at tokens 0 to 3, `at` goes from 1 to 3 and rest is 4. A CREATE or
// DROP followed by anything else, such as a node pattern, is no command here.
std::optional<CommandHead> command_head(std::span<const Token> tokens, ErrorSpan statement) {
  const std::size_t s = statement.start;
  const std::size_t end = statement.end;
  if (s >= end) return std::nullopt;
  const Token& first = tokens[s];
  if (first.is_keyword(KeywordId::Create)) {
    std::size_t at = s + 1;
    // OR REPLACE counts only as a pair: CREATE OR INDEX is no index command.
    if (keyword_at(tokens, at, end, KeywordId::Or) && keyword_at(tokens, at + 1, end, KeywordId::Replace)) at += 2;
    if (keyword_at(tokens, at, end, KeywordId::Index)) return CommandHead{at + 1, SyntaxContext::CommandCreateIndex};
    if (keyword_at(tokens, at, end, KeywordId::Constraint)) {
      return CommandHead{at + 1, SyntaxContext::CommandCreateConstraint};
    }
    return std::nullopt;
  }
  if (first.is_keyword(KeywordId::Drop)) {
    if (keyword_at(tokens, s + 1, end, KeywordId::Index)) return CommandHead{s + 2, SyntaxContext::CommandDropIndex};
    if (keyword_at(tokens, s + 1, end, KeywordId::Constraint)) {
      return CommandHead{s + 2, SyntaxContext::CommandDropConstraint};
    }
    return std::nullopt;
  }
  if (is_command_word(first, "PRAGMA")) return CommandHead{s + 1, SyntaxContext::ZarnExtPragma};
  if (is_command_word(first, "ANALYZE")) return CommandHead{s + 1, SyntaxContext::ZarnExtAnalyze};
  if (is_command_word(first, "EXPLAIN")) return CommandHead{s + 1, SyntaxContext::ZarnExtExplain};
  return std::nullopt;
}

// Over the rest when there is one, else over the leading part.
ErrorSpan rest_or_head(ErrorSpan whole, std::size_t rest) {
  // Keeps the span from being empty: ALL alone at {5, 6} gives rest 6 and so {5, 6}, while {5, 9}
  // gives {6, 9}.
  return rest < whole.end ? ErrorSpan{rest, whole.end} : ErrorSpan{whole.start, rest};
}

}  // namespace

std::optional<DiagnosticError> malformed_command(std::span<const Token> tokens, ErrorSpan statement) {
  const std::optional<CommandHead> head = command_head(tokens, statement);
  if (!head || head->rest != statement.end) return std::nullopt;
  return Malformed{std::nullopt, ErrorSpan{statement.start, head->rest}, head->context};
}

// With count(x) at {4, 8} the finding sits on token 6; with only COUNT and "(" at {4, 6} it falls
// back to token 5.
DiagnosticError count_star_finding(ErrorSpan stretch) {
  const std::size_t after_count = stretch.start + 1;
  if (after_count >= stretch.end) {
    return MissingItem{MissingPlace::After, kAsteriskPattern, kAsteriskPattern, ErrorSpan{stretch.start, after_count},
                       SyntaxContext::CountStar};
  }
  // count(x): the token after "(". A stretch that ends first (COUNT and one
  // token) has nothing there: its last token stands in.
  const std::size_t star_place = after_count + 1 < stretch.end ? after_count + 1 : stretch.end - 1;
  return ExpectedButGot{kAsteriskPattern, ErrorSpan{star_place, star_place + 1}, SyntaxContext::CountStar};
}

bool is_quantifier_keyword(const Token& token) noexcept {
  return token.is_keyword(KeywordId::All) || token.is_keyword(KeywordId::Any) || token.is_keyword(KeywordId::None) ||
         token.is_keyword(KeywordId::Single);
}

DiagnosticError quantified_filter_finding(ErrorSpan stretch) {
  return Malformed{std::nullopt, rest_or_head(stretch, stretch.start + 1), SyntaxContext::QuantifiedFilterExpression};
}

}  // namespace zarn::ql::parser::diagnostic
