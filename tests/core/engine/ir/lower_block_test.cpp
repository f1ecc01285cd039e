// Blocks of read-write statements lowered from real analysed queries: the
// driver, the scopes, the UNWIND sources and row sources, the deferred
// WHERE, the graph variables carried in the binds table, and the WITH that
// a RETURN absorbs.
#include "core/engine/ir/lower_block.h"

#include <gtest/gtest.h>

#include <map>

#include "base/engine_error.h"
#include "core/engine/ir/dissolve_with.h"
#include "core/engine/ir/ir_debug.h"
#include "ql/analyzer/analyzed_parse.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir::lower_block_test {

std::vector<ql::Clause> clauses_of(const std::string& query) {
  auto statements = ql::parse_and_analyze(query);
  if (!statements) throw std::runtime_error(statements.error());
  return std::get<ql::QueryStatement>(statements->front()).clauses;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// The parts of a plan the walk decides, one per line.
std::string plan_text(const HybridPlan& plan) {
  std::string text = "nodes [" + joined(plan.node_names) + "] edges [" + joined(plan.edge_names) +
                     "] values [" + joined(plan.value_vars) + "]\n";
  for (const UnwindSource& unwind : plan.unwinds) {
    text += "unwind " + std::to_string(unwind.column) + " " + debug_text(unwind.source) + "\n";
  }
  std::map<std::string, std::string> sources(plan.bind_sources.begin(), plan.bind_sources.end());
  for (const auto& [alias, source] : sources) text += "source " + alias + "=" + source + "\n";
  if (plan.filter) text += "filter " + debug_text(*plan.filter) + "\n";
  if (plan.projection) {
    text += plan.projection->is_with ? "with" : "return";
    for (const ReturnItem& item : plan.projection->items) text += " " + projection_alias(item);
    text += "\n";
  }
  text += "writes " + std::to_string(plan.writes.size()) + " binds";
  for (const auto& [slot, name] : plan.bind_vars) text += " " + name + "@" + std::to_string(slot);
  return text;
}

class LowerBlockTest : public ::testing::Test {
 protected:
  // The last block of `query`, lowered after the blocks before it with the
  // carried scope `scope` (which the blocks before do not touch).
  std::string lowered_last(const std::string& query) {
    try {
      const auto blocks = segment_statement(clauses_of(query));
      return plan_text(lower_hybrid_segment(blocks.back(), registry, scope));
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
      return e.message();
    }
  }

  FunctionRegistry registry;
  CarriedScope scope;
};

TEST_F(LowerBlockTest, DriversAndSlots) {
  const std::pair<std::string, std::string> cases[] = {
      {"UNWIND [1, 2] AS x CREATE (:N {v: x})",
       "nodes [__unwind] edges [] values [x]\n"
       "unwind 0 Const(IntListV([1, 2]))\nwrites 1 binds"},
      {"MATCH (a:A)-[r]->() CREATE (a)-[:R {w: r.w}]->(b:B {v: a.v})",
       "nodes [a,__anon_n1,b] edges [r] values []\nwrites 1 binds a@0 r@-1"},
      {"CREATE (a:A)-[:R]->(b)", "nodes [a,b] edges [] values []\nwrites 1 binds"},
      // A text is one row holding the text; only BIND names a row source.
      {"UNWIND 'abc' AS x CREATE (:N {v: x})",
       "nodes [__unwind] edges [] values [x]\nunwind 0 Const(StringV(\"abc\"))\nwrites 1 binds"},
      {"UNWIND bind('rows') AS row CREATE (:N {v: row.k})",
       "nodes [__unwind] edges [] values [row]\nunwind 0 Const(StringV(\"rows\"))\nsource row=rows\nwrites 1 binds"},
      {"MATCH (n) CREATE (n:Extra {x: 1})",
       "CREATE cannot redeclare the bound variable 'n' with labels or properties"},
      {"MATCH (a:A)-[r:R]->(c:C) CREATE (a)-[:S]->(b:B) RETURN b.name AS name, r.w",
       "nodes [a,c,b] edges [r] values []\nreturn name r.w\nwrites 1 binds a@0 b@2 r@-1 __b1_to@1"},
      {"RETURN 1 AS one", "nodes [] edges [] values []\nreturn one\nwrites 0 binds"},
  };
  for (const auto& [query, expected] : cases) {
    scope = CarriedScope{};
    EXPECT_EQ(lowered_last(query), expected) << query;
  }
}

// The MATCH of the second block cannot resolve b on its own: its WHERE is
// lowered again once the carried b has a slot.
TEST_F(LowerBlockTest, WhereOverCarriedVariableIsDeferred) {
  scope.node_slots = {"b"};
  scope.node_slot_map = {{"b", 0}};
  EXPECT_EQ(lowered_last("MATCH (b) WITH b MATCH (a) WHERE a.x = b.y CREATE (a)-[:R]->(b)"),
            "nodes [a,b] edges [] values []\n"
            "filter Pred(IRPredicateT { lhs: Prop { kind: Node, var: 0, key: \"x\" }, op: Eq, rhs: Some(Prop { kind: Node, var: 1, key: \"y\" }) })\n"
            "writes 1 binds a@0 b@1");
  EXPECT_EQ(joined(scope.node_slots), "a,b");
}

TEST_F(LowerBlockTest, BlockWithoutDriverWritesOrProjection) {
  try {
    lower_hybrid_segment(StatementBlock{}, registry, scope);
    ADD_FAILURE() << "an empty block was lowered";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "hybrid block has no driver (MATCH/UNWIND) and no writes");
  }
}

