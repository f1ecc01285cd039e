#pragma once
// The token pass: lexer tokens to parser tokens. One walk drops whitespace and
// comments, sets the space flags, classifies keywords, assembles backquoted
// names, decodes strings, converts numbers, splits ".." into two Dot tokens,
// pairs group delimiters, and records where every token lies in the text.

#include <cstddef>
#include <string_view>
#include <vector>

#include "ql/lexer/lex_diagnostic.h"
#include "ql/lexer/lex_fault.h"
#include "ql/lexer/lex_token.h"
#include "ql/lexer/source_span.h"
#include "ql/lexer/token.h"
#include "ql/lexer/unicode_classes.h"

namespace zarn::ql {

enum class TokenPassStatus : std::uint8_t {
  TokensReady,    // tokens and spans; diagnostics holds group problems only (often none)
  LexicalErrors,  // diagnostics holds every problem, lexing ones first; no tokens
  Failed,         // an internal inconsistency or a resource limit: see fault
};

struct TokenPassOutput {
  TokenPassStatus status = TokenPassStatus::TokensReady;
  std::vector<Token> tokens;
  SourceSpanLut spans;  // spans[i] is where tokens[i] lies
  std::vector<LexDiagnostic> diagnostics;
  LexFault fault = LexFault::LexingFailure;  // meaningful when Failed
};

// Consumes the lexer output; the parser tokens and diagnostics own copies of
// every text they keep, so the statement text may go afterwards.
//
// Diagnostics come in this order: lexing problems as their tokens are reached
// (an unsupported run when the token after it is); then superfluous closers
// and the openers abandoned at a ";", as found; then the openers still open at
// the end, outermost first. Group ids count matched pairs in the order they
// close, from 1, over the whole text; groups never continue past a ";".
TokenPassOutput group_tokens(LexOutput lexed);

// run_lexer and then group_tokens; a lexing failure (text that is not UTF-8)
// comes back as Failed with LexFault::LexingFailure.
TokenPassOutput tokenize(std::string_view text);

// Calls fn(index, line, width) for each line of text: split at line feeds (k
// line feeds give k + 1 lines, the last possibly empty), one carriage return
// at the end of each line dropped, width in terminal columns.
template <class Fn>
void split_lines_with_width(std::string_view text, Fn&& fn) {
  std::size_t index = 0;
  while (true) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(index, line, display_width(line));
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
    ++index;
  }
}

}  // namespace zarn::ql
