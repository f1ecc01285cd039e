#pragma once
// The clause lists of a statement: a query's, each UNION part's and the
// query under EXPLAIN; other statements (commands, PRAGMA, ANALYZE) have none.

#include <variant>

#include "ql/ast/syntax_tree.h"
#include "types/overload.h"

namespace zarn::engine {

template <class Fn>
void for_each_clause_list(const ql::Statement& statement, Fn&& fn) {
  std::visit(types::Overload{
                 [&](const ql::QueryStatement& s) { fn(s.clauses); },
                 [&](const ql::UnionStatement& s) {
                   fn(s.first);
                   for (const ql::UnionPart& part : s.parts) fn(part.clauses);
                 },
                 [&](const ql::ExplainStatement& s) { fn(s.query); },
                 [](const auto&) {},
             },
             statement);
}

}  // namespace zarn::engine