// The RETURN of `query` with the WITH before it dissolved, in Cypher-like
// text, or "apart".
std::string dissolved(const std::string& query) {
  const auto clauses = clauses_of(query);
  const auto& ret = std::get<ql::ReturnClause>(clauses.back());
  const auto& with = std::get<ql::WithClause>(clauses[clauses.size() - 2]);
  const auto out = dissolve_with_into_return(with, ret, [](const std::string&) { return false; });
  if (!out) return "apart";
  std::string text = "RETURN";
  for (const ql::Expression& item : out->exprs) text += " " + ql::debug_expression(item);
  if (!out->order_by.empty()) text += " ORDER BY";
  for (const ql::SortItem& key : out->order_by) {
    text += " " + ql::debug_expression(key.expr) + (key.order == ql::SortOrder::Desc ? " DESC" : "");
  }
  if (out->skip) text += " SKIP " + ql::debug_expression(out->skip->count);
  if (out->limit) text += " LIMIT " + ql::debug_expression(out->limit->count);
  return text;
}

TEST(DissolveWith, IntoReturn) {
  const std::pair<std::string, std::string> cases[] = {
      {"MATCH (n) WITH n.x AS a, n RETURN a, n", "RETURN AliasE(Alias(GeneralOpE(PropertyAccess(VarE(\"n\"), VarE(\"x\"))), \"a\")) VarE(\"n\")"},
      {"MATCH (n) WITH n.x AS a ORDER BY a DESC SKIP 1 RETURN a AS b",
       "RETURN AliasE(Alias(GeneralOpE(PropertyAccess(VarE(\"n\"), VarE(\"x\"))), \"b\")) ORDER BY GeneralOpE(PropertyAccess(VarE(\"n\"), VarE(\"x\"))) DESC SKIP ValueE(IntV(1))"},
      {"MATCH (n) WITH n.x AS a ORDER BY a RETURN a",
       "RETURN AliasE(Alias(GeneralOpE(PropertyAccess(VarE(\"n\"), VarE(\"x\"))), \"a\")) ORDER BY VarE(\"a\")"},
      {"MATCH (n) WITH count(n) AS c RETURN c", "RETURN AliasE(Alias(FunctionE { name: \"count\", args: [VarE(\"n\")], distinct: false }, \"c\"))"},
      {"MATCH (n) WITH n.x AS a RETURN a + 1", "apart"},
      {"MATCH (n) WITH DISTINCT n.x AS a RETURN a", "apart"},
      {"MATCH (n) WITH n RETURN n", "RETURN VarE(\"n\")"},
      // Without aliases the WITH's ordering and paging still move over.
      {"UNWIND [true, false] AS b WITH b ORDER BY b LIMIT 1 RETURN b",
       "RETURN VarE(\"b\") ORDER BY VarE(\"b\") LIMIT ValueE(IntV(1))"},
      {"MATCH (n) WITH n.x AS a LIMIT 3 RETURN a SKIP 1", "apart"},
      {"MATCH (n) WITH n.x AS a ORDER BY a RETURN a ORDER BY n.y", "apart"},
      {"MATCH (n) WITH count(n) AS c, n RETURN count(n)", "apart"},
      // RETURN * is written out as the WITH's names, in name order.
      {"MATCH (n) WITH n, 1 AS a RETURN *", "RETURN AliasE(Alias(ValueE(IntV(1)), \"a\")) VarE(\"n\")"},
      {"MATCH (n) WITH *, 1 AS a RETURN *", "apart"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(dissolved(query), expected) << query;
}

}  // namespace zarn::engine::ir::lower_block_test
