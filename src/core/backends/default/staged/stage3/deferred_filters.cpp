/*
 * Turns the WHERE filters a block defers into SQL conditions over its bind table, and into DELETE
 * statements that remove the rows failing them. A column map from names to SQL text is the shared
 * state: binds_row_columns fills it, the add_* functions add list and path values, and a
 * BindsRowScope hands it to the writers. DeferredWhereWriter takes the filter tree, predicate_sql
 * a leaf and DeferredExprWriter an expression, each ending in a lookup in that map. The map must
 * therefore be complete before writing begins. deferred_filter_steps emits the deletes, while
 * first_deferred_filter_sql and first_filter_gate_sql offer the first filter as a bare condition.
 */
#include "core/backends/default/staged/stage3/deferred_filters.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/prop_op_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/path_values.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/first_row_gate.h"
#include "core/backends/default/staged/stage3/pattern_predicate_binds.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/stage3_scalar_writer.h"
#include "core/backends/default/staged/stage3/unwind_expr_entities.h"
#include "core/backends/default/staged/where_tree_sql.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "types/overload.h"

namespace zarn::staged {

namespace deferred_filters_detail {

namespace ir = engine::ir;
using ir::ResolvedWhereIR;
using ir::Slot;
using ir::VarKind;

constexpr std::string_view kNotCarried = "mutating WHERE deferred filter references value not carried in bind table";
// Columns of a row's path values, followed by the path's index.
constexpr std::string_view kPathLengthColumn = "__path_length_";
// These are keys of the column map, and the value stored under them is an SQL expression rather
// than a physical column. The nodes of path 2, for example, are found under "__path_nodes_2".
constexpr std::string_view kPathNodesColumn = "__path_nodes_";
constexpr std::string_view kPathRelsColumn = "__path_rels_";
constexpr std::string_view kPathValueColumn = "__path_value_";
// The row's key in the path's table, for a path read from its rows.
constexpr std::string_view kPathRowKeyOfColumn = "__path_row_key_of_";

// The pointer leads into the map, so use it before that entry is erased or assigned again. Null
// means the name is absent, and the caller decides whether that is an error or a reason to try
// another name.
const std::string* find_column(const ColumnSqlMap& columns, const std::string& name) {
  const auto found = columns.find(name);
  return found == columns.end() ? nullptr : &found->second;
}

// The slot picks a name from the relationship or node list, and the name picks the "__id" entry:
// node slot 1 named "b" reads "b__id". A bad slot or an unnamed variable is a shape error, while a
// named variable without its id column is an internal error, because the bind table should have
// held it.
std::string graph_id_sql(const BindsRowScope& scope, VarKind kind, Slot slot) {
  const std::vector<std::string>& names = kind == VarKind::Edge ? scope.rel_names : scope.node_names;
  // The negative test must come first, since a negative slot cast to size_t would become a huge
  // index.
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) {
    throw stage3_shape_error("mutating WHERE graph id variable out of bounds");
  }
  const std::string& name = names[static_cast<std::size_t>(slot)];
  if (name.empty()) throw stage3_shape_error("mutating WHERE graph id requires a non-empty graph alias");
  if (const std::string* column = find_column(scope.columns, name + "__id")) return *column;
  throw internal_error(fmt::format("bind table is missing deferred write filter {} id column '{}__id'",
                                   kind == VarKind::Edge ? "edge" : "node", name));
}

// The key is passed on as the key id cached in the context, not as text. Any kind other than Edge
// is read as a node property.
std::string property_sql(const BindsRowScope& scope, VarKind kind, Slot slot, const std::string& key) {
  const std::string id = graph_id_sql(scope, kind, slot);
  const std::string key_id = cached_key_id_sql(scope.context, key);
  return kind == VarKind::Edge ? sql::edge_property_value_sql(id, key_id) : sql::node_property_value_sql(id, key_id);
}

// A stored boolean: whether the node carries the label; NULL for no node.
std::string has_label_sql(const BindsRowScope& scope, Slot slot, const std::string& label) {
  return node_has_label_sql(graph_id_sql(scope, VarKind::Node, slot), cached_label_id(scope.context, label));
}

// The start ("from_node") or end ("to_node") node id of the relationship at `slot`.
std::string endpoint_id_sql(const BindsRowScope& scope, Slot slot, std::string_view column) {
  // The scalar subquery gives NULL when no edge row has that id, including when the id itself is
  // NULL.
  return fmt::format("(SELECT e.{} FROM edge e WHERE e.id = ({}) LIMIT 1)", column,
                     graph_id_sql(scope, VarKind::Edge, slot));
}

// A field of a runtime value, with the key id this block cached.
std::string field_of_value_sql(const BindsRowScope& scope, std::string_view value, const std::string& field) {
  return sql::property_access_by_key_id_sql(value, sql::sql_quote_string(field),
                                            cached_key_id_sql(scope.context, field));
}

// There are two ways to the value. A whole-value field looks for "alias__value" and a field with
// its own column for "alias__field"; if that entry is missing, or the field has no own column, the
// alias's value is resolved first and the field is then taken out of it.
std::string row_field_sql(const BindsRowScope& scope, const std::string& alias, const std::string& field) {
  const bool whole = is_whole_value_field(field);
  const std::string* column =
      whole || field_has_own_column(field) ? find_column(scope.columns, alias + "__" + (whole ? "value" : field)) : nullptr;
  if (column != nullptr) return *column;
  // Whichever lookup fails in here, the caller sees the same shape error saying that the value is
  // not carried.
  try {
    const std::string value = deferred_bind_column_sql(scope, alias);
    return whole ? value : field_of_value_sql(scope, value, field);
  } catch (const EngineError&) {
    throw stage3_shape_error(kNotCarried);
  }
}

// Supplies the base writer with the places where a deferred filter finds its values: variables,
// row fields, graph selectors and paths all resolve through the scope's columns. It keeps a
// reference to the scope, so the scope must outlive the writer.
class DeferredExprWriter final : public Stage3ScalarWriter {
 public:
  explicit DeferredExprWriter(const BindsRowScope& scope)
      : Stage3ScalarWriter(
            {.pattern_count_refusal = "mutating WHERE pattern counts are not supported before writes"}, "__dlc"),
        scope_(scope) {}

