#pragma once
// Small pieces the expression and pattern rules share on top of the kernel.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ql/ast/parse_tree.h"
#include "ql/lexer/pseudo_token.h"
#include "ql/parser/kernel/kernel.h"

namespace zarn::ql::parser {

using types::Box;

template <Mode M>
inline constexpr bool emits = M == Mode::Emit;

inline TokenSpan cover(TokenSpan a, TokenSpan b) noexcept {
  return {std::min(a.start, b.start), std::max(a.end, b.end)};
}

// An optional expression moved into an optional box.
inline std::optional<SharedBox<ParseExpr>> box_optional(std::optional<ParseExpr> expr) {
  if (!expr) return std::nullopt;
  return SharedBox<ParseExpr>(std::move(*expr));
}

// A name: an identifier, or a keyword by its text as written.
template <Mode M>
Result<M, std::string> name_of(Cursor& in) {
  if constexpr (emits<M>) {
    return expect_ident_or_keyword_text(in);
  } else {
    return expect_ident_or_keyword_text_check(in);
  }
}

// A name whose failure reads as the pseudo-token SymbolicNameString.
template <Mode M>
Result<M, std::string> symbolic_name(Cursor& in) {
  static const PseudoToken kName = PseudoToken::plain(PseudoTokenKind::SymbolicNameString);
  return replacing(in, kName, name_of<M>);
}

// The leading parts of a dotted name, each directly followed by a dot: the
// "a", "b" of a.b.f.
template <Mode M>
auto dotted_prefix(Cursor& in) {
  return repeat(in, LoopSpec{}, [](Cursor& c) -> Result<M, std::string> {
    Result<M, std::string> part = name_of<M>(c);
    if (!part || !expect_dot_no_space(c)) return fail<M, std::string>();
    return part;
  });
}

// A dotted name into a node with `namespace_` (the leading parts) and `name`.
template <class Out, Mode M>
Result<M, Out> qualified_name(Cursor& in) {
  auto namespace_ = dotted_prefix<M>(in);
  Result<M, std::string> name = symbolic_name<M>(in);
  if constexpr (emits<M>) {
    if (!name) return std::nullopt;
    Out out;
    out.namespace_ = std::move(*namespace_);
    out.name = std::move(*name);
    return out;
  } else {
    return name;
  }
}

// opener, body, the closer paired with that opener. The body's value is
// dropped when the closer is missing.
template <class Body>
ResultOf<Body> delimited(Cursor& in, PunctKind opener, PunctKind closer, Body&& body) {
  const std::optional<std::uint32_t> group = expect_open_group(in, opener);
  if (!group) return ResultOf<Body>{};
  ResultOf<Body> value = body(in);
  if (!value || !expect_close_group(in, closer, *group)) return ResultOf<Body>{};
  return value;
}

// An integer literal token (a range bound): any other token records
// [SomethingElse] over it, the end of input [Any].
std::optional<std::uint64_t> expect_integer_bound(Cursor& in);

// The two dots of a slice or a range, written together: whitespace may
// precede the first and follow the second, never sit between them.
inline bool expect_adjacent_dots(Cursor& in) { return expect_dot_no_space_after(in) && expect_dot_no_space_before(in); }

}  // namespace zarn::ql::parser
