/*
 * Steps over a bracketed group by scanning from its opener to the closer with the same id, so
 * nested groups need no depth count; i must be a valid index, and the result always exceeds it.
 */
#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser {

std::size_t past_group_or_token(std::span<const Token> tokens, std::size_t i) noexcept {
  const Token& opener = tokens[i];
  if (opener.kind() != TokenKind::Punctuation || opener.group_role() != GroupRole::Open || opener.group_id() == 0) {
    return i + 1;
  }
  for (std::size_t j = i + 1; j < tokens.size(); ++j) {
    const Token& t = tokens[j];
    if (t.kind() == TokenKind::Punctuation && t.group_role() == GroupRole::Close && t.group_id() == opener.group_id()) {
      return j + 1;
    }
  }
  return i + 1;
}

}  // namespace zarn::ql::parser