 protected:
  std::string var_sql(const Slot& slot) override {
    if (slot < 0) {
      throw stage3_shape_error("mutating WHERE deferred filter expression does not support negative scalar env ids");
    }
    if (static_cast<std::size_t>(slot) >= scope_.scalar_names.size()) {
      throw stage3_shape_error("mutating WHERE deferred filter expression var id out of bounds");
    }
    const std::string& name = scope_.scalar_names[static_cast<std::size_t>(slot)];
    // An iterator element is tried before the bind table, so inside an iteration its name hides a
    // bind column of the same name.
    if (const std::string* element = iterator_element(name)) return *element;
    return deferred_bind_column_sql(scope_, name);
  }
  // The alias may also be an iterator's element. A whole-value field then gives the element
  // itself, and any other field is read out of the element without consulting the bind table.
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    if (const std::string* element = iterator_element(alias)) {
      return is_whole_value_field(field) ? *element : deferred_filters_detail::field_of_value_sql(scope_, *element, field);
    }
    // The qualification is needed: inside the class the bare name finds this two-argument method
    // and not the function that takes a scope.
    return deferred_filters_detail::row_field_sql(scope_, alias, field);
  }
  std::string graph_sql(const Selector& selector) override {
    using S = engine::ir::ResolvedGraphSelector;
    // Ids, labels and properties are derived from the row's id columns, whereas path selectors
    // only work when an add_* function has put an entry for that path in the map. Selectors with
    // no case of their own are refused by the last one.
    return std::visit(
        types::Overload{
            [&](const S::NodeId& s) { return graph_id_sql(scope_, VarKind::Node, s.var); },
            [&](const S::EdgeId& s) { return graph_id_sql(scope_, VarKind::Edge, s.var); },
            [&](const S::StartNodeId& s) { return endpoint_id_sql(scope_, s.var, "from_node"); },
            [&](const S::EndNodeId& s) { return endpoint_id_sql(scope_, s.var, "to_node"); },
            [&](const S::StartNodeProp& s) {
              // Two lookups are nested here: the inner one finds the node id through the edge row,
              // and the outer one reads the property of that node.
              return sql::node_property_value_sql(endpoint_id_sql(scope_, s.var, "from_node"),
                                                  cached_key_id_sql(scope_.context, s.key));
            },
            [&](const S::EndNodeProp& s) {
              return sql::node_property_value_sql(endpoint_id_sql(scope_, s.var, "to_node"),
                                                  cached_key_id_sql(scope_.context, s.key));
            },
            [&](const S::EdgeType& s) { return rel_type_name_sql(graph_id_sql(scope_, VarKind::Edge, s.var)); },
            [&](const S::Prop& s) { return property_sql(scope_, s.kind, s.var, s.key); },
            [&](const S::HasLabel& s) { return has_label_sql(scope_, s.var, s.label); },
            [&](const S::Labels& s) { return sql::labels_value_sql(graph_id_sql(scope_, VarKind::Node, s.var)); },
            [&](const S::Keys& s) {
              return entity_key_names_sql(s.kind == VarKind::Edge, graph_id_sql(scope_, s.kind, s.var));
            },
            [&](const S::Properties& s) {
              return unwind_entity_properties_sql(s.kind == VarKind::Edge, graph_id_sql(scope_, s.kind, s.var));
            },
            [&](const S::PathLength& s) { return path_column(kPathLengthColumn, s.var); },
            [&](const S::PathNodes& s) { return path_column(kPathNodesColumn, s.var); },
            [&](const S::PathRels& s) { return path_column(kPathRelsColumn, s.var); },
            [](const auto&) -> std::string {
              throw stage3_shape_error("mutating WHERE graph expression is not available before writes");
            },
        },
        selector.node);
  }
  // Gives a key only while the path's values come from its table. add_path_element_columns sets
  // the entry, and add_carried_path_columns removes it again for a path the row carries as a
  // value.
  std::optional<std::string> path_row_key(Slot path) const override {
    const std::string* key = find_column(scope_.columns, fmt::format("{}{}", kPathRowKeyOfColumn, path));
    if (key == nullptr) return std::nullopt;
    return *key;
  }
  // A value of the path with index `path` that the row carries.
  std::string path_column(std::string_view prefix, Slot path) const {
    // A missing entry means that no step prepared this value for the row, so the expression is
    // refused here rather than written with an unknown column.
    const std::string* column = find_column(scope_.columns, fmt::format("{}{}", prefix, path));
    if (column == nullptr) throw stage3_shape_error("mutating WHERE graph expression is not available before writes");
    return *column;
  }
  // Node and relationship references are built from the id column. Any other kind that arrives is
  // taken as a path, with `slot` read as the path index.
  std::string runtime_ref_sql(engine::ir::IRExprKind kind, const Slot& slot) override {
    if (kind == engine::ir::IRExprKind::RuntimeNodeRef) {
      return sql::runtime_node_ref_sql(graph_id_sql(scope_, VarKind::Node, slot));
    }
    if (kind == engine::ir::IRExprKind::RuntimeEdgeRef) {
      return sql::runtime_edge_ref_sql(graph_id_sql(scope_, VarKind::Edge, slot));
    }
    return path_column(kPathValueColumn, slot);
  }
  // A variable may stand for an entity reference (deferred_bind_column_sql):
  // the list holds its object then.
  std::string element_sql(const Expr& item) override {
    // Only a plain variable needs the marked form. Other items go to the base writer unchanged.
    if (item.kind() == engine::ir::IRExprKind::Var) {
      return sql::marked_json_element_sql(sql(item), unwind_entity_json_sql);
    }
    return Stage3ScalarWriter::element_sql(item);
  }

