// The fixed texts of ordering, paging and grouping, the wrapper test, and the
// orientations of a relationship walk.

#include "core/backends/default/sql/read/read_ordering.h"

#include <gtest/gtest.h>

#include "core/backends/default/sql/read/read_lookups.h"

namespace zarn::sql::read {
namespace {

using engine::ir::IRDirection;
using engine::ir::IRExpr;
using engine::ir::Projection;
using engine::ir::ReturnItem;

IRExpr int_const(std::int64_t value) { return IRExpr(IRExpr::Const{ql::PrimV(value)}); }

// Both writers append to the string they are given and add nothing for an empty projection, so out
// is still empty when the real ORDER BY text goes into it.
TEST(ReadOrdering, OrderByAndPagingTexts) {
  Projection projection;
  std::string out;
  read_order_by_sql(out, projection);
  read_paging_sql(out, projection);
  EXPECT_EQ(out, "");

  projection.order_by = {{"a", ql::SortOrder::Desc}, {"b", ql::SortOrder::Asc}};
  read_order_by_sql(out, projection);
  EXPECT_EQ(out, "\nORDER BY zarn_cypher_sort_key(\"a\") DESC, zarn_cypher_sort_key(\"b\") ASC\n");

  const auto paging = [](std::optional<IRExpr> skip, std::optional<IRExpr> limit) {
    Projection p;
    p.skip = std::move(skip);
    p.limit = std::move(limit);
    std::string text;
    read_paging_sql(text, p);
    return text;
  };
  // SQLite has no OFFSET without a LIMIT, so a lone skip is written with LIMIT -1, which SQLite
  // takes as no limit.
  EXPECT_EQ(paging(int_const(3), std::nullopt), "LIMIT -1 OFFSET 3\n");
  EXPECT_EQ(paging(std::nullopt, int_const(2)), "LIMIT 2\n");
  EXPECT_EQ(paging(int_const(3), int_const(2)), "LIMIT 2 OFFSET 3\n");
}

ql::SortItem sort_item(ql::Expression key, ql::SortOrder order) { return ql::SortItem{std::move(key), order}; }

TEST(ReadOrdering, TermsOverAliasedColumnsOrNone) {
  // The name c maps to a column spelled differently, so a term built from the variable's name
  // instead of this lookup would not match below.
  const ColumnOfName columns = [](std::string_view name) -> std::optional<std::string> {
    if (name == "c") return "t.\"count(*)\"";
    if (name == "n") return "t.\"n\"";
    return std::nullopt;
  };
  const auto terms = [&](std::vector<ql::SortItem> items) { return order_terms_for_aliases(items, columns); };
  using Terms = std::optional<std::vector<std::string>>;
  // No sort items gives an empty list, not nullopt: having nothing to sort by differs from an
  // order that cannot be written over these columns.
  EXPECT_EQ(terms({}), Terms(std::vector<std::string>{}));
  EXPECT_EQ(terms({sort_item(ql::VarE{"c"}, ql::SortOrder::Asc), sort_item(ql::VarE{"n"}, ql::SortOrder::Desc)}),
            Terms({"zarn_cypher_sort_key(t.\"count(*)\") ASC", "zarn_cypher_sort_key(t.\"n\") DESC"}));
  // An aliased key is matched by what it names.
  const ql::Expression aliased(ql::Alias{types::Box<ql::Expression>(ql::Expression(ql::VarE{"n"})), "m"});
  // The lookup knows n but not m, so going by the alias name would give nullopt here.
  EXPECT_EQ(terms({sort_item(aliased, ql::SortOrder::Desc)}), Terms({"zarn_cypher_sort_key(t.\"n\") DESC"}));
  // One item that is not a known name spoils the whole list.
  EXPECT_EQ(terms({sort_item(ql::VarE{"c"}, ql::SortOrder::Asc), sort_item(ql::VarE{"other"}, ql::SortOrder::Asc)}),
            std::nullopt);
  EXPECT_EQ(terms({sort_item(ql::Expression(ql::PrimV(std::int64_t{1})), ql::SortOrder::Asc)}), std::nullopt);
}

TEST(ReadOrdering, GroupByTermsThatLookLikePositions) {
  // SQLite reads a bare integer in GROUP BY as the position of a result column; adding 0 makes it
  // an expression. The text " 42 " is trimmed first, and a sign is kept. Terms that are not whole
  // integers, such as 4a, 1.5 or a lone minus, stay as they are.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {" 42 ", "(42 + 0)"}, {"-7", "(-7 + 0)"}, {"+7", "(+7 + 0)"}, {"4a", "4a"},
      {"1.5", "1.5"},       {"", ""},         {"-", "-"},         {"t0.node_id", "t0.node_id"},
  };
  for (const auto& [term, expected] : cases) EXPECT_EQ(group_by_term_sql(term), expected) << term;
}

TEST(ReadOrdering, ProjWrapperForHiddenItemsPostAggregatesAndOrdering) {
  Projection projection;
  projection.items = {ReturnItem::NodeId{0, "n"}};
  EXPECT_FALSE(needs_proj_wrapper(projection));
  projection.items.push_back(ReturnItem::NodeId{0, "__ob_1"});
  EXPECT_TRUE(needs_proj_wrapper(projection));
  projection.items = {ReturnItem::Scalar{int_const(1), "x", engine::ir::AggPhase::PostAgg}};
  EXPECT_TRUE(needs_proj_wrapper(projection));
  // With the items gone, the ordering is the one thing left that can ask for the wrapper.
  projection.items.clear();
  projection.order_by = {{"x", ql::SortOrder::Asc}};
  EXPECT_TRUE(needs_proj_wrapper(projection));
}

TEST(ReadLookups, OrientationsAndTypeConditions) {
  using Vectors = std::vector<std::vector<std::uint8_t>>;
  // One vector per combination and one entry per hop, 0 for rightwards and 1 for leftwards. Any
  // over 2 hops gives 2 * 2 = 4 vectors, the last hop changing fastest.
  EXPECT_EQ(hop_orientations(IRDirection::Any, 2), (Vectors{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(hop_orientations(IRDirection::Right, 3), (Vectors{{0, 0, 0}}));
  EXPECT_EQ(hop_orientations(IRDirection::Left, 1), (Vectors{{1}}));
  // An empty id list writes no condition and so admits every type; it cannot stand for "no type
  // matches".
  EXPECT_EQ(edge_type_in_sql("e0", {}), "");
  const std::vector<std::int64_t> ids{3, 7};
  EXPECT_EQ(edge_type_in_sql("e0", ids), " AND e0.type_id IN (3, 7)");
}

TEST(ReadLookups, EntityValueModes) {
  Projection projection;
  projection.items = {ReturnItem::Node{0, "n"}};
  projection.limit = int_const(10);
  EXPECT_TRUE(inline_entity_values(projection));
  EXPECT_FALSE(limited_entity_shape(projection));
  projection.order_by = {{"n", ql::SortOrder::Asc}};
  EXPECT_FALSE(inline_entity_values(projection));
  EXPECT_FALSE(limited_entity_shape(projection));  // ordered by the entity itself
  // The extra id column gives the rows a sort key that is not the entity itself, which is what the
  // limited shape needs.
  projection.items.push_back(ReturnItem::NodeId{0, "k"});
  projection.order_by = {{"k", ql::SortOrder::Asc}};
  EXPECT_TRUE(limited_entity_shape(projection));
  // A negative limit bounds nothing in SQLite, so it does not count as a limit here.
  projection.limit = int_const(-1);
  EXPECT_FALSE(limited_entity_shape(projection));
}

}  // namespace
}  // namespace zarn::sql::read
