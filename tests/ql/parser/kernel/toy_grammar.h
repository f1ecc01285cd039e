#pragma once
// A toy recursive grammar for the depth guard and packrat tests:
//   expr  := atom
//   atom  := "(" expr ")" "." name     -- a property of a parenthesised expression
//          | "(" expr ")"
//          | literal
// Both parenthesised alternatives re-read the same inner expression, so
// without memoisation nesting costs exponential time. The inner expression
// is read on the group's own sub-input when `use_groups` is set.

#include <cstddef>
#include <string>

#include "ql/parser/kernel/kernel.h"

namespace zarn::ql::parser::testing {

struct Toy {
  bool memo = false;
  bool use_groups = false;
  std::size_t atom_calls = 0;

  static constexpr MemoCell kExprCell{"toy_expr"};

  template <Mode M>
  Result<M, int> expr(Cursor& in) {
    return recurse(in, [this](Cursor& c) {
      if (!memo) return atom<M>(c);
      return memoised(c, kExprCell, [this](Cursor& c2) { return atom<M>(c2); });
    });
  }

  // Emit: the nesting depth of the literal.
  template <Mode M>
  Result<M, int> parenthesised(Cursor& in) {
    return in_context(in, GrammarRule::Atom, [this](Cursor& c) -> Result<M, int> {
      const std::size_t open = c.pos();
      if (!use_groups) {
        if (!expect_lparen(c)) return fail<M, int>();
        auto inner = expr<M>(c);
        if (!inner || !expect_rparen(c)) return fail<M, int>();
        return map_result<M, int>(std::move(inner), [](int d) { return d + 1; });
      }
      const auto id = expect_open_group(c, PunctKind::LParen);
      if (!id) return fail<M, int>();
      const auto tokens = group_inner_tokens(c, open);
      if (!tokens) return fail<M, int>();
      auto inner = nested(c, *tokens, [this](Cursor& g) { return expr<M>(g); });
      if (!inner) return fail<M, int>();
      c.set_pos(open + 1 + tokens->size());
      if (!expect_close_group(c, PunctKind::RParen, *id)) return fail<M, int>();
      return map_result<M, int>(std::move(inner), [](int d) { return d + 1; });
    });
  }

  template <Mode M>
  Result<M, int> atom(Cursor& in) {
    ++atom_calls;
    auto property = [this](Cursor& c) -> Result<M, int> {
      auto e = parenthesised<M>(c);
      if (!e || !expect_dot(c) || !expect_ident_or_keyword_text_check(c)) return fail<M, int>();
      return e;
    };
    auto literal = [](Cursor& c) -> Result<M, int> {
      if constexpr (M == Mode::Emit) {
        return expect_literal(c) ? std::optional<int>(0) : std::nullopt;
      } else {
        return static_cast<bool>(expect_literal(c));
      }
    };
    return choice(in, property, [this](Cursor& c) { return parenthesised<M>(c); }, literal);
  }
};

inline std::string nested_parens(std::size_t depth, std::string_view core = "1") {
  return std::string(depth, '(') + std::string(core) + std::string(depth, ')');
}

}  // namespace zarn::ql::parser::testing