 private:
  const BindsRowScope& scope_;
};

// Writes one side of a predicate. Operands that name a stored value go straight to its lookup, and
// expression operands go through DeferredExprWriter.
std::string operand_sql(const BindsRowScope& scope, const ir::ResolvedPredAccess& operand) {
  return std::visit(
      types::Overload{
          [&](const ir::ResolvedPredAccess::Prop& p) { return property_sql(scope, p.kind, p.var, p.key); },
          [&](const ir::ResolvedPredAccess::RowField& f) { return row_field_sql(scope, f.alias, f.field); },
          [&](const ir::ResolvedPredAccess::Label& l) { return has_label_sql(scope, l.var, l.label); },
          [&](const ir::ResolvedPredAccess::Const& c) {
            // The constant is wrapped as an expression so that it takes the same SQL form as a
            // constant inside a larger expression.
            return deferred_filter_expr_sql(scope, ir::ResolvedIRExpr(ir::ResolvedIRExpr::Const{c.value}));
          },
          [&](const ir::ResolvedPredAccess::BindCol& b) { return deferred_bind_column_sql(scope, b.name); },
          [&](const ir::ResolvedPredAccess::Expr& e) { return deferred_filter_expr_sql(scope, *e.expr); },
      },
      operand.node);
}

std::string predicate_sql(const BindsRowScope& scope, const engine::ir::ResolvedIRPredicate& p) {
  const std::string l = operand_sql(scope, p.lhs);
  // The right side is written on demand, because the null and existence tests have none. An
  // operator that does need it fails with its own message when it is missing.
  const auto right = [&](std::string_view missing) {
    if (!p.rhs) throw stage3_shape_error(missing);
    return operand_sql(scope, *p.rhs);
  };
  // Comparisons leave here, so the switch below only has to deal with the list, string and null
  // operators.
  if (sql::is_comparison(p.op)) return sql::cypher_compare_sql(l, p.op, right("mutating WHERE predicate missing RHS"));
  switch (p.op) {
    case ir::PropOp::In: return sql::cypher_in_list_sql(l, right("mutating WHERE IN predicate missing RHS"));
    case ir::PropOp::StartsWith:
    case ir::PropOp::EndsWith:
    case ir::PropOp::Contains:
      return sql::cypher_string_pred_sql(l, right("mutating WHERE string predicate missing RHS"),
                                         sql::string_predicate(p.op));
    case ir::PropOp::IsNull:
    // An absent property and a null value are tested alike, so NOT EXISTS shares the IS NULL form,
    // and EXISTS shares IS NOT NULL below.
    case ir::PropOp::NotExists: return fmt::format("(({}) IS NULL)", l);
    case ir::PropOp::IsNotNull:
    case ir::PropOp::Exists: return fmt::format("(({}) IS NOT NULL)", l);
    default: break;
  }
  throw internal_error("unknown predicate operator in a deferred filter");
}

// Joins the pieces of a filter: where_tree_sql handles the connectives and calls back for a leaf,
// which is a predicate, an EXISTS pattern or an EXISTS subquery. Like the expression writer it
// holds the scope by reference.
class DeferredWhereWriter {
 public:
  explicit DeferredWhereWriter(const BindsRowScope& scope) : scope_(scope) {}

