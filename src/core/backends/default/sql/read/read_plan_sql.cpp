/*
 * Turns a read plan into one SQL statement. It first rejects plans this SQL cannot express, then
 * fills a ReadAnalysis step by step: connected parts, driving filters, how entity values are
 * built, and which values the projection and the filters read. Later steps use the results of
 * earlier ones, so their order matters. A special strategy may then write the whole statement;
 * otherwise the general read supplies the main SELECT, which is used directly, wrapped as __proj,
 * or paged over ids in __limited.
 */
#include "core/backends/default/sql/read/read_plan_sql.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/outer_scalar_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/free_ends.h"
#include "core/backends/default/sql/read/general_read.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/read/varlen_strategies.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace read_plan_detail {

using engine::ir::AggArg;
using engine::ir::AggPhase;
using engine::ir::IRExpr;
using engine::ir::ReadPlan;
using engine::ir::ReturnItem;
using engine::ir::VarKind;

// A variable's slot is its place in the name list. An empty name is refused first, since it would
// otherwise match the first unnamed entry.
std::optional<Slot> name_position(const std::vector<std::string>& names, const std::string& name) {
  if (name.empty()) return std::nullopt;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<Slot>(found - names.begin());
}

// Adds what projected expressions read to a ValueNeeds. Expressions name variables by text, so
// names are resolved to slots through the match. It keeps references to both the match and the
// needs, which must outlive it.
class ValueNeedsCollector {
 public:
  ValueNeedsCollector(const engine::ir::LoweredMatch& match, ValueNeeds& needs) : match_(match), needs_(needs) {}

  void path(Slot p) {
    for (const auto& binding : match_.paths) {
      if (static_cast<Slot>(binding.var) != p) continue;
      path_nodes(binding);
      path_edges(binding);
    }
  }
  void path_nodes(const engine::ir::PathBinding& binding) {
    needs_.node_values.insert(binding.node_slots.begin(), binding.node_slots.end());
  }
  void path_edges(const engine::ir::PathBinding& binding) {
    needs_.edge_values.insert(binding.edge_slots.begin(), binding.edge_slots.end());
  }
  // Points into the match's path list; null when no path has this slot.
  const engine::ir::PathBinding* binding_of(Slot p) const {
    for (const auto& binding : match_.paths)
      if (static_cast<Slot>(binding.var) == p) return &binding;
    return nullptr;
  }

  // Walks the expression tree under a depth guard, so a deeply nested query ends in an
  // InvalidQuery error instead of exhausting the stack. Graph selectors are leaves here, and the
  // walk does not enter a pattern count, whose inner variables are not read from this SELECT.
  void expr(const IRExpr& e) {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    using GS = engine::ir::GraphSelector;
    // A bare variable matters when it names a path, because the path's value is built from its
    // nodes and relationships.
    if (const auto* var = e.get_if<IRExpr::Var>()) {
      named_path(var->var);
    } else if (const auto* graph = e.get_if<IRExpr::Graph>()) {
      const auto& s = graph->selector.node;
      if (const auto* type = std::get_if<GS::EdgeType>(&s)) {
        if (auto k = name_position(match_.edge_names, type->var)) needs_.edge_types.insert(*k);
      } else if (const auto* labels = std::get_if<GS::Labels>(&s)) {
        // Labels have no set of their own and are recorded as a need for the whole node, while
        // type(r) has the narrower edge_types.
        if (auto v = name_position(match_.node_names, labels->var)) needs_.node_values.insert(*v);
      } else if (const auto* keys = std::get_if<GS::Keys>(&s)) {
        entity(keys->kind, keys->var);
      } else if (const auto* props = std::get_if<GS::Properties>(&s)) {
        entity(props->kind, props->var);
      } else if (const auto* pairs = std::get_if<GS::KeyValueStrings>(&s)) {
        entity(pairs->kind, pairs->var);
      } else if (const auto* nodes = std::get_if<GS::PathNodes>(&s)) {
        named_path(nodes->var);
      } else if (const auto* rels = std::get_if<GS::PathRels>(&s)) {
        named_path(rels->var);
      }
    } else if (!e.get_if<IRExpr::PatternCount>() && !e.get_if<IRExpr::Rand>()) {
      engine::ir::for_each_child(e, [this](const IRExpr& child) { expr(child); });
    }
  }

