/*
 * Builds the join text that walks relationships hop by hop, and decides whether a projection can
 * be answered from the nodes and paths a strategy has joined. In a chain, each hop is tied to the
 * column the previous hop reached, starting from a column the caller names. The projection test
 * looks at each item by its kind and hands expressions to a recursive check, which turns names
 * into slots and asks the caller's callbacks about them. Lookups that fail and item kinds that are
 * not listed lead to a refusal, so a strategy declines instead of emitting SQL for something it
 * did not join.
 */
#include "core/backends/default/sql/read/varlen_strategy_support.h"

#include <fmt/format.h>

#include "core/backends/default/sql/edge_endpoint.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/match_ctes.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::sql::read {

namespace varlen_strategy_detail {

using engine::ir::AggArg;
using engine::ir::AggKind;
using engine::ir::AggPhase;
using engine::ir::IRExpr;
using engine::ir::ReturnItem;
using engine::ir::Slot;
using GS = engine::ir::GraphSelector;

class ReadsOnlyCheck {
 public:
  // Both arguments are kept as references, so they must outlive the check. projection_reads_only
  // creates it as a local for one call.
  ReadsOnlyCheck(const engine::ir::LoweredMatch& match, const JoinedVariables& joined)
      : match_(match), joined_(joined) {}

  // Expressions refer to variables by name, while the callbacks expect slots. A name absent from
  // the map is refused, not treated as an error.
  bool node_name(const std::string& name) const {
    const auto found = match_.node_slot_map.find(name);
    return found != match_.node_slot_map.end() && joined_.node(found->second);
  }
  bool path_name(const std::string& name) const {
    const auto found = match_.path_map.find(name);
    return found != match_.path_map.end() && joined_.path(found->second);
  }

  bool expr(const IRExpr& e, std::size_t depth = 0) const {
    engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
    switch (e.kind()) {
      // These kinds are refused before the child walk. Otherwise they would be judged by their
      // children alone, and one without children would pass.
      case engine::ir::IRExprKind::RowField:
      case engine::ir::IRExprKind::RuntimeNodeRef:
      case engine::ir::IRExprKind::RuntimeEdgeRef:
      case engine::ir::IRExprKind::RuntimePathRef:
      case engine::ir::IRExprKind::RuntimeNan:
      case engine::ir::IRExprKind::ListComprehension:
      case engine::ir::IRExprKind::PatternCount:
        return false;
      default:
        break;
    }
    if (const auto* var = e.get_if<IRExpr::Var>()) return node_name(var->var) || path_name(var->var);
    if (const auto* graph = e.get_if<IRExpr::Graph>()) return selector(graph->selector);
    // An expression without children that is neither a variable nor a graph selector, such as a
    // literal, passes because it reads no variable. After the first failing child the remaining
    // ones are no longer descended into.
    bool ok = true;
    engine::ir::for_each_child(e, [&](const IRExpr& child) { ok = ok && expr(child, depth); });
    return ok;
  }

 private:
  bool selector(const GS& s) const {
    return std::visit(
        [&](const auto& sel) -> bool {
          using T = std::remove_cvref_t<decltype(sel)>;
          if constexpr (std::is_same_v<T, GS::NodeId> || std::is_same_v<T, GS::Labels> ||
                        std::is_same_v<T, GS::HasLabel>) {
            return node_name(sel.var);
          } else if constexpr (std::is_same_v<T, GS::Prop> || std::is_same_v<T, GS::Keys> ||
                               std::is_same_v<T, GS::Properties> || std::is_same_v<T, GS::KeyValueStrings>) {
            // These selectors can also apply to a relationship, so the variable's kind is tested
            // before its name is looked up among the nodes.
            return sel.kind == engine::ir::VarKind::Node && node_name(sel.var);
          } else if constexpr (std::is_same_v<T, GS::PathNodes> || std::is_same_v<T, GS::PathRels> ||
                               std::is_same_v<T, GS::PathLength>) {
            return path_name(sel.var);
          } else {
            return false;  // relationship selectors
          }
        },
        s.node);
  }

  const engine::ir::LoweredMatch& match_;
  const JoinedVariables& joined_;
};

// Unlike the selectors above, these arguments carry slots, so the callbacks are asked directly;
// only a general expression goes through the name lookup.
bool count_argument_ok(const AggArg& arg, const ReadsOnlyCheck& check, const JoinedVariables& joined) {
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<T, AggArg::Star>) {
          return true;
        } else if constexpr (std::is_same_v<T, AggArg::NodeId> || std::is_same_v<T, AggArg::NodeProp>) {
          return joined.node(a.var);
        } else if constexpr (std::is_same_v<T, AggArg::Path> || std::is_same_v<T, AggArg::PathNodes> ||
                             std::is_same_v<T, AggArg::PathRels> || std::is_same_v<T, AggArg::PathLength>) {
          return joined.path(a.var);
        } else if constexpr (std::is_same_v<T, AggArg::Expr>) {
          return check.expr(a.expr);
        } else {
          return false;  // relationship arguments
        }
      },
      arg.node);
}

}  // namespace varlen_strategy_detail

