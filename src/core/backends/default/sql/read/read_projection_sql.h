#pragma once
// The projection part of a read SELECT over rows its writer joins: the
// select lines, the property tables and property joins the items read, and
// GROUP BY. Node variables are the rows of the shared alias allocator
// (column node_id), fixed relationship k the row e<k> (type row e<k>t),
// variable-length relationship i the walk row r<i> (hops, ids, nodes). The
// general SELECT and the variable-length strategies share it, so every
// route renders an item alike.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/path_json.h"
#include "core/backends/default/sql/read/match_ctes.h"
#include "core/backends/default/sql/read_scalar_sql.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

// How entity values are produced: from the joined property tables, by
// correlated subqueries per output row, or as ids that the __limited ending
// turns into values after paging.
enum class EntityMode : std::uint8_t { Joined, Correlated, IdsOnly };

class ReadProjectionWriter {
 public:
  ReadProjectionWriter(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan, EntityMode mode,
                       const ValueNeeds& needs);

  NodeAliasAllocator& aliases() { return aliases_; }
  const std::vector<VarLenSegment>& segments() const { return segments_; }

  // "SELECT\n" and one line per item (PostAgg scalars of a grouping
  // projection left to the wrapper); without any line "SELECT[ DISTINCT]
  // <t>.node_id AS <first node name or a>\n" over placeholder_node. DISTINCT
  // over lines is the grouping group_by() writes (equal lists are one row),
  // except over aggregates, where "SELECT DISTINCT" stays.
  void select_lines(std::string& s, bool distinct, engine::ir::Slot placeholder_node);
  // "LEFT JOIN n<v>_props ..." per node of the value needs, ascending.
  void node_props_joins(std::string& s);
  // The joins of property items, then of property arguments of aggregates.
  void item_joins(std::string& s);
  // "\nGROUP BY ...\n" when the projection aggregates and has keys, or
  // selects its lines DISTINCT.
  void group_by(std::string& s);

  ReadScalarContext scalar_context();

 private:
  std::string item_sql(const engine::ir::ReturnItem& item);
  std::string alias(engine::ir::Slot node) { return aliases_.alias(node); }

  const ReadCatalog& catalog_;
  const engine::ir::ReadPlan& plan_;
  const engine::ir::LoweredMatch& match_;
  EntityMode mode_;
  const ValueNeeds& needs_;
  NodeAliasAllocator aliases_;
  std::map<std::string, engine::ir::Slot> path_ids_;
  std::vector<VarLenSegment> segments_;
  std::vector<std::string> distinct_values_;  // the lines of a DISTINCT without aggregates
};

}  // namespace zarn::sql::read
