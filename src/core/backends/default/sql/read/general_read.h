#pragma once
// The general read SELECT and its two wrapped endings, shared by the read
// plan emitter's source files.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/backends/default/sql/read/match_ctes.h"
#include "core/backends/default/sql/read/read_projection_sql.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

struct ReadAnalysis {
  ValueNeeds needs;
  std::map<Slot, Slot> part_of;  // node slot -> smallest node slot of its connected part
  EntityMode entity_mode = EntityMode::Joined;
  bool limited = false;           // ends with the __limited wrapper
  bool wrapper = false;           // ends with the __proj wrapper
  bool distinct_keyword = false;  // the main SELECT itself is DISTINCT
  NodeLimitHint limit_hint;
  // The filters that drive their part as candidate tables n<v>f / e<v>f,
  // and the nodes bound first in their part (those of filter_nodes and
  // labelled nodes chosen as anchors).
  std::set<Slot> filter_nodes;
  std::set<Slot> filter_edges;
  std::set<Slot> anchor_nodes;
  // Nodes the relationship row stands for, never joined (free_ends.h).
  std::set<Slot> free_ends;
  bool has_deferred = false;  // some element filter goes to the WHERE clause
};

// The WITH list and the SELECT kept apart, so the endings never search the
// text (a literal may contain any line). `select` starts with "SELECT".
struct MainRead {
  std::string ctes;  // "WITH ...\n\n" or empty
  std::string select;
  std::string text() const { return ctes + "\n" + select; }
};

// Throws InvalidQuery "MATCH pattern is too long: ..." when a pattern has
// more than 199 nodes and relationships, on every route.
void check_pattern_terms(std::size_t terms);

MainRead emit_general_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                           const ReadAnalysis& analysis);
// The main SELECT as __proj, then the visible columns (PostAgg scalars
// computed there), DISTINCT, ORDER BY and paging over it.
std::string emit_read(const MainRead& main, const engine::ir::Projection& projection);
// The main SELECT as __proj, paged in __limited, then entity values built
// from the ids that remain.
std::string emit_read_limited(const MainRead& main, const engine::ir::Projection& projection);

}  // namespace zarn::sql::read
