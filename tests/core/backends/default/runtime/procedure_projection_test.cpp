// The result columns of stand-alone procedure calls: the yielded entity and
// score under their names, the RETURN shapes the plan projects itself, and
// the ones it refuses.
#include "core/backends/default/runtime/procedure_projection.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::procedure_projection_test {

// Passed in as the procedure's name, it becomes the start of each refusal message.
constexpr std::string_view kLabel = "db.index.vector.queryNodes";

// "{select list} [flags] skip=.. limit=.." of the query's RETURN, or the
// refusal.
std::string projected(const std::string& ret, bool relationships = false) {
  // The YIELD renames the outputs to n and s, so the RETURN under test has to use these names; the
  // same two are handed to the projection below.
  const std::string query = "CALL db.index.vector.queryNodes('docs', 1, [1.0]) YIELD node AS n, score AS s " + ret;
  auto statements = ql::parse_and_analyze(query);
  if (!statements) return "parse: " + statements.error();
  const auto& clauses = std::get<ql::QueryStatement>(statements->front()).clauses;
  try {
    // The RETURN is taken as the last clause, so the text passed in must end the query with one.
    const ProcedureProjection p =
        procedure_return_projection(&std::get<ql::ReturnClause>(clauses.back()), relationships, "n", "s", kLabel);
    std::string flags;
    // One digit per output column: 0 for the score, 1 for a node and 2 for a relationship.
    for (const std::uint8_t flag : p.column_flags) flags += std::to_string(flag);
    // A dash marks an absent SKIP or LIMIT, which keeps it apart from a literal 0.
    return p.select_list + " [" + flags + "] skip=" + (p.skip ? std::to_string(*p.skip) : "-") +
           " limit=" + (p.limit ? std::to_string(*p.limit) : "-");
  } catch (const EngineError& e) {
    // Refusals become plain text, so accepted and refused statements fit in one table of cases.
    return "error: " + e.message();
  }
}

TEST(ProcedureProjection, ReturnsOfTheYieldedVariablesAreProjected) {
  // The expected SQL is built with the same helpers the staged code offers, so a change to how an
  // entity is rendered does not break this test. Relationships are also read from r.node_id.
  const std::string node = staged::node_value_sql("r.node_id");
  const std::string edge = staged::edge_value_sql("r.node_id");
  struct Case {
    std::string ret;
    bool relationships;
    std::string expected;
  };
  // In the second case the score comes first and the entity is a relationship, giving flags 02:
  // columns and flags follow the RETURN order, not the YIELD order. A negative LIMIT and a
  // parameter get the same refusal, because only a literal can be resolved at this point.
  const Case cases[] = {
      {"RETURN n AS hit, s AS sim", false, node + " AS \"hit\", r.score AS \"sim\" [10] skip=- limit=-"},
      {"RETURN s, n SKIP 2 LIMIT 5", true, "r.score AS \"s\", " + edge + " AS \"n\" [02] skip=2 limit=5"},
      {"RETURN n.name", false,
       "error: db.index.vector.queryNodes RETURN currently supports only the yielded entity and score variables"},
      {"RETURN DISTINCT n", false,
       "error: db.index.vector.queryNodes RETURN currently does not support DISTINCT "
       "or ORDER BY"},
      {"RETURN n ORDER BY s", false,
       "error: db.index.vector.queryNodes RETURN currently does not support "
       "DISTINCT or ORDER BY"},
      {"RETURN n LIMIT -1", false, "error: db.index.vector.queryNodes LIMIT must be a non-negative integer literal"},
      {"RETURN n LIMIT $l", false, "error: db.index.vector.queryNodes LIMIT must be a non-negative integer literal"},
  };
  for (const Case& c : cases) EXPECT_EQ(projected(c.ret, c.relationships), c.expected) << c.ret;
}

TEST(ProcedureProjection, WithoutReturnTheYieldNamesAreTheColumns) {
  // A null clause pointer means the call has no RETURN. The columns are then the entity and the
  // score, in that order, under the given names.
  const ProcedureProjection p = procedure_return_projection(nullptr, false, "node", "score", kLabel);
  EXPECT_EQ(p.select_list, staged::node_value_sql("r.node_id") + " AS \"node\", r.score AS \"score\"");
  EXPECT_EQ(p.column_flags, (std::vector<std::uint8_t>{1, 0}));
  // Without a RETURN there is no paging, so both values must stay unset rather than become 0.
  EXPECT_FALSE(p.skip || p.limit);
}

}  // namespace zarn::runtime::procedure_projection_test
