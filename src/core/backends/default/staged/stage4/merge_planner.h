#pragma once
// The planner of one MERGE hop (merge_write.h): the SQL that groups the
// rows, finds the matches and makes what is missing (merge_pattern.cpp),
// and the binds tables the ON CREATE / ON MATCH items and the later writes
// read (merge_bindings.cpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/stage4/merge_write.h"

namespace zarn::staged::stage4 {

// One group column of the rows table: a match property value (k{i}), the
// id of a bound end (bl, br), or the constant 0 when there is neither.
struct MergeGroupColumn {
  std::string column;
  std::string value_sql;  // over the binds row b
  std::string key;        // the property key; "" for the other columns
  std::int64_t key_id = 0;
};

// The temporary tables of one hop, named from fixed prefixes and the
// counter only.
struct MergeTables {
  std::string rows;
  std::string keys;
  std::string matches;
  std::string newk;
  std::string pick;
};

// How the first match property of the left node is looked up: plainly, or
// through the index of one storage class (a stored value and a match value
// compare only within one class).
enum class MergeKeyClass : std::uint8_t { Any, Number, Text, Blob };

class MergePlanner {
 public:
  MergePlanner(const WriteTarget& target, std::uint64_t& temp_counter, Steps& steps)
      : target_(target), counter_(temp_counter), steps_(steps) {}

  void plan(const engine::ir::MergeWrite& merge);

 private:
  // Grouping and matching (merge_pattern.cpp).
  void collect_group_columns(const engine::ir::MergeWrite& merge);
  void add_props(const engine::ir::DynamicProps& props, std::vector<std::size_t>& columns);
  void fill_rows(const engine::ir::MergeWrite& merge);
  void guard_null_keys();
  void find_matches(const engine::ir::MergeWrite& merge);
  std::string node_match_sql(const engine::ir::MergeNode& node, std::string_view alias,
                             const std::vector<std::size_t>& columns, std::string_view id_test,
                             MergeKeyClass first_class = MergeKeyClass::Any) const;
  std::string match_select_sql(const engine::ir::MergeWrite& merge, MergeKeyClass left_class) const;
  void create_missing(const engine::ir::MergeWrite& merge);
  void create_node(const engine::ir::MergeNode& node, std::string_view column, const std::vector<std::size_t>& props);
  void pick_rows();

  // Binds tables (merge_bindings.cpp).
  std::string picked_columns_sql(const engine::ir::MergeWrite& merge) const;
  void run_actions(const engine::ir::MergeWrite& merge, const std::vector<engine::ir::MergeAction>& actions,
                   bool created);
  void rebuild_binds(const engine::ir::MergeWrite& merge);

  const WriteTarget& target_;
  std::uint64_t& counter_;
  Steps& steps_;
  MergeTables tables_;
  std::vector<MergeGroupColumn> group_;
  // Positions in group_ of the property columns of each element.
  std::vector<std::size_t> left_props_;
  std::vector<std::size_t> edge_props_;
  std::vector<std::size_t> right_props_;
  RowJoins row_joins_;  // the property joins the match values read
};

}  // namespace zarn::staged::stage4