 private:
  void named_path(const std::string& name) {
    const auto found = match_.path_map.find(name);
    if (found != match_.path_map.end()) path(found->second);
  }
  void entity(VarKind kind, const std::string& name) {
    if (kind == VarKind::Edge) {
      if (auto k = name_position(match_.edge_names, name)) needs_.edge_values.insert(*k);
    } else if (auto v = name_position(match_.node_names, name)) {
      needs_.node_values.insert(*v);
    }
  }

  const engine::ir::LoweredMatch& match_;
  ValueNeeds& needs_;
  std::size_t depth_ = 0;
};

// Whole entities and paths returned as plain items need property tables just in Joined mode; the
// other modes build them elsewhere. Type names, scalar expressions and aggregate arguments are
// collected in every mode.
ValueNeeds value_needs_of(const ReadPlan& plan, EntityMode mode) {
  ValueNeeds needs;
  ValueNeedsCollector collect(plan.match, needs);
  const bool joined = mode == EntityMode::Joined;
  for (const ReturnItem& item : plan.projection.items) {
    std::visit(
        [&](const auto& it) {
          using T = std::remove_cvref_t<decltype(it)>;
          if constexpr (std::is_same_v<T, ReturnItem::Node>) {
            if (joined) needs.node_values.insert(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Edge>) {
            if (joined) needs.edge_values.insert(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::EdgeType>) {
            needs.edge_types.insert(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Path> || std::is_same_v<T, ReturnItem::PathNodes> ||
                               std::is_same_v<T, ReturnItem::PathRels>) {
            if (joined) collect.path(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
            collect.expr(it.expr);
          } else if constexpr (std::is_same_v<T, ReturnItem::Agg>) {
            const auto& arg = it.item.arg.node;
            if (const auto* path = std::get_if<AggArg::Path>(&arg)) {
              collect.path(path->var);
            } else if (const auto* nodes = std::get_if<AggArg::PathNodes>(&arg)) {
              // nodes(p) and relationships(p) under an aggregate ask for one half of the path, so
              // the other half gets no property table.
              if (const auto* binding = collect.binding_of(nodes->var)) collect.path_nodes(*binding);
            } else if (const auto* rels = std::get_if<AggArg::PathRels>(&arg)) {
              if (const auto* binding = collect.binding_of(rels->var)) collect.path_edges(*binding);
            } else if (const auto* type = std::get_if<AggArg::EdgeType>(&arg)) {
              needs.edge_types.insert(type->var);
            } else if (const auto* e = std::get_if<AggArg::Expr>(&arg)) {
              collect.expr(e->expr);
            }
          }
        },
        item.node);
  }
  return needs;
}

// Finds the root and then points the walked slots straight at it. With 3 -> 2 -> 1 -> 1 the root
// is 1 and 3 is changed to point at 1. The slot must already be in the map, since at() throws for
// a missing one.
Slot component_root(std::map<Slot, Slot>& parents, Slot v) {
  Slot root = v;
  while (parents.at(root) != root) root = parents.at(root);
  while (parents.at(v) != root) {
    const Slot next = parents.at(v);
    parents[v] = root;
    v = next;
  }
  return root;
}

// Parts of the node graph joined by the fixed relationships.
std::map<Slot, Slot> connected_parts(const engine::ir::LoweredMatch& match) {
  // Nodes 0 to 3 with relationships 0-1 and 2-3 give {0:0, 1:0, 2:2, 3:2}. Variable-length
  // relationships do not join parts.
  std::map<Slot, Slot> parents;
  for (const auto& node : match.nodes) parents[node.slot] = node.slot;
  const auto join = [&parents](Slot left, Slot right) {
    // An end that is not listed among the match's nodes still gets an entry, which component_root
    // requires.
    parents.try_emplace(left, left);
    parents.try_emplace(right, right);
    const Slot a = component_root(parents, left);
    const Slot b = component_root(parents, right);
    // The smaller slot becomes the root, so the result does not depend on the order of the
    // relationships.
    if (a != b) parents[std::max(a, b)] = std::min(a, b);
  };
  for (const auto& edge : match.edges) join(edge.left, edge.right);
  // After this pass each entry holds its root itself, and later code can read part_of without
  // walking. Only values change, so the iteration stays valid.
  for (auto& [v, parent] : parents) parent = component_root(parents, v);
  return parents;
}

// A LIMIT pushed into one node's candidates: only for a single-node read
// returning that node alone, unordered and ungrouped. DISTINCT and SKIP rule
// it out, since both drop rows after the limit would already have cut them.
NodeLimitHint node_limit_hint(const ReadPlan& plan) {
  const auto& projection = plan.projection;
  const auto limit = literal_limit(projection);
  // A relationship can multiply or drop rows, and the MATCH filter can drop them, so a limit
  // applied to the candidates first could leave too few rows.
  if (!limit || projection.skip || projection.distinct || projection.aggregating || !projection.order_by.empty() ||
      !plan.match.edges.empty() || !plan.match.varlen_edges.empty() || plan.match.filter) {
    return {};
  }
  std::optional<Slot> var;
  for (const ReturnItem& item : projection.items) {
    std::optional<Slot> item_var;
    if (const auto* node = std::get_if<ReturnItem::Node>(&item.node)) item_var = node->var;
    if (const auto* prop = std::get_if<ReturnItem::NodeProperty>(&item.node)) item_var = prop->var;
    if (const auto* id = std::get_if<ReturnItem::NodeId>(&item.node)) item_var = id->var;
    // An item of another kind, or one that reads a second node, gives up the hint.
    if (!item_var || (var && *var != *item_var)) return {};
    var = item_var;
  }
  return NodeLimitHint{true, var.value_or(0), *limit};
}

using engine::ir::PropOp;
using engine::ir::ResolvedIRExpr;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;

// Children of And and Or; none for the other filter kinds.
const std::vector<types::Box<ResolvedWhereIR>>* filter_children(const ResolvedWhereIR& filter) {
  if (const auto* all = filter.get_if<ResolvedWhereIR::And>()) return &all->value;
  if (const auto* any = filter.get_if<ResolvedWhereIR::Or>()) return &any->value;
  return nullptr;
}

// Calls on_pred for every predicate, on_other for every existence test.
template <class OnPred, class OnOther>
void visit_filter_leaves(const ResolvedWhereIR& filter, OnPred&& on_pred, OnOther&& on_other, std::size_t depth = 0) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) {
    on_pred(pred->value);
  } else if (const auto* negated = filter.get_if<ResolvedWhereIR::Not>()) {
    // A NOT is looked through, so predicates below it are visited like the others.
    visit_filter_leaves(*negated->value, on_pred, on_other, depth);
  } else if (const auto* children = filter_children(filter)) {
    for (const auto& child : *children) visit_filter_leaves(*child, on_pred, on_other, depth);
  } else {
    on_other(filter);
  }
}

// Calls f for every expression inside the predicate's operands, nested ones included.
template <class F>
void visit_pred_exprs(const engine::ir::ResolvedIRPredicate& pred, F&& f) {
  // The lambda receives itself as an argument because it cannot name itself; depth counts the
  // nesting of one operand and starts at 0 for each.
  const auto walk = [&](const ResolvedIRExpr& e, std::size_t depth, const auto& self) -> void {
    engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
    f(e);
    engine::ir::for_each_child(e, [&](const ResolvedIRExpr& child) { self(child, depth, self); });
  };
  for (const auto* operand : {&pred.lhs, pred.rhs ? &*pred.rhs : nullptr}) {
    if (operand == nullptr) continue;
    if (const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&operand->node)) walk(*expr->expr, 0, walk);
  }
}

// Why a filter cannot be written by the read SQL: EXISTS with a full query
// and list comprehensions run in the staged pipeline.
std::optional<std::string> filter_unsupported_reason(const ResolvedWhereIR& filter) {
  // Each hit overwrites the reason, so with several the last one visited is reported. Other
  // existence tests leave it unset.
  std::optional<std::string> reason;
  visit_filter_leaves(
      filter,
      [&](const engine::ir::ResolvedIRPredicate& pred) {
        visit_pred_exprs(pred, [&](const ResolvedIRExpr& e) {
          if (e.get_if<ResolvedIRExpr::ListComprehension>() != nullptr)
            reason = "list comprehensions in MATCH filters are not supported by the read SQL";
        });
      },
      [&](const ResolvedWhereIR& test) {
        if (test.get_if<ResolvedWhereIR::ExistsSubquery>() != nullptr)
          reason = "EXISTS subqueries are not supported by the read SQL";
      });
  return reason;
}

// The relationships whose type name a filter reads (type(r) needs the
// relationship's type row).
void collect_filter_edge_type_vars(const ResolvedWhereIR& filter, const std::set<Slot>& edges, std::set<Slot>& out) {
  visit_filter_leaves(
      filter,
      [&](const engine::ir::ResolvedIRPredicate& pred) {
        visit_pred_exprs(pred, [&](const ResolvedIRExpr& e) {
          const auto* graph = e.get_if<ResolvedIRExpr::Graph>();
          const auto* type = graph ? std::get_if<engine::ir::ResolvedGraphSelector::EdgeType>(&graph->selector.node)
                                   : nullptr;
          // The slot must belong to the given set, so a type read of a relationship outside it
          // adds no need.
          if (type != nullptr && edges.contains(type->var)) out.insert(type->var);
        });
      },
      [](const ResolvedWhereIR&) {});
}

// Selectivity of a filter by its operators (lower is more selective): the
// worst branch of its normal form, each branch ranked by its best predicate.
std::uint8_t filter_rank(const ResolvedWhereIR& filter) {
  // For (a = 1 AND b > 2) OR c STARTS WITH 'x' the branches rank 0 and 3, and the filter ranks 3:
  // a union is as costly as its widest branch, while a conjunction can start from its best
  // predicate.
  const auto pred_rank = [](PropOp op) -> std::uint8_t {
    switch (op) {
      case PropOp::Eq: return 0;
      case PropOp::In: return 1;
      case PropOp::Lt: case PropOp::Lte: case PropOp::Gt: case PropOp::Gte: return 2;
      case PropOp::StartsWith: return 3;
      default: return 4;
    }
  };
  const auto dnf = engine::ir::to_dnf(filter);
  // A filter without branches sorts behind the ranked ones.
  if (dnf.empty()) return 255;
  std::uint8_t worst = 0;
  for (const auto& branch : dnf) {
    std::uint8_t best = 255;
    for (const auto& pred : branch) best = std::min(best, pred_rank(pred.op));
    worst = std::max(worst, best);
  }
  return worst;
}

// Tests the filter as written, also below NOT, not its normal form.
bool where_has_or(const ResolvedWhereIR& filter) {
  if (filter.get_if<ResolvedWhereIR::Or>() != nullptr) return true;
  if (const auto* negated = filter.get_if<ResolvedWhereIR::Not>()) return where_has_or(*negated->value);
  if (const auto* children = filter_children(filter)) {
    for (const auto& child : *children)
      if (where_has_or(*child)) return true;
  }
  return false;
}

// Sorts by rank and then by slot, so equal ranks give the same choice for the same plan; has_or
// takes no part in the order.
struct FilterRecord {
  Slot var;
  std::uint8_t rank;
  bool has_or;
  bool operator<(const FilterRecord& other) const { return std::tie(rank, var) < std::tie(other.rank, other.var); }
};

// Per connected part, the one filter that becomes a candidate table: the
// most selective node filter, else a relationship filter (one without OR
// when a labelled node could anchor the part instead).
void choose_driving_filters(const ReadPlan& plan, ReadAnalysis& analysis) {
  // Candidates of one connected part, keyed by the part's root. part_of must be filled before this
  // runs.
  struct Part {
    std::vector<Slot> labelled;
    std::vector<FilterRecord> nodes, edges;
  };
  std::map<Slot, Part> parts;
  for (const auto& node : plan.match.nodes) {
    Part& part = parts[analysis.part_of.at(node.slot)];
    if (!node.labels.empty()) part.labelled.push_back(node.slot);
    if (node_filter_cte_eligible(node))
      part.nodes.push_back({node.slot, filter_rank(*node.filter), where_has_or(*node.filter)});
  }
  for (const auto& edge : plan.match.edges) {
    // The left end stands for both, since connected_parts has put the two ends of a fixed
    // relationship into one part.
    if (edge_filter_cte_eligible(edge))
      parts[analysis.part_of.at(edge.left)].edges.push_back({edge.slot, filter_rank(*edge.filter), where_has_or(*edge.filter)});
  }
  for (auto& [root, part] : parts) {
    std::sort(part.nodes.begin(), part.nodes.end());
    std::sort(part.edges.begin(), part.edges.end());
    std::sort(part.labelled.begin(), part.labelled.end());
    // A node filter wins over a relationship filter whatever their ranks, and its node also
    // becomes the part's anchor.
    if (!part.nodes.empty()) {
      analysis.filter_nodes.insert(part.nodes.front().var);
      analysis.anchor_nodes.insert(part.nodes.front().var);
    } else if (!part.edges.empty() && part.labelled.empty()) {
      // With no labelled node to start from, the best relationship filter drives, even one with an
      // OR.
      analysis.filter_edges.insert(part.edges.front().var);
    } else if (!part.edges.empty()) {
      // The list is sorted, so this is the best-ranked filter without an OR. If there is none, the
      // labelled node with the lowest slot anchors the part and the relationship filters are left
      // for the WHERE clause.
      const auto plain = std::find_if(part.edges.begin(), part.edges.end(), [](const auto& r) { return !r.has_or; });
      if (plain != part.edges.end()) {
        analysis.filter_edges.insert(plain->var);
      } else {
        analysis.anchor_nodes.insert(part.labelled.front());
      }
    }
  }
  // Filters that did not become a table are tested in the main SELECT. The flag changes how
  // entities are built and rules out the LIMIT hint, so it has to be final before either is
  // decided.
  for (const auto& node : plan.match.nodes)
    if (node.filter && !analysis.filter_nodes.contains(node.slot)) analysis.has_deferred = true;
  for (const auto& edge : plan.match.edges)
    if (edge.filter && !analysis.filter_edges.contains(edge.slot)) analysis.has_deferred = true;
}

// The relationships whose type the WHERE clause reads.
void add_filter_type_needs(const ReadPlan& plan, ReadAnalysis& analysis) {
  // Filters that became tables are skipped: they are tested inside n<v>f or e<v>f and do not need
  // the type join of the main SELECT.
  std::set<Slot> edges;
  for (const auto& edge : plan.match.edges) edges.insert(edge.slot);
  if (plan.match.filter) collect_filter_edge_type_vars(*plan.match.filter, edges, analysis.needs.edge_types);
  for (const auto& node : plan.match.nodes)
    if (node.filter && !analysis.filter_nodes.contains(node.slot))
      collect_filter_edge_type_vars(*node.filter, edges, analysis.needs.edge_types);
  for (const auto& edge : plan.match.edges)
    if (edge.filter && !analysis.filter_edges.contains(edge.slot))
      collect_filter_edge_type_vars(*edge.filter, edges, analysis.needs.edge_types);
}

// Whether the hop filter is one conjunction of predicates the local
// filters write on each relationship.
bool hop_filter_is_local(const ResolvedWhereIR& filter) {
  // The size is counted with a cap of 1 before the normal form is built, so a large filter is
  // turned down without being expanded; a count of exactly 1 also makes front() below valid.
  if (filter_has_complex_leaf(filter) || engine::ir::dnf_size_capped(filter, 1) != 1) return false;
  const auto branches = engine::ir::to_dnf(filter);
  return std::all_of(branches.front().begin(), branches.front().end(), [](const auto& pred) {
    // A right operand that is a property is refused, since the filter has to be decided on each
    // hop by itself.
    const bool rhs_prop = pred.rhs && std::holds_alternative<engine::ir::ResolvedPredAccess::Prop>(pred.rhs->node);
    return !rhs_prop && local_filter_accepts(pred, false);
  });
}

// Whether a projected value may itself be a node, relationship or path
// reference (coalesce() or CASE choosing one): such a value must become the
// entity before it is returned, which the staged pipeline does.
bool may_return_reference(const IRExpr& e, std::size_t depth = 0) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (e.get_if<IRExpr::RuntimeNodeRef>() || e.get_if<IRExpr::RuntimeEdgeRef>() || e.get_if<IRExpr::RuntimePathRef>())
    return true;
  if (const auto* if_null = e.get_if<IRExpr::IfNull>())
    return may_return_reference(*if_null->first, depth) || may_return_reference(*if_null->second, depth);
  if (const auto* choice = e.get_if<IRExpr::Case>()) {
    // The arms' results and the ELSE value are searched, not the conditions: CASE WHEN x THEN n
    // ELSE null END may return a node, while a node read in a condition does not leave the
    // expression.
    for (const auto& arm : choice->arms)
      if (may_return_reference(*arm.second, depth)) return true;
    return may_return_reference(*choice->else_, depth);
  }
  return false;
}

