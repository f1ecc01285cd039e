// The script driver's block rewrites on real analysed statements: the top-k
// rewrite of a WITH before an ordered, limited RETURN, and the cut of a
// paging WITH from a RETURN that cannot take it in.
#include "core/backends/default/runtime/top_k_rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "core/backends/default/runtime/paging_with_split.h"
#include "core/engine/cypher_normalize.h"
#include "core/engine/ir/column_text.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::top_k_rewrite_test {

std::vector<engine::StatementBlock> blocks_of(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  if (!statements) {
    ADD_FAILURE() << "parse: " << statements.error();
    return {};
  }
  const auto statement = engine::clauses_to_engine_statements(std::move(statements->front()));
  return engine::segment_statement(std::get<ql::QueryStatement>(statement).clauses);
}

std::string item_text(const ql::Expression& item) {
  if (const auto* alias = std::get_if<ql::Alias>(&item.node))
    return engine::ir::item_column_text(*alias->expr) + " AS " + alias->name;
  return engine::ir::item_column_text(item);
}

// "WITH a, a.name AS x ORDER BY x DESC LIMIT 5"
std::string with_text(const ql::WithClause& with) {
  std::string out = "WITH";
  for (std::size_t i = 0; i < with.exprs.size(); ++i) out += (i > 0 ? ", " : " ") + item_text(with.exprs[i]);
  for (std::size_t i = 0; i < with.order_by.size(); ++i) {
    out += (i > 0 ? ", " : " ORDER BY ") + item_text(with.order_by[i].expr);
    if (with.order_by[i].order == ql::SortOrder::Desc) out += " DESC";
  }
  if (with.limit) out += " LIMIT " + item_text(with.limit->count);
  return out;
}

// The rewritten WITH of the first block, or "-" when the rewrite does not apply.
std::string rewritten(const std::string& cypher) {
  const std::vector<engine::StatementBlock> blocks = blocks_of(cypher);
  if (blocks.size() < 2) return "blocks: " + std::to_string(blocks.size());
  const auto with = top_k_with(blocks[0], blocks[1]);
  return with ? with_text(*with) : "-";
}

TEST(TopKRewrite, PushesTheOrderAndLimitIntoTheWith) {
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH (a) WITH a RETURN a.name AS n ORDER BY n LIMIT 5",
       "WITH a, a.name AS __ob_zarn_topk_order_0 ORDER BY __ob_zarn_topk_order_0 LIMIT 5"},
      // A name the WITH projects is sorted as it is.
      {"MATCH (a) WITH a, a.x AS x RETURN a ORDER BY x DESC, a LIMIT 2",
       "WITH a, a.x AS x ORDER BY x DESC, a LIMIT 2"},
      // The WITH's aliases are computed before it: the hidden item reads what they stand for.
      {"MATCH (a) WITH a.name AS nm RETURN toUpper(nm) AS u ORDER BY u LIMIT 3",
       "WITH a.name AS nm, toupper(a.name) AS __ob_zarn_topk_order_0 ORDER BY __ob_zarn_topk_order_0 LIMIT 3"},
      // A RETURN alias of a WITH name sorts by that name, no hidden item.
      {"MATCH (a) WITH a.x AS x RETURN x AS y ORDER BY y LIMIT 1", "WITH a.x AS x ORDER BY x LIMIT 1"},
      // The RETURN's column wins over a WITH name alike.
      {"MATCH (a) WITH a.x AS x RETURN -x AS x ORDER BY x LIMIT 1",
       "WITH a.x AS x, -a.x AS __ob_zarn_topk_order_0 ORDER BY __ob_zarn_topk_order_0 LIMIT 1"},
      // A grouping WITH orders by its own columns only.
      {"MATCH (a) WITH a.k AS k, count(*) AS c RETURN k, c ORDER BY c DESC LIMIT 2",
       "WITH a.k AS k, count(*) AS c ORDER BY c DESC LIMIT 2"},
  };
  for (const auto& [cypher, expected] : cases) EXPECT_EQ(rewritten(cypher), expected) << cypher;
}

TEST(TopKRewrite, LeavesTheWithAloneWhenTheRowsCouldDiffer) {
  const char* const cases[] = {
      "MATCH (a) WITH a RETURN a.name AS n ORDER BY n SKIP 1 LIMIT 5",
      "MATCH (a) WITH a RETURN DISTINCT a.name AS n ORDER BY n LIMIT 5",
      "MATCH (a) WITH a RETURN a.name AS n ORDER BY n",
      "MATCH (a) WITH a RETURN count(a) AS c ORDER BY c LIMIT 5",
      "MATCH (a) WITH a LIMIT 2 RETURN a.name AS n ORDER BY n LIMIT 1",
      "MATCH (a) WITH a RETURN a.name AS n ORDER BY toUpper(n) LIMIT 5",
      "MATCH (a) WITH DISTINCT a RETURN a.name AS n ORDER BY n LIMIT 5",
      "MATCH (a) WITH a WHERE a.x > 1 RETURN a.name AS n ORDER BY n LIMIT 5",
      "MATCH (a) WITH a.k AS k, count(*) AS c RETURN k + c AS s ORDER BY s LIMIT 2",
      "MATCH (a) WITH a MATCH (a)-->(b) RETURN b.name AS n ORDER BY n LIMIT 5",
  };
  for (const char* cypher : cases) EXPECT_EQ(rewritten(cypher), "-") << cypher;
}

TEST(PagingWithSplit, CutsOnlyWhatTheReturnCannotTakeIn) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"UNWIND range(1, 10) AS i WITH i LIMIT 3 RETURN sum(i) AS s", 2},
      {"UNWIND range(1, 10) AS i WITH i ORDER BY i DESC LIMIT 3 RETURN i ORDER BY i LIMIT 2", 2},
      // Folded into one projection: nothing to cut.
      {"UNWIND range(1, 10) AS i WITH i ORDER BY i DESC LIMIT 3 RETURN i", 1},
      {"UNWIND range(1, 10) AS i WITH i RETURN sum(i) AS s", 1},
  };
  for (const auto& [cypher, count] : cases) {
    const auto blocks = split_paging_withs(blocks_of(cypher));
    ASSERT_EQ(blocks.size(), count) << cypher;
    if (count == 1) continue;
    EXPECT_TRUE(blocks[0].with_clause && !blocks[0].return_clause) << cypher;
    EXPECT_TRUE(blocks[1].return_clause && blocks[1].unwinds.empty()) << cypher;
  }
}

}  // namespace zarn::runtime::top_k_rewrite_test
