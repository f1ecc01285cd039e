#pragma once
// Test support: the analysed syntax tree of one Cypher expression, taken from
// the RETURN of a query that binds the names the tests use (n, m: nodes; r:
// a relationship; p: a path; a, b, c, x, s, l: values).

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir::testing {

inline ql::Expression cypher_expr(std::string_view text) {
  const std::string query =
      "MATCH p = (n)-[r]->(m) UNWIND [1] AS a UNWIND [1] AS b UNWIND [1] AS c UNWIND [1] AS x "
      "UNWIND ['s'] AS s UNWIND [[1]] AS l RETURN " + std::string(text);
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
  return std::get<ql::ReturnClause>(clauses.back()).exprs.front();
}

// cypher_expr without the column alias analysis gives some unaliased items:
// the expression as a WHERE holds it.
inline ql::Expression where_expr(std::string_view text) {
  ql::Expression expr = cypher_expr(text);
  if (const auto* alias = std::get_if<ql::Alias>(&expr.node)) {
    ql::Expression inner = *alias->expr;
    return inner;
  }
  return expr;
}

}  // namespace zarn::engine::ir::testing