std::string tail_of(const engine::ir::Projection& projection) {
  std::string tail;
  read_order_by_sql(tail, projection);
  read_paging_sql(tail, projection);
  // A tail that starts with LIMIT needs a newline, or it would run into the table name before it.
  // One that starts with ORDER BY already has it.
  if (!tail.empty() && !tail.starts_with('\n')) tail.insert(0, "\n");
  return tail;
}

// Trailing blanks are cut so that the comma follows the last table directly. With no tables before
// it, __proj opens the WITH list itself.
std::string proj_head(const MainRead& main) {
  std::string head = main.ctes;
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
  return head.empty() ? "WITH __proj AS (\n" : head + ",\n__proj AS (\n";
}

// The value of each visible column over __proj (or __limited) and its
// quoted name.
std::vector<std::pair<std::string, std::string>> column_values(const engine::ir::Projection& projection,
                                                               bool limited) {
  // Hidden columns are left out here, so they can serve sorting and later calculation without
  // reaching the result.
  std::vector<std::pair<std::string, std::string>> columns;
  for (const ReturnItem& item : projection.items) {
    const std::string& alias = engine::ir::projection_alias(item);
    if (is_hidden_alias(alias)) continue;
    const std::string q = quote_ident(alias);
    const std::string col = limited ? "__limited." + q : q;
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar != nullptr && scalar->phase == AggPhase::PostAgg) {
      // A PostAgg value is calculated in this outer SELECT from the grouped columns; the other
      // columns are passed through by name.
      columns.emplace_back(outer_scalar_expr_sql(scalar->expr), q);
    } else if (limited && std::holds_alternative<ReturnItem::Node>(item.node)) {
      // In the limited form the column holds an id, which becomes the entity's payload at this
      // point.
      columns.emplace_back(entity_payload_blob_sql(false, col), q);
    } else if (limited && std::holds_alternative<ReturnItem::Edge>(item.node)) {
      columns.emplace_back(entity_payload_blob_sql(true, col), q);
    } else {
      columns.emplace_back(col, q);
    }
  }
  return columns;
}

