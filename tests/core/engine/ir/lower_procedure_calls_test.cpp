// Index procedure calls lowered from analysed queries: the constants each
// argument becomes, the refusals of arguments that are not literals, and
// the BIND row-source names.
#include "core/engine/ir/lower_procedure_calls.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/bind_source_name.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine::ir::lower_procedure_calls_test {

// Returns the first statement's clauses by value, so they outlive the parse result they come from.
// A query the front end refuses is thrown as std::runtime_error, which the EngineError handlers in
// these tests do not catch: such a failure ends the test and is never compared as a lowering
// refusal.
std::vector<ql::Clause> clauses_of(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

// The debug text of the query's first clause lowered, or its refusal.
std::string lowered(const std::string& query) {
  // A copy, since clauses_of returns a temporary vector and a reference from front() would dangle
  // after this line.
  const ql::Clause clause = clauses_of(query).front();
  try {
    // Vector and fulltext calls are different clause types, each with its own overload. What is
    // not a vector call must be a fulltext one, or the std::get below throws
    // std::bad_variant_access.
    if (const auto* vector = std::get_if<ql::VectorQueryNodesClause>(&clause)) {
      return debug_procedure_call(lower_procedure_call(*vector));
    }
    return debug_procedure_call(lower_procedure_call(std::get<ql::FulltextQueryNodesClause>(clause)));
  } catch (const EngineError& e) {
    // EXPECT notes a wrong kind and carries on, so the message is still returned and compared.
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return "error: " + e.message();
  }
}

// Each query goes through parsing, analysis and lowering, and the debug text is compared whole, so
// a change in a default or in the form of a list shows up here.
TEST(LowerProcedureCalls, ArgumentsBecomeConstantsOrAreRefused) {
  struct Case {
    std::string query;
    std::string expected;
  };
  // Edge values to keep: a neighbour count of 0 becomes k 1, while -1 is refused. The mixed list
  // [1, 2.5] stays Generic with its integer, but [-1.5, 2.0] becomes Float64. A fulltext call
  // without options gets limit 1000. The score column is named "score" even when the query yields
  // only the node.
  const Case cases[] = {
      {"CALL db.index.vector.queryNodes('docs', 0, [1, 2.5]) YIELD node, score RETURN node",
       "VectorQuery { index: \"docs\", k: 1, query: List(Generic([Integer(1), Float(2.5)])), node: \"node\", score: "
       "\"score\", relationships: false }"},
      {"CALL db.index.vector.queryRelationships('rels', 3, [-1.5, 2.0]) YIELD relationship AS r, score AS s "
       "RETURN r",
       "VectorQuery { index: \"rels\", k: 3, query: List(Float64([Some(-1.5), Some(2.0)])), node: \"r\", score: \"s\", "
       "relationships: true }"},
      {"CALL db.index.vector.queryNodes('docs', 2, 'sand worms') YIELD node RETURN node",
       "VectorQuery { index: \"docs\", k: 2, query: String(\"sand worms\"), node: \"node\", score: \"score\", "
       "relationships: false }"},
      {"CALL db.index.vector.queryNodes('docs', -1, [1.0]) YIELD node RETURN node",
       "error: db.index.vector.queryNodes numberOfNearestNeighbours must be a non-negative integer literal"},
      {"CALL db.index.vector.queryNodes('docs', 1, 42) YIELD node RETURN node",
       "error: db.index.vector.queryNodes query must be a string literal, bound string parameter, numeric list "
       "literal, or bound numeric list parameter"},
      {"CALL db.index.vector.queryNodes(7, 1, [1.0]) YIELD node RETURN node",
       "error: db.index.vector.queryNodes vector index name must be a string literal or bound string parameter"},
      {"CALL db.index.fulltext.queryNodes('docs', 'sand') YIELD node RETURN node",
       "FulltextQuery { index: \"docs\", query: \"sand\", limit: 1000, node: \"node\", score: \"score\", "
       "relationships: false }"},
      {"CALL db.index.fulltext.queryRelationships('docs', 'sand', {limit: 5}) YIELD relationship RETURN "
       "relationship",
       "FulltextQuery { index: \"docs\", query: \"sand\", limit: 5, node: \"relationship\", score: \"score\", "
       "relationships: true }"},
      {"CALL db.index.fulltext.queryNodes('docs', 'sand', {limit: -2}) YIELD node RETURN node",
       "error: db.index.fulltext.queryNodes options.limit must be a non-negative integer literal"},
      {"CALL db.index.fulltext.queryNodes('docs', 3) YIELD node RETURN node",
       "error: db.index.fulltext.queryNodes fulltext query must be a string literal or bound string parameter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowered(c.query), c.expected) << c.query;
  }
}

// A list naming a variable is no constant: the call comes after the UNWIND
// that binds it.
TEST(LowerProcedureCalls, QueryListsMustHoldLiterals) {
  // The UNWIND has to be there for x to be a bound name, which makes the CALL the second clause,
  // at index 1.
  const auto clauses =
      clauses_of("UNWIND [1] AS x CALL db.index.vector.queryNodes('docs', 1, [1, x]) YIELD node RETURN node");
  try {
    lower_procedure_calls({std::get<ql::VectorQueryNodesClause>(clauses.at(1))});
    // Reached only when the lowering did not throw; without it an accepted list would pass the
    // test unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "db.index.vector.queryNodes query list must contain literal values");
  }
}

// Three outcomes are told apart: a source name, an empty optional for an expression that is not a
// BIND call, and an EngineError for a BIND call with wrong arguments.
TEST(LowerProcedureCalls, BindNamesItsRowSource) {
  struct Case {
    std::string source;
    std::string expected;
  };
  // BIND and bind both work, so the letter case of the name does not matter here, while the
  // argument must be one string literal.
  const Case cases[] = {
      {"BIND('people')", "people"},
      {"bind('rows')", "rows"},
      {"[1, 2]", "none"},
      {"BIND('a', 'b')", "error: BIND() expects exactly one argument"},
      {"BIND(y)", "error: BIND() expects a string literal, got y"},
  };
  for (const Case& c : cases) {
    // The leading WITH binds y, so that BIND(y) names a known variable and the refusal comes from
    // bind_source_name. It also puts the UNWIND at index 1.
    const auto clauses = clauses_of("WITH 1 AS y UNWIND " + c.source + " AS row RETURN row");
    const auto& unwind = std::get<ql::UnwindClause>(clauses.at(1));
    std::string got;
    try {
      // An empty optional is shown as "none", which keeps the plain list [1, 2] apart from the
      // refusals.
      got = bind_source_name(unwind.expr).value_or("none");
    } catch (const EngineError& e) {
      got = "error: " + e.message();
    }
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

}  // namespace zarn::engine::ir::lower_procedure_calls_test
