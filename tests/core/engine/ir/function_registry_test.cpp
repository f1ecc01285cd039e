// The function registry: lookups, the projection hooks with their messages,
// the WHERE replacements and the aggregate items.
#include "core/engine/ir/function_registry.h"

#include <gtest/gtest.h>

#include "core/engine/ir/function_item.h"
#include "core/engine/ir/ir_debug.h"
#include "cypher_expr.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {
namespace {

using testing::cypher_expr;

// Holds the names that decide how an argument is read: n and m are nodes, r an edge and p a path.
// The name x is in none of the maps and so counts as a plain value. googletest builds a new
// fixture for each test, so no state is carried over.
class RegistryTest : public ::testing::Test {
 protected:
  FunctionRegistry registry;
  // n, r and p all have slot 0 in their own maps, so in the expected texts only the item's type,
  // such as NodeId or EdgeId, tells which one is meant.
  NameSlots nodes{{"n", 0}, {"m", 1}};
  NameSlots edges{{"r", 0}};
  NameSlots paths{{"p", 0}};
  // The second list has two entries, which agrees with length(p) becoming the constant 2 in the
  // WHERE cases.
  std::vector<PathBinding> bindings{{{0, 1, 2}, {0, 1}, 0, {std::nullopt, std::nullopt}}};
  // Members are initialised in the order they are declared, so ctx has to stay below everything it
  // is built from.
  FunctionCallContext ctx{registry, nodes, edges, paths, bindings};