std::string column_list(const engine::ir::Projection& projection, bool limited) {
  std::string list;
  for (const auto& [value, name] : column_values(projection, limited)) {
    if (!list.empty()) list += ", ";
    list += value == name ? name : value + " AS " + name;
  }
  // A SELECT needs at least one column, so a projection without visible ones returns a constant
  // and keeps its row count.
  return list.empty() ? "1 AS _" : list;
}

}  // namespace read_plan_detail

using namespace read_plan_detail;

std::string emit_read(const MainRead& main, const engine::ir::Projection& projection) {
  std::string keyword;
  std::string grouping;
  if (projection.distinct) {
    std::vector<std::string> values;
    // The equality is taken over the visible columns, so a hidden sort column cannot keep two
    // equal rows apart.
    for (auto& column : column_values(projection, false)) values.push_back(std::move(column.first));
    // A grouping by the columns' equality keys, so that equal lists are one
    // row; over aggregates SQL's DISTINCT.
    if (projection.aggregating || values.empty()) keyword = "DISTINCT ";
    else grouping = distinct_group_by_sql(values);
  }
  // The grouping stands before the tail, as GROUP BY must precede ORDER BY and LIMIT, and paging
  // counts the rows left after duplicates are gone.
  return fmt::format("{}{}\n)\nSELECT {}{}\nFROM __proj{}{}", proj_head(main), main.select, keyword,
                     column_list(projection, false), grouping, tail_of(projection));
}