  std::string where(const ResolvedWhereIR& filter) {
    const auto leaf = [this](const ResolvedWhereIR& node) {
      // AND, OR and NOT belong to where_tree_sql. If one arrives here the tree walk has gone
      // wrong, hence the internal error and not a shape error.
      return std::visit(
          types::Overload{
              [&](const ResolvedWhereIR::Pred& p) { return predicate_sql(scope_, p.value); },
              [&](const ResolvedWhereIR::ExistsPattern& p) { return binds_pattern_predicate_sql(scope_, p.value); },
              [&](const ResolvedWhereIR::ExistsSubquery& s) { return binds_exists_query_sql(scope_, s.value); },
              [](const auto&) -> std::string { throw internal_error("a WHERE connective reached a leaf writer"); },
          },
          node.node);
    };
    return where_tree_sql(filter, leaf, depth_);
  }

 private:

  const BindsRowScope& scope_;
  std::size_t depth_ = 0;
};

// Whether the filter reads a named path, nodes(p) or relationships(p).
bool reads_path_elements(const ResolvedWhereIR& filter, std::size_t depth = 0) {
  // The filter walk and the expression walk below use the same `depth`, so the nesting of an
  // expression is limited together with that of the filter around it. Too deep a filter is
  // reported as an invalid query.
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  // A lambda cannot call itself by name, so it receives itself as `self` for the recursion.
  const auto in_expr = [&depth](const ir::ResolvedIRExpr& e, const auto& self) -> bool {
    engine::ir::DepthGuard inner(depth, ErrorKind::InvalidQuery);
    if (e.kind() == engine::ir::IRExprKind::RuntimePathRef) return true;
    if (const auto* graph = e.get_if<ir::ResolvedIRExpr::Graph>()) {
      using S = engine::ir::ResolvedGraphSelector;
      // The path length is left out on purpose: add_path_length_columns derives it from edge paths
      // and counts, so it does not need the path tables to be filled.
      if (std::holds_alternative<S::PathNodes>(graph->selector.node) ||
          std::holds_alternative<S::PathRels>(graph->selector.node))
        return true;
    }
    bool found = false;
    // Once something is found the short circuit skips the search of the remaining children, though
    // the loop still visits them.
    engine::ir::for_each_child(e, [&](const ir::ResolvedIRExpr& child) { found = found || self(child, self); });
    return found;
  };
  return std::visit(
      types::Overload{
          [&](const ResolvedWhereIR::Pred& p) {
            // The right operand is null for tests such as IS NULL. Only Expr operands hold an
            // expression tree to search.
            for (const auto* operand : {&p.value.lhs, p.value.rhs ? &*p.value.rhs : nullptr}) {
              const auto* expr = operand ? std::get_if<ir::ResolvedPredAccess::Expr>(&operand->node) : nullptr;
              if (expr != nullptr && in_expr(*expr->expr, in_expr)) return true;
            }
            return false;
          },
          [&](const ResolvedWhereIR::And& a) {
            return std::any_of(a.value.begin(), a.value.end(), [&](const auto& c) { return reads_path_elements(*c, depth); });
          },
          [&](const ResolvedWhereIR::Or& o) {
            return std::any_of(o.value.begin(), o.value.end(), [&](const auto& c) { return reads_path_elements(*c, depth); });
          },
          [&](const ResolvedWhereIR::Not& n) { return reads_path_elements(*n.value, depth); },
          [](const auto&) { return false; },
      },
      filter.node);
}

// The filter of one placement, or none when the placement is not applied
// to binds rows.
const ResolvedWhereIR* placement_filter(const DeferredFilter& deferred, const ReadShape& shape) {
  using P = engine::ir::FilterPlacement;
  // An empty name never matches, so unnamed nodes and relationships of the shape cannot attract a
  // filter by accident.
  const auto named = [](const std::vector<std::string>& names, const std::string& name) {
    return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
  };
  // The block WHERE applies in every case. A node or relationship filter applies only if its name
  // is one the read shape holds; a filter on "m" gives null when the shape names just "a" and "b".
  // Other placements give null, which callers take as "skip".
  return std::visit(
      types::Overload{
          [&](const P::GlobalWhere&) -> const ResolvedWhereIR* { return &deferred.filter; },
          [&](const P::PerNodeFilter& p) -> const ResolvedWhereIR* {
            return named(shape.node_names, std::get<0>(p.payload)) ? &deferred.filter : nullptr;
          },
          [&](const P::PerEdgeFilter& p) -> const ResolvedWhereIR* {
            return named(shape.edge_names, std::get<0>(p.payload)) ? &deferred.filter : nullptr;
          },
          [](const auto&) -> const ResolvedWhereIR* { return nullptr; },
      },
      deferred.placement.node);
}

}  // namespace deferred_filters_detail