  // The item's debug text, or the failure's message.
  std::string item(std::string_view text, std::optional<std::string> alias = std::nullopt) {
    const ql::Expression e = cypher_expr(text);
    try {
      // "col" is the column name passed in for items without an alias. It shows up for value
      // expressions such as id(x), while id(n) takes the name "id". The text must parse to a
      // function call, or std::get throws.
      return debug_text(lower_function_item(std::get<ql::FunctionE>(e.node), ctx, alias, "col"));
    } catch (const EngineError& error) {
      return error.message();
    }
  }
  // The replacement's debug text, "declined", or "error: " and the message.
  std::string operand(std::string_view text) {
    // Kept in a local because call below refers to a part of it.
    const ql::Expression e = cypher_expr(text);
    const auto& call = std::get<ql::FunctionE>(e.node);
    const CypherFunction* entry = registry.lookup_scalar_function(call.name);
    if (entry == nullptr) return "unregistered";
    // The result has two layers: a failure carries a message, and a success may still be empty,
    // which means that the function offers no replacement for these arguments. The outer layer has
    // to be checked before the inner one is read.
    auto result = entry->where_operand(call.args, ctx);
    if (!result) return "error: " + result.error();
    return *result ? ql::debug_expression(**result) : "declined";
  }
};

TEST_F(RegistryTest, LookupIgnoresAsciiCaseOnly) {
  for (const char* name : {"toInteger", "TOINTEGER", "tointeger"}) {
    const CypherFunction* entry = registry.lookup_scalar_function(name);
    ASSERT_NE(entry, nullptr) << name;
    // The entry keeps its registered spelling however the query wrote the name.
    EXPECT_EQ(entry->name(), "toInteger");
  }
  for (const char* name : {"COUNT", "Count", "percentiledisc"}) {
    EXPECT_NE(registry.lookup_aggregate_function(name), nullptr) << name;
  }
  EXPECT_NE(registry.lookup_scalar_function("Vector.Similarity.COSINE"), nullptr);
  EXPECT_EQ(registry.lookup_scalar_function("toUpper"), nullptr);
  // Scalars and aggregates are looked up separately: count is unknown as a scalar and id is
  // unknown as an aggregate.
  EXPECT_EQ(registry.lookup_scalar_function("count"), nullptr);
  EXPECT_EQ(registry.lookup_aggregate_function("id"), nullptr);
  // Adding or removing a built-in function changes these totals, so they have to be updated with
  // it.
  EXPECT_EQ(builtin_scalar_functions().size(), 25u);
  EXPECT_EQ(builtin_aggregates().size(), 8u);
}

TEST_F(RegistryTest, ProjectionItems) {
  // One function gives different items depending on its argument. id(n) reads a node slot, id(n.x)
  // becomes a call on a value, and type() takes an edge or a plain value but refuses the node n.
  // Errors come back as bare messages in the same column. An absent optional argument, such as the
  // length of substring, shows as None.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ID(n)", R"(NodeId { var: 0, alias: "id" })"},
      {"id(r)", R"(EdgeId { var: 0, alias: "id" })"},
      {"id(n.x)", R"(Scalar { expr: Call { function: id, args: [Graph(Prop { kind: Node, var: "n", key: "x" })] }, alias: "col", phase: PreAgg })"},
      {"id(x)", R"(Scalar { expr: Call { function: id, args: [Var("x")] }, alias: "col", phase: PreAgg })"},
      {"type(n)", "type(): n is not an edge variable"},
      {"type(r)", R"(EdgeType { var: 0, alias: "type" })"},
      {"type(x)", R"(Scalar { expr: Type(Var("x")), alias: "col", phase: PreAgg })"},
      {"length(p)", R"(PathLength { var: 0, alias: "length" })"},
      {"length('abc')", R"(Scalar { expr: Call { function: length, args: [Const(StringV("abc"))] }, alias: "col", phase: PreAgg })"},
      {"nodes(p)", R"(PathNodes { var: 0, alias: "nodes" })"},
      {"relationships(n)", "relationships() arg must be a path variable"},
      {"labels(n)", R"(Scalar { expr: Graph(Labels { var: "n" }), alias: "labels", phase: PreAgg })"},
      {"labels(r)", "labels(): r is not a node variable"},
      {"properties(r)", R"(Scalar { expr: Graph(Properties { kind: Edge, var: "r" }), alias: "properties", phase: PreAgg })"},
      {"properties(x)", R"(Scalar { expr: Call { function: properties, args: [Var("x")] }, alias: "col", phase: PreAgg })"},
      {"keys(x)", R"(Scalar { expr: Keys(Var("x")), alias: "col", phase: PreAgg })"},
      {"substring('a')", "substring() expects 2 or 3 arguments"},
      {"substring('abc', 1)", R"(Scalar { expr: Substring { value: Const(StringV("abc")), start: Const(IntV(1)), length: None }, alias: "col", phase: PreAgg })"},
      {"nosuch(x)", "Unknown function in RETURN: nosuch(x)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(item(text), expected) << text;
  // An alias from the query replaces the function's own default "id".
  EXPECT_EQ(item("id(n)", "ident"), R"(NodeId { var: 0, alias: "ident" })");
}

TEST_F(RegistryTest, Aggregates) {
  // The default alias joins the function with what it reads: sum(n.age) gives sum_age, collect(r)
  // gives collect_r, and a computed argument gives avg_expr. Function names are normalised first,
  // so NODES(p) ends up as collect_nodes(p). That case needs the R"x( delimiter because its text
  // contains a bracket followed by a quote, which would end a plain raw string early.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"count(*)", R"(Agg(AggItem { kind: Count, arg: Star, percentile: None, distinct: false, alias: "count" }))"},
      {"count(DISTINCT n)", R"(Agg(AggItem { kind: Count, arg: NodeId { var: 0 }, percentile: None, distinct: true, alias: "count" }))"},
      {"sum(n.age)", R"(Agg(AggItem { kind: Sum, arg: NodeProp { var: 0, key: "age" }, percentile: None, distinct: false, alias: "sum_age" }))"},
      {"collect(r)", R"(Agg(AggItem { kind: Collect, arg: EdgeId { var: 0 }, percentile: None, distinct: false, alias: "collect_r" }))"},
      {"collect(x)", R"(Agg(AggItem { kind: Collect, arg: Expr(Var("x")), percentile: None, distinct: false, alias: "collect_x" }))"},
      {"collect(NODES(p))", R"x(Agg(AggItem { kind: Collect, arg: PathNodes { var: 0 }, percentile: None, distinct: false, alias: "collect_nodes(p)" }))x"},
      {"avg(n.x + 1)", R"(Agg(AggItem { kind: Avg, arg: Expr(Binary(Add, Graph(Prop { kind: Node, var: "n", key: "x" }), Const(IntV(1)))), percentile: None, distinct: false, alias: "avg_expr" }))"},
      {"max(x.age)", R"(Agg(AggItem { kind: Max, arg: Expr(RowField { alias: "x", field: "age" }), percentile: None, distinct: false, alias: "max_expr" }))"},
      // length() of anything but a path variable is read as a value (a string, a held path).
      {"sum(length(x))", R"(Agg(AggItem { kind: Sum, arg: Expr(Call { function: length, args: [Var("x")] }), percentile: None, distinct: false, alias: "sum_expr" }))"},
      {"collect(nodes(n))", "nodes() arg must be a path variable"},
      {"percentileDisc(n.age, 0.5)", R"(Agg(AggItem { kind: PercentileDisc, arg: NodeProp { var: 0, key: "age" }, percentile: Some(Const(FloatV(0.5))), distinct: false, alias: "percentileDisc_age" }))"},
      {"PERCENTILECONT(DISTINCT n.age, 0.5)", "percentileCont(DISTINCT ...) is not supported"},
      {"percentileCont(n.age)", "percentileCont() expects 2 arguments"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(item(text), expected) << text;
  EXPECT_EQ(item("sum(x)", "s"), R"(Agg(AggItem { kind: Sum, arg: Expr(Var("x")), percentile: None, distinct: false, alias: "s" }))");
}

TEST_F(RegistryTest, WhereOperands) {
  // A replacement is made only when the value is already known. coalesce(null, 3, 4) skips the
  // null and gives 3, and with nothing but nulls it gives null. coalesce(n.x, 1) is declined
  // because n.x differs from row to row. A wrong argument count is an error, not a decline.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"length(p)", "ValueE(IntV(2))"},
      {"coalesce(null, 3, 4)", "ValueE(IntV(3))"},
      {"coalesce(null, null)", "ValueE(NullV)"},
      {"coalesce(n.x, 1)", "declined"},
      {"substring('a')", "error: substring() expects 2 or 3 arguments"},
      {"substring('abc', 1)", "declined"},
      {"id(n)", "declined"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(operand(text), expected) << text;
}

}  // namespace
}  // namespace zarn::engine::ir
