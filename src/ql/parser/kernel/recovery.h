#pragma once
// Recovery pieces shared by the grammars: sequences that end in a trailing
// check, the recovering sequence of a query, token skipping, and the split of
// a collected repetition.

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "ql/parser/kernel/combinators.h"
#include "ql/parser/kernel/matchers.h"

namespace zarn::ql::parser {

// A's result kept only if the trailing check C succeeds after it. A runs under
// an empty context, C under this cursor's.
template <Rule A, Rule C>
ResultOf<A> emit_then_check(Cursor& in, A&& rule, C&& check) {
  ResultOf<A> r = with_context_value(in, ContextRef{}, std::forward<A>(rule));
  if (!r || !check(in)) return ResultOf<A>{};
  return r;
}

// The tokens a check-mode rule R consumed, kept only if C succeeds after
// them; both under this cursor's context.
template <Rule R, Rule C>
std::optional<std::span<const Token>> slice_then_check(Cursor& in, R&& rule, C&& check) {
  std::optional<std::span<const Token>> slice = slice_of(in, std::forward<R>(rule));
  if (!slice || !check(in)) return std::nullopt;
  return slice;
}

// A in isolation; on failure its error is offered wrapped as RegularQuery
// (span start to the failure), the cursor and secondary errors go back to the
// start, and the recovery rule B gives the result instead. Then C.
template <Rule A, Rule B, Rule C>
ResultOf<A> recovering_then_check(Cursor& in, A&& rule, B&& recovery, C&& check) {
  const SavePoint start = in.save();
  ResultOf<A> r = in_context(in, GrammarRule::RegularQuery, std::forward<A>(rule));
  if (!r) {
    in.rewind(start);
    r = recovery(in);
    if (!r) return r;
  }
  if (!check(in)) return ResultOf<A>{};
  return r;
}

// Skips between at_least and at_most tokens of any kind (all that remain when
// at_most is kUnbounded). Fails when fewer than at_least remain.
bool skip_tokens(Cursor& in, std::size_t at_least, std::size_t at_most = kUnbounded);

// The first item and the rest of a collected repetition. An empty one is an
// internal fault (ParserExpectedAtLeastOneItemInCollectedRepetition), raised on
// the cursor.
template <class T>
std::optional<std::pair<T, std::vector<T>>> split_first_item(Cursor& in, std::vector<T> items) {
  if (items.empty()) {
    in.raise_internal(QueryErrorKind::ParserExpectedAtLeastOneItemInCollectedRepetition);
    return std::nullopt;
  }
  T first = std::move(items.front());
  items.erase(items.begin());
  return std::pair<T, std::vector<T>>(std::move(first), std::move(items));
}

}  // namespace zarn::ql::parser
