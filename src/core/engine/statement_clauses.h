#pragma once
// The clause lists of a statement: a query's, each UNION part's and the
// query under EXPLAIN; other statements (commands, PRAGMA, ANALYZE) have none.

#include <concepts>
#include <type_traits>
#include <variant>

#include "ql/ast/statement.h"

namespace zarn::engine {

// Hands each list to fn with the constness of the statement.
template <class StatementNode, class Fn>
  requires std::same_as<std::remove_const_t<StatementNode>, ql::Statement>
void for_each_clause_list(StatementNode& statement, Fn&& fn) {
  std::visit(
      [&fn](auto& s) {
        using S = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ql::QueryStatement>) {
          fn(s.clauses);
        } else if constexpr (std::is_same_v<S, ql::UnionStatement>) {
          fn(s.first);
          for (auto& part : s.parts) fn(part.clauses);
        } else if constexpr (std::is_same_v<S, ql::ExplainStatement>) {
          fn(s.query);
        }
      },
      statement);
}

}  // namespace zarn::engine