// Looks a name up in a fixed order: the exact entry, then "name__value", then "name__id". For "n"
// with only "n__id" in the map and "n" among the node names, the result is a node reference built
// from that id.
std::string deferred_bind_column_sql(const BindsRowScope& scope, const std::string& name) {
  using deferred_filters_detail::find_column;
  if (const std::string* column = find_column(scope.columns, name)) return *column;
  // A name that already contains "__" is taken as a full column name, so no suffix is tried on it:
  // a missing "n__id" must not turn into a search for "n__id__value".
  if (name.find("__") != std::string::npos) throw stage3_shape_error(deferred_filters_detail::kNotCarried);
  if (const std::string* column = find_column(scope.columns, name + "__value")) return *column;
  const auto names = [&name](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // A value the block binds as a node or relationship too (a node unwound
  // from a list that a later pattern names) keeps only its id column: the
  // value is a reference to the entity of that id.
  if (const std::string* column = find_column(scope.columns, name + "__id")) {
    // Relationship names are tested first. An id column whose name is in neither list is returned
    // as it stands.
    if (names(scope.rel_names)) return sql::runtime_edge_ref_sql(*column);
    if (names(scope.node_names)) return sql::runtime_node_ref_sql(*column);
    return *column;
  }
  // The shape knows this name as a node or relationship, so its id column should exist and the
  // failure is internal. An unknown name is a shape error instead.
  if (names(scope.node_names) || names(scope.rel_names)) {
    throw internal_error(fmt::format("bind table is missing deferred write filter id column '{}__id'", name));
  }
  throw stage3_shape_error(deferred_filters_detail::kNotCarried);
}

std::string deferred_graph_id_sql(const BindsRowScope& scope, engine::ir::VarKind kind, engine::ir::Slot slot) {
  return deferred_filters_detail::graph_id_sql(scope, kind, slot);
}

// operand_sql comes back here for constants and expression operands, so predicates and
// free-standing expressions are written by the same rules.
std::string deferred_filter_expr_sql(const BindsRowScope& scope, const engine::ir::ResolvedIRExpr& expr) {
  return deferred_filters_detail::DeferredExprWriter(scope).sql(expr);
}

std::string deferred_where_filter_sql(const BindsRowScope& scope, const engine::ir::ResolvedWhereIR& filter) {
  return deferred_filters_detail::DeferredWhereWriter(scope).where(filter);
}

// Makes a named variable-length relationship readable as a list under its own name, which is the
// first entry deferred_bind_column_sql tries. The edge path "|3|7|" is trimmed to "3|7", then
// becomes "3,7" and finally "[3,7]". An edge path without ids gives "[]".
void add_varlen_list_columns(ColumnSqlMap& columns, const std::vector<engine::ir::VarLenEdgeBinding>& edges) {
  for (const engine::ir::VarLenEdgeBinding& edge : edges) {
    // Without a name no expression can refer to the list, and without an edge path column there is
    // nothing to build it from.
    if (!edge.name) continue;
    const auto epath = columns.find(varlen_epath_column(static_cast<std::int64_t>(edge.index)));
    if (epath == columns.end()) continue;
    const std::string ids =
        fmt::format("'[' || replace(trim(CAST(({}) AS TEXT), '|'), '|', ',') || ']'", epath->second);
    // A NULL edge path must stay NULL, so that a row without the relationship is distinct from one
    // whose list is empty.
    columns.insert_or_assign(*edge.name, fmt::format("(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", epath->second,
                                                     sql::json_value_blob_sql(ids)));
  }
}

// The relationship count of each named path of the shape, under
// "__path_length_{index}": one per fixed relationship, the hops of each
// variable-length one read from its edge path ("|3|7|").
void add_path_length_columns(ColumnSqlMap& columns, const ReadShape& shape) {
  // Adds up the segments of the path. For nodes a, b, c with a fixed relationship from a to b and
  // a variable-length one from b to c whose edge path is "|3|7|", the parts are a list length of 2
  // and a fixed count of 1, so the length is 3.
  for (const engine::ir::PathBinding& path : shape.paths) {
    std::vector<std::string> parts;
    // Two variable-length relationships may join the same pair of nodes. Remembering the indexes
    // already taken makes the second segment pick the other one instead of counting the first
    // twice.
    std::set<std::uint64_t> used;
    std::int64_t fixed = 0;
    // Written as `i + 1 < size` so that a path with no nodes does not wrap around, as `size - 1`
    // would.
    for (std::size_t i = 0; i + 1 < path.node_slots.size(); ++i) {
      const auto varlen = std::find_if(shape.varlen_edges.begin(), shape.varlen_edges.end(), [&](const auto& edge) {
        return edge.left == path.node_slots[i] && edge.right == path.node_slots[i + 1] && !used.contains(edge.index);
      });
      const auto epath = varlen == shape.varlen_edges.end()
                             ? columns.end()
                             : columns.find(varlen_epath_column(static_cast<std::int64_t>(varlen->index)));
      // A segment counts as one relationship when no unused variable-length edge fits it, or when
      // the fitting edge has no edge path in the map.
      if (epath == columns.end()) {
        ++fixed;
        continue;
      }
      used.insert(varlen->index);
      parts.push_back(fmt::format("json_array_length('[' || replace(trim(CAST(({}) AS TEXT), '|'), '|', ',') || ']')",
                                  epath->second));
    }
    // The fixed count is added even when it is 0, so the sum is never empty: a path of a single
    // node gives "(0)".
    parts.push_back(std::to_string(fixed));
    columns.insert_or_assign(fmt::format("{}{}", deferred_filters_detail::kPathLengthColumn, path.var),
                             "(" + fmt::format("{}", fmt::join(parts, " + ")) + ")");
  }
}

// Each named path without variable-length segments whose elements the rows
// hold by id (an OPTIONAL MATCH group's own path while it matches): the
// path, nodes(p) and relationships(p) built from those ids.
void add_fixed_path_columns(ColumnSqlMap& columns, const ReadShape& shape) {
  using namespace deferred_filters_detail;
  // Null covers a slot out of range, an unnamed element and a missing id column alike. The caller
  // only needs to know that the id cannot be had.
  const auto id_of = [&columns](const std::vector<std::string>& names, Slot slot) -> const std::string* {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return nullptr;
    const std::string& name = names[static_cast<std::size_t>(slot)];
    return name.empty() ? nullptr : find_column(columns, name + "__id");
  };
  for (const engine::ir::PathBinding& path : shape.paths) {
    // A path of n nodes needs n - 1 relationship slots here; three nodes with one relationship
    // slot, for instance, cannot be put together from ids and are skipped.
    if (path.node_slots.empty() || path.edge_slots.size() + 1 != path.node_slots.size()) continue;
    std::vector<std::string> node_ids;
    std::vector<std::string> edge_ids;
    for (const Slot slot : path.node_slots) {
      if (const std::string* id = id_of(shape.node_names, slot)) node_ids.push_back(*id);
    }
    for (const Slot slot : path.edge_slots) {
      if (const std::string* id = id_of(shape.edge_names, slot)) edge_ids.push_back(*id);
    }
    // Missing ids were left out above, so a shorter list reveals them. The path is then added not
    // at all rather than with a gap, and a filter reading it is refused unless another step
    // supplies its columns.
    if (node_ids.size() != path.node_slots.size() || edge_ids.size() != path.edge_slots.size()) continue;
    columns.insert_or_assign(fmt::format("{}{}", kPathValueColumn, path.var),
                             unwind_fixed_path_part_sql(node_ids, edge_ids, PathPart::Whole));
    columns.insert_or_assign(fmt::format("{}{}", kPathNodesColumn, path.var),
                             unwind_fixed_path_part_sql(node_ids, edge_ids, PathPart::Nodes));
    columns.insert_or_assign(fmt::format("{}{}", kPathRelsColumn, path.var),
                             unwind_fixed_path_part_sql(node_ids, edge_ids, PathPart::Relationships));
  }
}

// For use once the path tables hold their rows: the SQL added here reads path `var` at `row_key`,
// which must be valid where the condition is placed. Entries already present under the same keys
// are replaced.
void add_path_element_columns(ColumnSqlMap& columns, const ReadShape& shape, std::string_view row_key) {
  using namespace deferred_filters_detail;
  for (const engine::ir::PathBinding& path : shape.paths) {
    columns.insert_or_assign(fmt::format("{}{}", kPathValueColumn, path.var), unwind_path_value_sql(path.var, row_key));
    columns.insert_or_assign(fmt::format("{}{}", kPathNodesColumn, path.var),
                             unwind_path_elements_sql(path.var, row_key, true));
    columns.insert_or_assign(fmt::format("{}{}", kPathRelsColumn, path.var),
                             unwind_path_elements_sql(path.var, row_key, false));
    columns.insert_or_assign(fmt::format("{}{}", kPathRowKeyOfColumn, path.var), std::string(row_key));
  }
}

// Handles paths the row already holds as a value under "name__value", with the map going from path
// index to name. It must run after the other path functions, because it overwrites what they
// added. A path whose value column is missing keeps its earlier entries.
void add_carried_path_columns(ColumnSqlMap& columns, const std::map<std::uint64_t, std::string>& paths) {
  using namespace deferred_filters_detail;
  for (const auto& [index, name] : paths) {
    const std::string* value = find_column(columns, name + "__value");
    if (value == nullptr) continue;
    // Copied before the map is changed, so the entries below do not depend on a pointer into it.
    const std::string carried = *value;
    // The values now come from the row, so the key into the path's table must go too; otherwise
    // path_row_key would still send readers to that table.
    columns.erase(fmt::format("{}{}", kPathRowKeyOfColumn, index));
    columns.insert_or_assign(fmt::format("{}{}", kPathValueColumn, index), carried);
    // The length is taken from the carried value as well, in place of the sum over the shape's
    // segments, so that all parts describe the same path.
    columns.insert_or_assign(fmt::format("{}{}", kPathLengthColumn, index),
                             path_value_part_sql(carried, PathPart::Length));
    columns.insert_or_assign(fmt::format("{}{}", kPathNodesColumn, index),
                             path_value_part_sql(carried, PathPart::Nodes));
    columns.insert_or_assign(fmt::format("{}{}", kPathRelsColumn, index),
                             path_value_part_sql(carried, PathPart::Relationships));
  }
}

// A group can hold filters in three places: on the group, on its nodes and on its relationships.
// One path read in any of them is enough, and a shape without named paths is answered at once.
bool optional_filters_read_path_elements(const Stage3Analysis& analysis) {
  if (!analysis.read_shape || analysis.read_shape->paths.empty()) return false;
  const auto reads = [](const std::optional<engine::ir::ResolvedWhereIR>& filter) {
    return filter && deferred_filters_detail::reads_path_elements(*filter);
  };
  const auto group_reads = [&reads](const engine::ir::OptionalMatchPlan& group) {
    return reads(group.filter) ||
           std::any_of(group.nodes.begin(), group.nodes.end(), [&](const auto& node) { return reads(node.filter); }) ||
           std::any_of(group.edges.begin(), group.edges.end(), [&](const auto& edge) { return reads(edge.filter); });
  };
  return std::any_of(analysis.optionals.begin(), analysis.optionals.end(), group_reads);
}

// Positions in this list are the numbers SettledConjuncts uses, so the order must not change. Only
// the top AND is opened: AND(a, AND(b, c)) gives two entries, and a filter that is no AND gives
// one. The pointers lead into `filter`, which must outlive them.
std::vector<const engine::ir::ResolvedWhereIR*> where_top_conjuncts(const engine::ir::ResolvedWhereIR& filter) {
  std::vector<const engine::ir::ResolvedWhereIR*> out;
  if (const auto* all = filter.get_if<engine::ir::ResolvedWhereIR::And>()) {
    for (const auto& child : all->value) out.push_back(&*child);
  } else {
    out.push_back(&filter);
  }
  return out;
}

bool filter_reads_path_elements(const engine::ir::ResolvedWhereIR& filter) {
  return deferred_filters_detail::reads_path_elements(filter);
}

bool deferred_filters_read_path_elements(const Stage3Analysis& analysis) {
  if (!analysis.read_shape) return false;
  return std::any_of(analysis.deferred_filters.begin(), analysis.deferred_filters.end(),
                     [&](const DeferredFilter& deferred) {
                       // Filters whose placement is not applied to binds rows are ignored, so they
                       // cannot cause path tables to be asked for.
                       const auto* filter = deferred_filters_detail::placement_filter(deferred, *analysis.read_shape);
                       return filter != nullptr && deferred_filters_detail::reads_path_elements(*filter);
                     });
}

namespace deferred_filters_detail {

// The block WHERE without its settled top conjuncts; none when all are.
std::optional<ResolvedWhereIR> unsettled_where(const ResolvedWhereIR& filter, const SettledConjuncts& settled) {
  // With conjuncts a, b, c, settling {1} leaves AND(a, c), settling {0, 2} leaves b alone without
  // an AND around it, and settling all three leaves none.
  const std::vector<const ResolvedWhereIR*> conjuncts = where_top_conjuncts(filter);
  std::vector<types::Box<ResolvedWhereIR>> rest;
  for (std::size_t i = 0; i < conjuncts.size(); ++i) {
    if (!settled.contains(i)) rest.emplace_back(*conjuncts[i]);
  }
  if (rest.empty()) return std::nullopt;
  if (rest.size() == 1) return std::move(*rest.front());
  return ResolvedWhereIR(ResolvedWhereIR::And{std::move(rest)});
}

// Each distinct filter of the block as a condition tested on the binds row
// "b" whose key is `row_key`, in placement order; the block WHERE without
// its `settled` conjuncts.
std::vector<std::string> filter_conditions(const Stage3Context& context, const Stage3Analysis& analysis,
                                           bool path_tables_filled, std::string_view row_key,
                                           const SettledConjuncts& settled) {
  std::vector<std::string> conditions;
  if (!analysis.read_shape) return conditions;
  const ReadShape& shape = *analysis.read_shape;
  // The order matters. The bind table's columns come first because the functions after them look
  // up edge paths and values there, and the carried paths come last because they replace entries
  // made from the path tables. The scope is built when the map is complete.
  ColumnSqlMap columns = binds_row_columns(analysis.schema);
  add_varlen_list_columns(columns, shape.varlen_edges);
  add_path_length_columns(columns, shape);
  if (path_tables_filled) add_path_element_columns(columns, shape, row_key);
  add_carried_path_columns(columns, analysis.carried_paths);
  const BindsRowScope scope{context,          analysis.scalar_names, shape.node_names, shape.edge_names, columns,
                            &analysis.match_where_values};
  std::set<std::string> done;
  for (const DeferredFilter& deferred : analysis.deferred_filters) {
    const engine::ir::ResolvedWhereIR* filter = placement_filter(deferred, shape);
    if (filter == nullptr) continue;
    std::optional<ResolvedWhereIR> unsettled;
    // Settled positions count the conjuncts of the block WHERE, so they mean nothing for node and
    // relationship filters, which are kept whole.
    if (!settled.empty() && std::holds_alternative<engine::ir::FilterPlacement::GlobalWhere>(deferred.placement.node)) {
      unsettled = unsettled_where(*filter, settled);
      // With every conjunct settled, this placement adds no condition at all.
      if (!unsettled) continue;
      // `filter` now points into `unsettled`, which is declared outside this branch so that it
      // lives until the condition is written.
      filter = &*unsettled;
    }
    // A placement listed twice with the same filter is applied once.
    if (!done.insert(engine::ir::debug_text(deferred.placement) + engine::ir::debug_text(*filter)).second) continue;
    conditions.push_back(sql::row_condition_sql(deferred_where_filter_sql(scope, *filter), row_key));
  }
  return conditions;
}

}  // namespace deferred_filters_detail

std::optional<std::string> first_deferred_filter_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                                     std::string_view row_key, const SettledConjuncts& settled) {
  // The check covers all applied filters, not just the first, because filter_conditions writes
  // every one of them below and is told that the path tables are not filled.
  if (deferred_filters_read_path_elements(analysis)) return std::nullopt;
  std::vector<std::string> conditions =
      deferred_filters_detail::filter_conditions(context, analysis, false, row_key, settled);
  // Empty when the block has no filter for binds rows, or when all of them are settled.
  if (conditions.empty()) return std::nullopt;
  const std::string& first = conditions.front();
  // The condition is offered only if its text names neither the row key, nor the bind table, nor
  // the relationship type names. This is a plain text search, so a match anywhere in the condition
  // rules it out.
  const bool reads_table_or_key = first.find("\"__rn\"") != std::string::npos ||
                                  first.find(sql::requote_ident(analysis.binds_table)) != std::string::npos;
  if (reads_table_or_key || reads_rel_type_names(first)) return std::nullopt;
  return std::move(conditions.front());
}

