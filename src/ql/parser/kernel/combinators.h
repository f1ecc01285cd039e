#pragma once
// The combinators of the grammar. Each takes the cursor and rules (see
// result.h) and returns a result of the rules' mode, so one grammar template
// serves emit and check mode alike. Sequencing is plain code:
//   if (!expect_kw_match(in)) return fail<M, T>();
// A failed step leaves the cursor where it stopped; the choices, optional
// parts and loops below rewind (cursor and secondary errors, never the slot).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/result.h"

namespace zarn::ql::parser {

// ---- choice, optional part, look-ahead, end of input ---------------------------

// Ordered choice: the first rule that succeeds wins; each try starts from the
// same save point. All rules have the same result type. Fails as the last
// rule failed (its cursor, every try's error left to the slot rule).
template <Rule F, Rule... Fs>
ResultOf<F> choice(Cursor& in, F&& first, Fs&&... rest) {
  static_assert((std::is_same_v<ResultOf<F>, ResultOf<Fs>> && ...), "choice: alternatives differ in result type");
  if constexpr (sizeof...(Fs) == 0) {
    return first(in);
  } else {
    const SavePoint start = in.save();
    ResultOf<F> r = first(in);
    if (r) return r;
    in.rewind(start);
    return choice(in, std::forward<Fs>(rest)...);
  }
}

// Optional part: the rule's result, rewound when it failed. Never fails: an
// empty optional (emit) or false (check) means "absent"; the failed try's
// error stays in the slot.
template <Rule F>
ResultOf<F> maybe(Cursor& in, F&& rule) {
  const SavePoint start = in.save();
  ResultOf<F> r = rule(in);
  if (!r) in.rewind(start);
  return r;
}

// Optional part with its span. Emit: std::optional<Spanned<T>>; check: bool.
template <Rule F>
auto maybe_spanned(Cursor& in, F&& rule) {
  const SavePoint start = in.save();
  auto r = rule(in);
  if constexpr (mode_of<F> == Mode::Emit) {
    using T = ValueOf<F>;
    if (!r) {
      in.rewind(start);
      return std::optional<Spanned<T>>();
    }
    return std::optional<Spanned<T>>(Spanned<T>{std::move(*r), start.pos, in.pos()});
  } else {
    if (!r) in.rewind(start);
    return r;
  }
}

// Look-ahead: whether the rule would match here; consumes nothing and builds
// nothing (pass a check-mode rule). Its failure's error stays in the slot.
template <Rule F>
bool ahead(Cursor& in, F&& rule) {
  const SavePoint start = in.save();
  const bool ok = static_cast<bool>(rule(in));
  in.rewind(start);
  return ok;
}

// End-of-input test: succeeds at the end; otherwise records an EndOfInput
// expectation at the token at the cursor and fails.
bool expect_end(Cursor& in);

// ---- wrappers that rewrite a failure -------------------------------------------

// Isolation idiom: the rule runs with the slot emptied; afterwards the old
// content is put back and the rule's own error (if any) is added at its own
// position. On failure, rewrite(ParseError inner, ErrorSpan{start, cursor})
// returns the error to add instead; it is called only when that error can
// change the slot (a rewrite whose result is always custom may say so with a
// static member kAlwaysCustom = true). A failure that left no error is an
// internal fault (InternalError ParserFailedWithEmptyErrorList).
template <Rule F, class Rewrite>
ResultOf<F> isolated(Cursor& in, F&& rule, Rewrite&& rewrite) {
  constexpr bool kAlwaysCustom = requires { requires std::remove_cvref_t<Rewrite>::kAlwaysCustom; };
  const std::uint64_t start = in.pos();
  ParseErrorState& errors = in.errors();
  std::optional<LocatedParseError> old = errors.take_alt();
  ResultOf<F> r = rule(in);
  // The rule's own error stays where it is when it wins; otherwise the old
  // content goes back: the slot rule's outcome without moving the loser.
  std::optional<LocatedParseError>& slot = errors.alt();
  if (!slot) {
    slot = std::move(old);
    if (!r) in.raise_internal(QueryErrorKind::ParserFailedWithEmptyErrorList);
    return r;
  }
  const std::uint64_t position = slot->position;
  const bool own_custom = r ? slot->error.is_custom() : kAlwaysCustom;  // a failure's error is rewritten
  const bool old_wins = old && !ParseErrorState::slot_accepts(old, position, own_custom);
  if (r || old_wins) {
    if (old_wins) slot = std::move(old);
    return r;
  }
  ParseError rewritten = std::forward<Rewrite>(rewrite)(std::move(slot->error), ErrorSpan{start, in.pos()});
  if (!old || ParseErrorState::slot_accepts(old, position, rewritten.is_custom())) {
    slot = LocatedParseError{std::move(rewritten), position};
  } else {
    slot = std::move(old);
  }
  return r;
}

namespace detail {
// The rewrites of in_context and replacing: both yield custom errors.
struct ContextRewrite {
  static constexpr bool kAlwaysCustom = true;
  GrammarRule rule;
  ParseError operator()(ParseError inner, ErrorSpan span) const {
    return new_parse_error(rule, span.start, span.end, std::move(inner));
  }
};
struct PseudoTokenRewrite {
  static constexpr bool kAlwaysCustom = true;
  const PseudoToken& token;
  ParseError operator()(ParseError, ErrorSpan span) const { return ParseError{ExpectedPseudoToken{token, span}}; }
};
}  // namespace detail

// Context wrapper: a failure is reported as a context error naming `rule_name`
// with span (start, cursor at the failure) around the rule's own error, at
// that error's position. Success passes the rule's own error on unchanged.
template <Rule F>
ResultOf<F> in_context(Cursor& in, GrammarRule rule_name, F&& rule) {
  return isolated(in, std::forward<F>(rule), detail::ContextRewrite{rule_name});
}

// Replacing wrapper: a failure is reported as the fixed expectation `token`
// with span (start, cursor at the failure), at the rule's error position.
template <Rule F>
ResultOf<F> replacing(Cursor& in, const PseudoToken& token, F&& rule) {
  return isolated(in, std::forward<F>(rule), detail::PseudoTokenRewrite{token});
}

// ---- repetition ------------------------------------------------------------------

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

struct LoopSpec {
  std::size_t at_least = 0;
  std::size_t at_most = kUnbounded;
  bool allow_leading = false;   // separated lists: a separator before the first item
  bool allow_trailing = false;  // separated lists: a separator after the last item
};

// What a loop did: items read, and whether that was fewer than at_least.
struct LoopState {
  std::size_t count = 0;
  bool too_few = false;
};

namespace detail {
template <class F>
using LoopResult = std::conditional_t<mode_of<F> == Mode::Emit, std::optional<std::vector<ValueOf<F>>>, bool>;
template <class F>
using LoopItems = std::conditional_t<mode_of<F> == Mode::Emit, std::vector<ValueOf<F>>, char>;

// The end every loop shares: record whether too few items were read and
// hand over the items (emit) or the outcome (check).
template <class F>
LoopResult<F> finish_loop(LoopState& st, const LoopSpec& spec, LoopItems<F>& items) {
  st.too_few = st.count < spec.at_least;
  if constexpr (mode_of<F> == Mode::Emit) {
    if (st.too_few) return std::nullopt;
    return LoopResult<F>(std::move(items));
  } else {
    return !st.too_few;
  }
}
}  // namespace detail

// Repetition: items until one fails (rewound) or at_most are read. Fails when
// fewer than at_least were read, the cursor after the last item. Emit: the
// items in order. Give a wrapped item (in_context / replacing) for the loops
// that report a failing item under a rule name or a fixed expectation. An item
// that succeeds without consuming ends the loop (it would repeat forever).
template <Rule F>
detail::LoopResult<F> repeat(Cursor& in, const LoopSpec& spec, F&& item, LoopState* state = nullptr) {
  constexpr bool kEmit = mode_of<F> == Mode::Emit;
  detail::LoopItems<F> items{};
  LoopState local;
  LoopState& st = state != nullptr ? *state : local;
  st = {};
  while (st.count < spec.at_most) {
    const SavePoint before = in.save();
    auto r = item(in);
    if (!r) {
      in.rewind(before);
      break;
    }
    if constexpr (kEmit) items.push_back(std::move(*r));
    ++st.count;
    if (in.pos() == before.pos) break;
  }
  return detail::finish_loop<F>(st, spec, items);
}

// Separated list: item (separator item)*. A separator not followed by an item
// is given back unless allow_trailing; a leading separator is skipped when
// allow_leading. Fails when fewer than at_least items were read (cursor before
// the separator of the failed item). The separator is usually a matcher.
template <Rule Sep, Rule F>
detail::LoopResult<F> separated(Cursor& in, const LoopSpec& spec, Sep&& separator, F&& item,
                                LoopState* state = nullptr) {
  constexpr bool kEmit = mode_of<F> == Mode::Emit;
  detail::LoopItems<F> items{};
  LoopState local;
  LoopState& st = state != nullptr ? *state : local;
  st = {};
  while (st.count < spec.at_most) {
    const SavePoint before_separator = in.save();
    if (st.count == 0) {
      if (spec.allow_leading && !separator(in)) in.rewind(before_separator);
    } else if (!separator(in)) {
      in.rewind(before_separator);
      break;
    }
    const SavePoint before_item = in.save();
    auto r = item(in);
    if (!r) {
      const bool keep_separator = st.count >= spec.at_least && spec.allow_trailing;
      in.rewind(keep_separator ? before_item : before_separator);
      break;
    }
    if constexpr (kEmit) items.push_back(std::move(*r));
    ++st.count;
    if (in.pos() == before_separator.pos) break;
  }
  return detail::finish_loop<F>(st, spec, items);
}

// ---- sub-inputs and context ------------------------------------------------------

// Runs the rule over a group's inner tokens as an input of its own (position
// 0, its own error state, this cursor's context and run), then requires the
// inner end. Afterwards every inner secondary error is moved to this input's
// secondary list and the inner slot error, if any, replaces this input's slot
// content, each at this cursor's position (run it inside in_context or
// isolated so that it meets the outer slot under the slot rule). The cursor
// is not moved: the caller steps past the group.
template <Rule F>
ResultOf<F> nested(Cursor& in, std::span<const Token> inner_tokens, F&& rule) {
  ParseErrorState inner_errors;
  Cursor inner(inner_tokens, inner_errors, in.run(), in.context());
  ResultOf<F> r = rule(inner);
  if (r && !expect_end(inner)) r = ResultOf<F>{};
  for (LocatedParseError& e : inner_errors.secondary()) in.errors().add_secondary(in.pos(), std::move(e.error));
  if (std::optional<LocatedParseError> alt = inner_errors.take_alt()) {
    in.errors().put_alt(LocatedParseError{std::move(alt->error), in.pos()});
  }
  return r;
}

// Runs the rule on a copy of the cursor whose context is `context`, then
// copies the position back.
template <Rule F>
ResultOf<F> with_context_value(Cursor& in, ContextRef context, F&& rule) {
  Cursor inner = in.with_context(context);
  ResultOf<F> r = rule(inner);
  in.set_pos(inner.pos());
  return r;
}

// The tokens a check-mode rule consumed: emit std::optional<std::span<const
// Token>> of the slice, or failure.
template <Rule F>
std::optional<std::span<const Token>> slice_of(Cursor& in, F&& rule) {
  const std::size_t start = in.pos();
  if (!rule(in)) return std::nullopt;
  return in.slice_since(start);
}

}  // namespace zarn::ql::parser