// Ordering and paging run inside __limited over ids, and payloads are built outside it: of 100000
// matches with LIMIT 10, ten rows get their entities built. DISTINCT * therefore compares ids
// instead of whole entities.
std::string emit_read_limited(const MainRead& main, const engine::ir::Projection& projection) {
  return fmt::format("{}{}\n),\n__limited AS (\n  {} FROM __proj{})\nSELECT {}\nFROM __limited", proj_head(main),
                     main.select, projection.distinct ? "SELECT DISTINCT *" : "SELECT *", tail_of(projection),
                     column_list(projection, true));
}

// Returns the first reason found, or nothing when the plan can be written here. Ask it before
// emit_read_plan, which treats a reason as a failed expectation.
std::optional<std::string> read_plan_unsupported_reason(const ReadPlan& plan) {
  for (const auto& segment : plan.match.varlen_edges) {
    if (segment.name && plan.match.varlen_edges.size() > 1)
      return "a named variable-length relationship next to another one is not supported by the read SQL";
    if (segment.filter && !hop_filter_is_local(*segment.filter))
      return "a variable-length relationship filter that does not run per hop is not supported by the read SQL";
  }
  if (!plan.match.filter_vars.empty()) return "a MATCH filter reading variables of an earlier clause needs the staged pipeline";
  // Pointers into the plan, so the MATCH filter and those of nodes and relationships go through
  // one check without being copied.
  std::vector<const ResolvedWhereIR*> filters;
  if (plan.match.filter) filters.push_back(&*plan.match.filter);
  for (const auto& node : plan.match.nodes)
    if (node.filter) filters.push_back(&*node.filter);
  for (const auto& edge : plan.match.edges)
    if (edge.filter) filters.push_back(&*edge.filter);
  for (const ResolvedWhereIR* filter : filters)
    if (auto reason = filter_unsupported_reason(*filter)) return reason;
  if (!std::holds_alternative<engine::ir::ProjectionFilter::None>(plan.projection.filter.node))
    return "a filter after the projection is not supported by the read SQL";
  std::set<std::string> names;
  for (const ReturnItem& item : plan.projection.items) {
    // The read SQL hands columns on by name: two items both named "expr"
    // would read as the first.
    const std::string& alias = engine::ir::projection_alias(item);
    // Hidden names are exempt from the duplicate test because they do not become output columns.
    if (!is_hidden_alias(alias) && !names.insert(alias).second)
      return "two output columns of one name need the staged pipeline";
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar != nullptr && may_return_reference(scalar->expr))
      return "a projected value that may be a node, relationship or path needs the staged pipeline";
    // Such a value is calculated over __proj, where the tables of the match are out of reach.
    if (scalar != nullptr && scalar->phase == AggPhase::PostAgg && engine::ir::reads_graph(scalar->expr))
      return "a value over grouped rows that reads the graph needs the staged pipeline";
  }
  return std::nullopt;
}

