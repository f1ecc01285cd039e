// Variable classifiers, name tables and the internal-name rules.
#include "core/engine/ir/var_classification.h"

#include <gtest/gtest.h>

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {
namespace {

TEST(VarClassification, Classifiers) {
  // The overlapping names show the lookup order. "both" is a node although edges hold it too,
  // "late" is an edge although the third map lists it as a node, and "extra" is found in the third
  // map alone.
  const NameSlots nodes{{"a", 0}, {"both", 1}};
  const NameSlots edges{{"r", 0}, {"both", 1}, {"late", 2}};
  const NameSlots more_nodes{{"late", 0}, {"extra", 1}};
  EXPECT_EQ(var_kind_of(nodes, edges, "both"), VarKind::Node);
  EXPECT_EQ(var_kind_of(nodes, edges, "r"), VarKind::Edge);
  EXPECT_EQ(var_kind_of(nodes, edges, "x"), std::nullopt);
  EXPECT_EQ(var_kind_of_maps3(nodes, edges, more_nodes, "late"), VarKind::Edge);
  EXPECT_EQ(var_kind_of_maps3(nodes, edges, more_nodes, "extra"), VarKind::Node);
  // The local map answers before the fallback, and no_var_kind as the fallback finds nothing.
  EXPECT_EQ(var_kind_with_local_map({{"r", VarKind::Node}}, no_var_kind, "r"), VarKind::Node);
  EXPECT_EQ(var_kind_with_local_map({}, no_var_kind, "r"), std::nullopt);
  EXPECT_EQ(VarScopes::over(nodes, edges).kind_of("both"), VarKind::Node);
}

TEST(VarClassification, NameTables) {
  const std::vector<std::string> names{"a", "__anon_n1", "b", "", "a"};
  // A repeated name keeps its last position, so a maps to 4 and not 0. Skipped names still use up
  // their position: b stays at 2 even when __anon_n1 is left out.
  EXPECT_EQ(index_named_vars(names), (NameSlots{{"a", 4}, {"__anon_n1", 1}, {"b", 2}}));
  EXPECT_EQ(index_named_vars_skip_anon(names, kAnonNodePrefix), (NameSlots{{"a", 4}, {"b", 2}}));

  NameSlots index;
  std::vector<std::string> list;
  // Here a skipped name takes no number. The anonymous name, the empty one and the second n are
  // dropped, so the index stays in step with the list.
  for (const char* name : {"n", "__merge_1", "__anon_r0", "", "n"}) register_visible_var(index, list, name);
  EXPECT_EQ(list, (std::vector<std::string>{"n", "__merge_1"}));
  EXPECT_EQ(index, (NameSlots{{"n", 0}, {"__merge_1", 1}}));

  NameSet vars;
  // The part before __id is the variable, and a bare "__id" has no such part, so it adds nothing.
  collect_id_column_vars({"n__id", "n__name", "__rn", "m__id", "__id"}, vars);
  EXPECT_EQ(vars, (NameSet{"n", "m"}));

  EXPECT_EQ(lookup_alias_index({{"x", 3}}, ReturnItem::NodeId{0, "x"}), 3u);
  // A missing alias gives the largest 64-bit value, which cannot be confused with index 0.
  EXPECT_EQ(lookup_alias_index({}, ReturnItem::NodeId{0, "x"}), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(alias_or_self({{"a", "b"}}, "a"), "b");
  EXPECT_EQ(alias_or_self({}, "a"), "a");
}

TEST(InternalNames, Rules) {
  for (const char* kept : {"n", "_x", "__merge_1"}) EXPECT_TRUE(keeps_var_name(kept)) << kept;
  for (const char* dropped : {"__anon_r", "__rn"}) EXPECT_FALSE(keeps_var_name(dropped)) << dropped;
  // Looking like an internal prefix is not enough to hide a name: __object stays visible while
  // __ob_1 does not.
  EXPECT_TRUE(is_visible_alias("__object"));
  EXPECT_FALSE(is_visible_alias("__ob_1"));
  EXPECT_FALSE(is_visible_alias("__agg_0"));
  EXPECT_TRUE(is_identity_column("a__id"));
  EXPECT_FALSE(is_identity_column("a__ids"));
  EXPECT_FALSE(is_not_row_number("__rn"));
  EXPECT_EQ(identity_column_var("n", false, {"n__id"}), "n");
  // The flag suppresses the result even though the column n__id is present.
  EXPECT_EQ(identity_column_var("n", true, {"n__id"}), std::nullopt);
  EXPECT_FALSE(is_not_weekday_field("DAYOFWEEK"));
  EXPECT_TRUE(is_not_weekday_field("day"));
  // Line ends are removed with their carriage return, and the final newline does not produce an
  // extra empty line.
  EXPECT_EQ(prefix_lines("a\r\nb\n", "  "), (std::vector<std::string>{"  a", "  b"}));
}

}  // namespace
}  // namespace zarn::engine::ir
