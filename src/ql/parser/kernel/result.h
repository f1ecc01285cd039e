#pragma once
// Rule results. A rule is any callable taking a Cursor& and returning
//   - bool                (check mode: success or failure, builds nothing), or
//   - std::optional<T>    (emit mode: the output, or failure).
// Write a rule once as a template over Mode and return Result<M, T>; its two
// instances then accept, move and record identically by construction, and
// `rule<M>` can be handed to the combinators as it is.

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "ql/parser/kernel/cursor.h"

namespace zarn::ql::parser {

enum class Mode { Check, Emit };

template <Mode M, class T>
using Result = std::conditional_t<M == Mode::Emit, std::optional<T>, bool>;

template <class R>
struct ResultTraits;
template <>
struct ResultTraits<bool> {
  static constexpr Mode mode = Mode::Check;
  using Value = void;
};
template <class T>
struct ResultTraits<std::optional<T>> {
  static constexpr Mode mode = Mode::Emit;
  using Value = T;
};

template <class F>
using ResultOf = std::remove_cvref_t<std::invoke_result_t<F&, Cursor&>>;
template <class F>
inline constexpr Mode mode_of = ResultTraits<ResultOf<F>>::mode;
template <class F>
using ValueOf = typename ResultTraits<ResultOf<F>>::Value;

template <class F>
concept Rule = std::invocable<F&, Cursor&> && requires { ResultTraits<ResultOf<F>>::mode; };

// Failure of a rule of mode M and output T.
template <Mode M, class T>
Result<M, T> fail() {
  if constexpr (M == Mode::Emit) {
    return std::nullopt;
  } else {
    return false;
  }
}

// Success. Emit mode returns make(values...), the values being the contents
// of the emit results passed after make (moved out); check mode calls
// nothing. Take the values as `auto` parameters so the body is compiled only
// for emit mode, where the results hold values:
//   return succeed<M, ListOf>([&](auto items) { return ListOf{std::move(items)}; }, items);
template <Mode M, class T, class Make, class... Results>
Result<M, T> succeed(Make&& make, Results&... results) {
  if constexpr (M == Mode::Emit) {
    return std::optional<T>(std::forward<Make>(make)(std::move(*results)...));
  } else {
    return true;
  }
}

// Maps a successful emit result through fn(value); check results pass through
// (fn is then never called: take its value as `auto` where it only exists in
// emit mode).
template <Mode M, class T, class R, class Fn>
Result<M, T> map_result(R&& r, Fn&& fn) {
  if constexpr (M == Mode::Emit) {
    if (!r) return std::nullopt;
    return std::optional<T>(std::forward<Fn>(fn)(std::move(*r)));
  } else {
    return static_cast<bool>(r);
  }
}

// A value with the token span it was read from (start, end cursor).
template <class T>
struct Spanned {
  T value;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

}  // namespace zarn::ql::parser
