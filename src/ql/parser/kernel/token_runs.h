#pragma once
// Walking a token sequence a balanced group at a time: the diagnostic rules
// cut statements, clauses and list elements at tokens that stand outside
// brackets, so a keyword or separator inside a group never cuts.

#include <cstddef>
#include <span>

#include "ql/lexer/token.h"

namespace zarn::ql::parser {

// The index just past the group opened at tokens[i] (its closer included),
// or i + 1 for any other token and for an opener whose closer is missing.
std::size_t past_group_or_token(std::span<const Token> tokens, std::size_t i) noexcept;

// The first index in [from, to) whose token satisfies stop and stands outside
// the groups that begin in the range; `to` when there is none.
template <class Stop>
std::size_t next_stop_outside_groups(std::span<const Token> tokens, std::size_t from, std::size_t to, Stop&& stop) {
  std::size_t i = from;
  while (i < to && !stop(tokens, i)) i = past_group_or_token(tokens, i);
  return i < to ? i : to;
}

}  // namespace zarn::ql::parser