HopJoin hop_join(std::string_view alias, std::uint8_t bit, std::string_view previous, std::string_view types,
                 bool undirected) {
  // Forwards, the hop is tied to the previous node by from_node and reaches to_node; backwards the
  // two swap. SQLite refuses to prepare a statement whose INDEXED BY names an index that is
  // missing or unusable, so the schema must keep both. A self-loop on node 5 matches in either
  // orientation with 5 as the far end, so an undirected walk would get it twice. A directed
  // backwards hop has no forward twin and keeps its loops.
  const bool backwards = bit == 1;
  return HopJoin{
      fmt::format("JOIN edge {} INDEXED BY {} ON {}{}{}", alias,
                  backwards ? "idx_edge_to_type_from_id" : "idx_edge_from_type_to_id",
                  edge_endpoint_eq_sql(alias, previous, !backwards), types,
                  not_self_loop_sql(alias, undirected && backwards)),
      edge_endpoint_col(alias, backwards)};
}

HopChainJoins hop_chain_joins(std::string_view start_column, const std::vector<std::uint8_t>& bits,
                              std::span<const std::int64_t> type_ids, bool undirected) {
  HopChainJoins chain;
  // node_columns always has one entry more than lines, so back() is valid even for empty bits,
  // where it is the start column. For bits 0, 1 from l.node_id, e0 leaves l.node_id and reaches
  // its to_node; e1 has its to_node tied to that column and reaches its from_node.
  chain.node_columns.emplace_back(start_column);
  for (std::size_t j = 0; j < bits.size(); ++j) {
    const std::string e = fmt::format("e{}", j);
    HopJoin hop = hop_join(e, bits[j], chain.node_columns.back(), edge_type_in_sql(e, type_ids), undirected);
    // Hop j is compared with all j earlier hops, so five hops carry 0 + 1 + 2 + 3 + 4 = 10 tests.
    // Only relationships must differ; a walk may visit a node again.
    for (std::size_t i = 0; i < j; ++i) hop.line += fmt::format(" AND e{}.id <> e{}.id", j, i);
    chain.lines.push_back(std::move(hop.line));
    chain.ids.push_back(e + ".id");
    chain.node_columns.push_back(std::move(hop.far));
  }
  return chain;
}

std::optional<std::vector<std::int64_t>> edge_type_ids_strict(const ReadCatalog& catalog,
                                                              std::span<const std::string> types) {
  ResolvedTypes resolved = edge_type_ids_split(catalog, types);
  // One unknown name among several is enough to decline, even if the others have ids.
  if (!resolved.missing_names.empty()) return std::nullopt;
  return std::move(resolved.known_ids);
}

std::string node_set_name(const ReadAnalysis& analysis, engine::ir::Slot v) {
  // The name must match a table the statement's WITH defines, so the same filter_nodes set has to
  // be given to emit_node_ctes.
  return quote_ident(fmt::format("n{}{}", v, analysis.filter_nodes.contains(v) ? "f" : ""));
}

const engine::ir::NodeBinding* node_binding_of(const engine::ir::LoweredMatch& match, engine::ir::Slot v) {
  // The result points into match.nodes and is valid only as long as that container is left
  // unchanged. Callers must handle null.
  for (const auto& node : match.nodes)
    if (node.slot == v) return &node;
  return nullptr;
}

engine::ir::IRDirection mirrored(engine::ir::IRDirection direction) {
  using engine::ir::IRDirection;
  switch (direction) {
    case IRDirection::Left: return IRDirection::Right;
    case IRDirection::Right: return IRDirection::Left;
    case IRDirection::Any: break;
  }
  return IRDirection::Any;
}

bool node_is_constrained(const engine::ir::NodeBinding& node) { return !node.labels.empty() || node.filter; }

bool projection_reads_only(const engine::ir::ReadPlan& plan, const JoinedVariables& joined) {
  using namespace varlen_strategy_detail;
  const ReadsOnlyCheck check(plan.match, joined);
  for (const ReturnItem& item : plan.projection.items) {
    const bool ok = std::visit(
        [&](const auto& it) -> bool {
          using T = std::remove_cvref_t<decltype(it)>;
          if constexpr (std::is_same_v<T, ReturnItem::Node> || std::is_same_v<T, ReturnItem::NodeProperty> ||
                        std::is_same_v<T, ReturnItem::NodeId>) {
            return joined.node(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Path> || std::is_same_v<T, ReturnItem::PathNodes> ||
                               std::is_same_v<T, ReturnItem::PathRels> ||
                               std::is_same_v<T, ReturnItem::PathLength>) {
            return joined.path(it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
            // A PostAgg scalar is computed from aggregate results, not from the joined rows, so it
            // is refused whatever it reads.
            return it.phase == AggPhase::PreAgg && check.expr(it.expr);
          } else if constexpr (std::is_same_v<T, ReturnItem::Agg>) {
            // The distinct flag of a count is not examined here; a strategy that cannot produce
            // count(DISTINCT ...) has to test for it itself.
            return it.item.kind == AggKind::Count && count_argument_ok(it.item.arg, check, joined);
          } else {
            return false;  // relationship items
          }
        },
        item.node);
    // A single refused item rejects the whole projection, since a strategy returns the complete
    // statement or nothing.
    if (!ok) return false;
  }
  return true;
}

}  // namespace zarn::sql::read