namespace deferred_filters_detail {

// The leading conjuncts of `filter`, nested ANDs flattened, for as long as
// each has one value on every row.
void add_leading_one_value(const ResolvedWhereIR& filter, std::vector<const ResolvedWhereIR*>& out, bool& open,
                           std::size_t depth = 0) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* all = filter.get_if<ResolvedWhereIR::And>()) {
    for (const auto& conjunct : all->value) {
      // `open` is shared by the whole recursion, so one conjunct that fails the test ends the
      // collection at every level. In AND(a, AND(b, x), c), where only x varies by row, a and b
      // are taken and c is not, though it would qualify alone.
      if (!open) return;
      add_leading_one_value(*conjunct, out, open, depth);
    }
    return;
  }
  open = sql::read::filter_has_one_value(filter);
  if (open) out.push_back(&filter);
}

}  // namespace deferred_filters_detail

// Builds a condition from the first applied filter alone, using its leading conjuncts that do not
// vary by row. An empty string means there is no gate.
std::string first_filter_gate_sql(const Stage3Context& context, const Stage3Analysis& analysis) {
  if (!analysis.read_shape) return {};
  const ReadShape& shape = *analysis.read_shape;
  for (const DeferredFilter& deferred : analysis.deferred_filters) {
    const engine::ir::ResolvedWhereIR* filter = deferred_filters_detail::placement_filter(deferred, shape);
    if (filter == nullptr) continue;
    std::vector<const engine::ir::ResolvedWhereIR*> leading;
    bool open = true;
    deferred_filters_detail::add_leading_one_value(*filter, leading, open);
    // If the first applied filter has no such conjunct the answer is empty at once; later filters
    // are not tried in its place.
    if (leading.empty()) return {};
    // Just the columns from binds_row_columns are offered here, without the list and path entries
    // that filter_conditions adds.
    const ColumnSqlMap columns = binds_row_columns(analysis.schema);
    const BindsRowScope scope{context, analysis.scalar_names, shape.node_names, shape.edge_names, columns,
                              &analysis.match_where_values};
    std::vector<std::string> conjuncts;
    // The parentheses keep a conjunct's own operators together when the conditions are joined.
    for (const auto* conjunct : leading) conjuncts.push_back("(" + deferred_where_filter_sql(scope, *conjunct) + ")");
    return sql::chained_conditions_sql(conjuncts);
  }
  return {};
}

