// Whole-entity SET sources in MERGE actions.
#include "core/engine/ir/lower_set_map_source.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"

#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"

namespace zarn::engine::ir::lower_set_map_source_test {

using testing::cypher_expr;

// These sets decide what counts as a graph variable. x is left out of all three on purpose, so
// that it stands for a value that is not a node or relationship.
const NameSet kNodes{"n", "m"};
const NameSet kEdges{"r"};
const NameSet kNoNames{};

// A source is either lowered or refused with a message that quotes it.
TEST(LowerSetMapSource, GraphVariablesMapsAndRowValues) {
  const WriteScope scope = WriteScope::over(kNodes, kEdges, kNoNames);
  // m and properties(m) give the same tree. x.map is accepted as a field of a row value, yet the
  // bare x is refused. m.p is refused as well, although m is a node: a single property does not
  // count as a map source.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"m", R"(Graph(Properties { kind: Node, var: "m" }))"},
      {"r", R"(Graph(Properties { kind: Edge, var: "r" }))"},
      {"properties(m)", R"(Graph(Properties { kind: Node, var: "m" }))"},
      {"{a: 1}", R"(Map([("a", Const(IntV(1)))]))"},
      {"x.map", R"(RowField { alias: "x", field: "map" })"},
      {"x", "SET <var> map assignment expects a graph variable or map expression, got 'x'"},
      {"m.p", R"(SET <var> map assignment currently requires a map literal, properties(<var>), or a graph variable; got m.p)"},
      {"[1]", "SET <var> map assignment currently requires a map literal, properties(<var>), or a graph variable; got [1]"},
  };
  for (const auto& [cypher, expected] : cases) {
    std::string got;
    try {
      got = debug_text(lower_set_map_source(cypher_expr(cypher), scope));
    } catch (const EngineError& e) {
      // Both refusal messages must carry the InvalidQuery kind; got then holds the message for the
      // comparison below.
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
      got = e.message();
    }
    EXPECT_EQ(got, expected) << cypher;
  }
}

}  // namespace zarn::engine::ir::lower_set_map_source_test
