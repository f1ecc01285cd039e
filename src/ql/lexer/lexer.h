#pragma once
// The Cypher lexer: statement text to lexer tokens that cover it without gaps.
// It never rejects a character: what starts no token becomes an Unsupported
// token, and unterminated strings, names and comments are tokens flagged
// unterminated. The token pass (token_pass.h) reports all of that.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ql/lexer/lex_token.h"

namespace zarn::ql {

// Piece indices are 32-bit: a statement text of 4 GiB is a resource limit.
// Longest statement text the lexer takes (4 GiB - 1 bytes).
inline constexpr std::size_t kMaxTextBytes = 0xFFFFFFFF;

// Tokens in text order, or none (a lexing failure) when the text is not
// well-formed UTF-8 or longer than kMaxTextBytes. The output borrows `text`.
//
// At each position the first matching form wins (ordered, not longest match):
// block comment, line comment, "..", number or string, punctuation, plain
// identifier, backquoted identifier, whitespace run, any one character.
std::optional<LexOutput> run_lexer(std::string_view text);

// True when run_lexer would lex the text (UTF-8, not too long).
bool lexable(std::string_view text) noexcept;

enum class LexStep : std::uint8_t { Token, End, Failed };

// The same lexer one token at a time, for callers that consume tokens as they
// come (the token pass) instead of holding the whole list. The text must pass
// lexable() and outlive the stream; pieces of strings and backquoted names are
// appended to `pieces`, which the caller may trim between tokens.
class LexerStream {
 public:
  LexerStream(std::string_view text, std::vector<LexPiece>& pieces);
  ~LexerStream();
  LexerStream(const LexerStream&) = delete;
  LexerStream& operator=(const LexerStream&) = delete;

  // Writes the next token into `out` (its piece indices refer to `pieces`).
  LexStep next(LexToken& out);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarn::ql