// Writes one DELETE per condition, in placement order, so a later filter only sees the rows the
// earlier ones left.
std::vector<engine::Op> deferred_filter_steps(const Stage3Context& context, const Stage3Analysis& analysis,
                                              bool path_tables_filled, bool first_applied,
                                              const SettledConjuncts& settled) {
  std::vector<engine::Op> steps;
  std::vector<std::string> deletes;
  for (const std::string& condition :
       deferred_filters_detail::filter_conditions(context, analysis, path_tables_filled, "b.\"__rn\"", settled)) {
    // WHERE keeps a row only when its filter is true. COALESCE turns NULL into 0, so rows with a
    // false or an unknown result are both deleted. The alias "b" must match the row key passed
    // above.
    deletes.push_back(fmt::format("DELETE FROM {} AS b WHERE COALESCE({}, 0) = 0;",
                                  sql::requote_ident(analysis.binds_table), condition));
  }
  // The dropped statement is the one for the condition first_deferred_filter_sql returns, so both
  // calls need the same `settled` set; with another set the first condition could be a different
  // one. Dropping it before the next check avoids preparing type names for a statement that will
  // not run.
  if (first_applied && !deletes.empty()) deletes.erase(deletes.begin());
  // The steps for the type names go in once, ahead of all deletes, since a statement that reads
  // the names needs them in place when it runs.
  if (std::any_of(deletes.begin(), deletes.end(), [](const std::string& text) { return reads_rel_type_names(text); })) {
    push_rel_type_names_steps(steps);
  }
  for (std::string& text : deletes) steps.push_back(engine::op::Exec{std::move(text)});
  return steps;
}

}  // namespace zarn::staged
