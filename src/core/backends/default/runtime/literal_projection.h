#pragma once
// The simplest reads as one hand-written SELECT: `MATCH (n:L) RETURN n.a AS
// x, n.b` or `MATCH (n) RETURN count(*) AS c` (node projection), and one
// directed relationship between two named nodes projecting endpoint and
// relationship properties and type(r), or count(*) (relationship
// projection). Labels and types are resolved to ids when the statement is
// planned; one that the catalog does not hold gives the empty result with
// the right columns. Every property is read through one LEFT JOIN per
// distinct key on the owner's primary key.
//
// Each recogniser answers nothing (not its shape: the caller tries its next
// route), throws, or gives the plan BeginDeferred, YieldSelect, Commit.
// The projection-item rules here serve the literal edge read too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// The label condition of one node position: the groups holding the label,
// ascending, or any label.
struct LabelFilter {
  std::vector<std::int64_t> group_ids;
  bool any_label = true;
};

enum class ItemRole : std::uint8_t { SourceProperty = 0, TargetProperty = 1, EdgeProperty = 2, EdgeType = 3 };

// A RETURN item after classification; `key` is empty for a type item.
struct ProjectionItem {
  std::string key;
  std::string alias;
  ItemRole role = ItemRole::SourceProperty;
};

// An item with its key id; absent when the key is not in the dictionary
// and for a type item.
struct ResolvedItem {
  std::optional<std::int64_t> key_id;
  std::string alias;
  ItemRole role = ItemRole::SourceProperty;
};

struct ProjectionJoin {
  std::int64_t key_id = 0;
  std::string alias;
};

// A key whose value an endpoint row already holds, in `column`.
struct KnownValue {
  std::int64_t key_id = 0;
  std::string column;
};

// Where the column rules read from.
struct ColumnContext {
  std::string source_id;
  std::string target_id;
  std::string edge_id;
  std::optional<KnownValue> source_known;
  std::optional<KnownValue> target_known;
  std::vector<ProjectionJoin> source_joins;
  std::vector<ProjectionJoin> target_joins;
  std::vector<ProjectionJoin> edge_joins;
  std::optional<std::string> type_join;
};

// The directed single-relationship pattern both edge routes take:
// (first)-[r:T]->(last) or (first)<-[r:T]-(last) with named, distinct node
// variables, at most one label each, no property maps, a named relationship
// of at most one type and fixed length. The source is the `from_node` end.
struct EdgePatternShape {
  std::string source_var, target_var, edge_var;
  std::optional<std::string> source_label, target_label, type;
};

// The alias of `count(*) AS alias`.
std::optional<std::string> count_star_alias(const ql::Expression& item);

// "v.key" for a property access, "type(v)" for type(v); none otherwise.
std::optional<std::string> default_column_name(const ql::Expression& expr);

// (alias, inner expression) of an item: the AS name, else the default name.
std::optional<std::pair<std::string, const ql::Expression*>> projection_item_parts(const ql::Expression& item);

std::optional<ProjectionItem> classify_edge_projection_item(const ql::Expression& item, const EdgePatternShape& shape);

// MATCH then RETURN, no WHERE, one path without path variable, a plain
// RETURN (no DISTINCT, ORDER BY, SKIP, LIMIT) with items. The MATCH and the
// RETURN when the statement has that frame.
struct MatchReturnFrame {
  const ql::MatchClause* match = nullptr;
  const ql::ReturnClause* ret = nullptr;
};
std::optional<MatchReturnFrame> match_return_frame(const std::vector<ql::Clause>& clauses, bool where_allowed);

std::optional<EdgePatternShape> edge_pattern_shape(const ql::PathPattern& path);

// Nothing when the label is not in the catalog or in no group. Throws the
// catalog's EngineError.
std::optional<LabelFilter> resolve_label_filter(const backend::Store& db, const std::optional<std::string>& label);
ResolvedItem resolve_item_key_id(const backend::Store& db, const ProjectionItem& item);

// The present key ids of one role's items, each once, aliased prefix_<n>.
std::vector<ProjectionJoin> projection_joins(const std::vector<ResolvedItem>& items, ItemRole role,
                                             std::string_view prefix);
// LEFT JOINs of node_property per join on `owner_id`; of edge_property on
// "matched_edge.id".
std::string node_property_joins_sql(const std::vector<ProjectionJoin>& joins, std::string_view owner_id);
std::string edge_property_joins_sql(const std::vector<ProjectionJoin>& joins);

// "value AS alias" of each item, joined by ",\n  ".
std::string projection_columns_sql(const std::vector<ResolvedItem>& items, const ColumnContext& context);

// "\n AND {alias}.label_group_id IN (...)", empty for any label.
std::string label_condition_sql(const LabelFilter& filter, std::string_view alias);

// The plan whose SELECT gives no row but the items' columns, or one row of 0
// for a count.
engine::StatementPlan empty_projection_plan(const std::vector<std::string>& aliases,
                                            const std::optional<std::string>& count_alias);

std::optional<engine::StatementPlan> try_literal_node_projection(const backend::Store& db,
                                                                 const std::vector<ql::Clause>& clauses);
std::optional<engine::StatementPlan> try_literal_edge_projection(const backend::Store& db,
                                                                 const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