std::string emit_read_plan(const ReadCatalog& catalog, const ReadPlan& plan) {
  if (const auto reason = read_plan_unsupported_reason(plan)) fail_expectation("emit_read_plan: " + *reason);
  const auto& projection = plan.projection;
  ReadAnalysis analysis;
  analysis.part_of = connected_parts(plan.match);
  analysis.limited = limited_entity_shape(projection);
  analysis.wrapper = needs_proj_wrapper(projection);
  // Needs part_of, and sets has_deferred for the choices below.
  choose_driving_filters(plan, analysis);
  analysis.free_ends = free_relationship_ends(plan);
  // The limited form takes precedence. Otherwise a literal LIMIT or a deferred filter selects
  // correlated subqueries, so property tables are not built for rows that are cut or filtered out
  // later.
  if (analysis.limited) {
    analysis.entity_mode = EntityMode::IdsOnly;
  } else if (inline_entity_values(projection) || analysis.has_deferred) {
    analysis.entity_mode = EntityMode::Correlated;
  }
  analysis.needs = value_needs_of(plan, analysis.entity_mode);
  // Adds to the needs and so has to follow the assignment above, which replaces them.
  add_filter_type_needs(plan, analysis);
  // In the two wrapped forms DISTINCT is written by the outer SELECT or by __limited, so the main
  // SELECT must not carry it too.
  analysis.distinct_keyword = projection.distinct && !analysis.limited && !analysis.wrapper;
  // With a deferred filter the candidates would be cut before the filter is tested: LIMIT 5 could
  // take five nodes that all fail it and return nothing.
  if (!analysis.has_deferred) analysis.limit_hint = node_limit_hint(plan);

  // A strategy that applies returns the finished statement, so nothing is added to it here.
  if (auto sql = emit_read_strategy(catalog, plan, analysis)) return std::move(*sql);
  MainRead main = emit_general_read(catalog, plan, analysis);
  // Tested before the wrapper, since an ordered limited read satisfies both conditions and
  // __limited already contains the __proj step.
  if (analysis.limited) return emit_read_limited(main, projection);
  if (analysis.wrapper) return emit_read(main, projection);
  std::string out = main.text();
  // ORDER BY needs no handling on this path: sort keys make needs_proj_wrapper true, so an ordered
  // read has returned above.
  read_paging_sql(out, projection);
  return out;
}

}  // namespace zarn::sql::read
