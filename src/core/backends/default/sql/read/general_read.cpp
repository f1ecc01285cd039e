// The general read SELECT: node candidate tables joined in slot order,
// relationships joined from an already bound end, variable-length walks,
// and the filters no candidate table applies; the projection writer adds
// the columns, their joins and GROUP BY.

#include "core/backends/default/sql/read/general_read.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/sql/read/global_filter_joins.h"
#include "core/backends/default/sql/read/global_filter_sql.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/sql/read/varlen_segments.h"
#include "core/engine/ir/filter_merge.h"

namespace zarn::sql::read {

namespace general_read_detail {

using engine::ir::IRDirection;
using engine::ir::ReadPlan;

class GeneralReadWriter {
 public:
  GeneralReadWriter(const ReadCatalog& catalog, const ReadPlan& plan, const ReadAnalysis& analysis)
      : catalog_(catalog),
        match_(plan.match),
        analysis_(analysis),
        projection_(catalog, plan, analysis.entity_mode, analysis.needs) {
    for (const auto& node : match_.nodes)
      if (!analysis_.filter_nodes.contains(node.slot) && !analysis_.free_ends.contains(node.slot) &&
          filter_tested_where_bound(node))
        bound_filter_nodes_.emplace(node.slot, &node);
  }

  MainRead write() {
    MainRead out;
    write_ctes(out.ctes);
    std::string& s = out.select;
    projection_.select_lines(s, analysis_.distinct_keyword, first_node());
    from_at_ = s.size();
    write_from(s);
    projection_.node_props_joins(s);
    write_relationships(s);
    write_segment_joins(s);
    projection_.item_joins(s);
    write_where(s);
    projection_.group_by(s);
    return out;
  }

 private:
  std::string alias(Slot node) { return projection_.aliases().alias(node); }

  // A node filter that is one conjunction of local predicates none of which
  // can raise an error is tested as soon as the node is bound: each
  // predicate is a condition of its own that SQLite evaluates in the node's
  // loop, before the rest of the pattern joins, instead of a test over the
  // LEFT JOINed properties after the whole pattern. Being a condition and not
  // a join, SQLite never drives the pattern from it. A filter that may raise
  // stays where it was, so it meets the rows it always met.
  static bool filter_tested_where_bound(const engine::ir::NodeBinding& node) {
    if (!node.filter || filter_has_complex_leaf(*node.filter) || engine::ir::dnf_size_capped(*node.filter, 1) != 1)
      return false;
    const auto branches = engine::ir::to_dnf(*node.filter);
    return std::all_of(branches.front().begin(), branches.front().end(), [](const auto& pred) {
      return local_filter_accepts(pred, true) && local_filter_cannot_fail(pred);
    });
  }

  std::vector<std::string> bound_filter_conditions() {
    std::vector<std::string> conditions;
    for (const auto& [v, node] : bound_filter_nodes_) {
      const LocalFilterTarget target{alias(v), "node_id", "node_property", "node_id"};
      const auto branches = engine::ir::to_dnf(*node->filter);
      for (std::size_t i = 0; i < branches.front().size(); ++i) {
        if (auto condition =
                local_filter_condition_sql(catalog_, target, fmt::format("bf{}_{}", v, i), branches.front()[i]))
          conditions.push_back(std::move(*condition));
      }
    }
    return conditions;
  }

  void write_ctes(std::string& out) {
    const std::string keyword = varlen_needs_recursive_keyword(match_) ? "WITH RECURSIVE " : "WITH ";
    std::vector<engine::ir::NodeBinding> joined_nodes;
    for (const auto& node : match_.nodes)
      if (!analysis_.free_ends.contains(node.slot)) joined_nodes.push_back(node);
    if (!match_.node_names.empty() && !joined_nodes.empty()) {
      out += keyword;
      emit_node_ctes(catalog_, out, joined_nodes, analysis_.needs.node_values, analysis_.limit_hint,
                     analysis_.filter_nodes);
      out += "\n";
    }
    const bool edge_tables = std::any_of(match_.edges.begin(), match_.edges.end(), [&](const auto& edge) {
      return analysis_.needs.edge_values.contains(edge.slot) || analysis_.filter_edges.contains(edge.slot);
    });
    if (edge_tables) {
      out += out.empty() ? keyword : ",\n";
      emit_edge_ctes(catalog_, out, match_.edges, analysis_.needs, analysis_.filter_edges);
      out += "\n";
    }
    if (!match_.varlen_edges.empty()) {
      out += out.empty() ? keyword : ",\n";
      emit_segment_ctes(catalog_, out, match_, analysis_.filter_nodes);
    }
  }

  // The global filter, then the node and relationship filters no candidate
  // table applies, over one LEFT JOIN per property they read.
  void write_where(std::string& s) {
    std::vector<const engine::ir::ResolvedWhereIR*> filters;
    if (match_.filter) filters.push_back(&*match_.filter);
    for (const auto& node : match_.nodes)
      if (node.filter && !analysis_.filter_nodes.contains(node.slot) && !bound_filter_nodes_.contains(node.slot))
        filters.push_back(&*node.filter);
    for (const auto& edge : match_.edges)
      if (edge.filter && !analysis_.filter_edges.contains(edge.slot)) filters.push_back(&*edge.filter);
    std::vector<std::string> conditions = bound_filter_conditions();
    if (filters.empty()) {
      if (!conditions.empty()) s += fmt::format("WHERE {}\n", fmt::join(conditions, " AND "));
      return;
    }
    GlobalFilterContext context;
    for (const auto& node : match_.nodes) context.node_ids.insert(node.slot);
    for (const auto& edge : match_.edges) context.edge_ids.insert(edge.slot);
    context.path_bindings = match_.paths;
    context.varlens = projection_.segments();
    context.aliases = &projection_.aliases();
    context.catalog = &catalog_;
    context.joins = write_gf_joins(catalog_, s, filters, context.node_ids, context.edge_ids,
                                   [this](Slot v) { return alias(v) + ".node_id"; });
    const std::optional<std::string> key = row_key();
    std::vector<std::string> waiting;
    std::size_t leading_one_value = 0;
    std::vector<const engine::ir::ResolvedWhereIR*> conjuncts;
    for (const auto* filter : filters) add_conjuncts(*filter, conjuncts);
    for (const auto* conjunct : conjuncts) {
      std::string condition = global_pred_sql(*conjunct, context);
      if (condition.find_first_not_of(" \n") == std::string::npos) continue;
      // One that has one value and cannot fail SQLite tests once, before the
      // loops: right on every row, and no row is enumerated when it fails.
      const bool fixed = filter_has_one_value(*conjunct) && !filter_may_fail(*conjunct);
      const bool waits = !fixed && (filter_waits_for_whole_row(*conjunct) || filter_may_fail(*conjunct));
      if (key && waits && leading_one_value == waiting.size() && filter_has_one_value(*conjunct)) ++leading_one_value;
      (key && waits ? waiting : conditions).push_back(std::move(condition));
    }
    // The conditions that wait for the whole row (reading none of it, or
    // liable to fail) are tested after what every row passes and the other
    // conditions, each only where those before it hold: SQLite tests the
    // terms of one loop in an order of its own, the WHERE's before the
    // joins', and would test one that may fail as soon as the tables it reads
    // are joined, on rows a later join or condition drops.
    if (!waiting.empty()) {
      std::vector<std::string> before;
      for (const std::string& condition : row_conditions_) before.push_back(fmt::format("({})", condition));
      before.insert(before.end(), conditions.begin(), conditions.end());
      const auto tied_chain = [&](std::size_t count) {
        std::string tied = row_condition_sql(chained_conditions_sql(std::span(waiting).first(count)), *key);
        if (before.empty()) return tied;
        return fmt::format("(CASE WHEN {} THEN {} END)", fmt::join(before, " AND "), tied);
      };
      // Those that come first and have one value on every row are tested
      // once, on the first row that reaches them, before the loops run: when
      // they do not hold no row is enumerated, and a failing value fails the
      // statement only where a row reaches it. The gate's FROM joins under
      // the read's own ON conditions and its WHERE holds the other
      // conditions, so its column is computed on a whole row only. A read
      // with variable-length walks is not gated: SQLite expands a second
      // join over their walks into the product of their hop counts, which
      // costs more to prepare than it saves.
      std::string first_row_gate;
      if (leading_one_value > 0 && projection_.segments().empty()) {
        const std::string where = conditions.empty() ? "" : fmt::format("WHERE {}\n", fmt::join(conditions, " AND "));
        first_row_gate = fmt::format("(SELECT {}\n{}{}LIMIT 1)",
                                     row_condition_sql(chained_conditions_sql(std::span(waiting).first(leading_one_value)), *key),
                                     s.substr(from_at_), where);
      }
      conditions.push_back(tied_chain(waiting.size()));
      if (!first_row_gate.empty()) conditions.insert(conditions.begin(), std::move(first_row_gate));
    }
    if (!conditions.empty()) s += fmt::format("WHERE {}\n", fmt::join(conditions, " AND "));
  }

  // The conjuncts of `filter`, nested ANDs flattened, in order: each waits
  // or not on its own, so one that may fail keeps none that cannot from
  // being tested as soon as its tables are joined.
  static void add_conjuncts(const engine::ir::ResolvedWhereIR& filter,
                            std::vector<const engine::ir::ResolvedWhereIR*>& out) {
    std::vector<const engine::ir::ResolvedWhereIR*> pending{&filter};
    while (!pending.empty()) {
      const engine::ir::ResolvedWhereIR* next = pending.back();
      pending.pop_back();
      const auto* all = next->get_if<engine::ir::ResolvedWhereIR::And>();
      if (all == nullptr) {
        out.push_back(next);
        continue;
      }
      for (auto child = all->value.rbegin(); child != all->value.rend(); ++child) pending.push_back(&**child);
    }
  }

  std::vector<Slot> node_slots() const {
    std::vector<Slot> slots;
    for (const auto& node : match_.nodes)
      if (!analysis_.free_ends.contains(node.slot)) slots.push_back(node.slot);
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
  }
  // A never-null value of each row the SELECT joins, read from every table
  // that may drop rows, so that SQLite tests a condition on it only once the
  // whole row is joined; nothing where the SELECT reads one fixed row.
  std::optional<std::string> row_key() const {
    if (joined_columns_.empty()) return std::nullopt;
    if (joined_columns_.size() == 1) return joined_columns_.front();
    return fmt::format("coalesce({})", fmt::join(joined_columns_, ", "));
  }
  Slot first_node() const {
    const auto slots = node_slots();
    return slots.empty() ? 0 : slots.front();
  }

  void write_from(std::string& s) {
    const auto slots = node_slots();
    if (slots.empty()) {
      s += "FROM (SELECT 1) AS _one\n";
      return;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot v = slots[i];
      const std::string t = alias(v);
      const std::string table = fmt::format("n{}{}", v, analysis_.filter_nodes.contains(v) ? "f" : "");
      joined_columns_.push_back(t + ".node_id");
      if (analysis_.filter_nodes.contains(v))
        row_conditions_.push_back(fmt::format("{}.node_id IN (SELECT node_id FROM {})", t, table));
      if (i == 0) {
        s += fmt::format("FROM {} AS {}\n", table, t);
        continue;
      }
      std::string condition;
      const std::string& name = node_name(v);
      for (std::size_t j = 0; j < i && !name.empty(); ++j) {
        if (node_name(slots[j]) == name) {
          condition = fmt::format("{}.node_id = {}.node_id", t, alias(slots[j]));
          break;
        }
      }
      if (condition.empty()) {
        s += fmt::format("JOIN {} AS {} ON 1=1\n", table, t);
      } else {
        inner_join(s, fmt::format("{} AS {}", table, t), std::move(condition));
      }
    }
  }

  // "JOIN <table> ON <condition>", the condition kept among those every row
  // passes (row_conditions_).
  void inner_join(std::string& s, std::string_view table, std::string condition) {
    s += fmt::format("JOIN {} ON {}\n", table, condition);
    row_conditions_.push_back(std::move(condition));
  }

  const std::string& node_name(Slot v) const {
    static const std::string kAnonymous;
    return v >= 0 && static_cast<std::size_t>(v) < match_.node_names.size() ? match_.node_names[v] : kAnonymous;
  }
  const std::string& edge_name(Slot k) const {
    static const std::string kAnonymous;
    return k >= 0 && static_cast<std::size_t>(k) < match_.edge_names.size() ? match_.edge_names[k] : kAnonymous;
  }

  // The join of a directed relationship k to its ends: "<column> =
  // <node>.node_id" per joined end, "1" when both are free.
  std::string directed_ends_sql(Slot k, const std::pair<Slot, const char*>& first,
                                const std::pair<Slot, const char*>& second) {
    std::vector<std::string> ends;
    for (const auto& [v, column] : {first, second})
      if (!analysis_.free_ends.contains(v)) ends.push_back(fmt::format("e{}.{} = {}.node_id", k, column, alias(v)));
    return ends.empty() ? std::string("1") : fmt::format("{}", fmt::join(ends, " AND "));
  }

  // The join of an undirected relationship reached from its one bound end
  // `near`: read through both endpoint indexes of that end (`type_check`
  // keeps the type indexes out), the other end being the relationship's end
  // that is not `near` (a self-loop is one row). An OR over both orientations instead
  // lets SQLite neither drive the join from `near` nor look the far node up:
  // it reads every relationship of the type, or every node, per row.
  static std::string undirected_hop_sql(Slot k, const std::string& near, const std::string& far,
                                        const std::string& type_check, const std::string& conds) {
    return fmt::format(
        "((e{0}.from_node = {1}.node_id{3}) OR (e{0}.to_node = {1}.node_id{3}))"
        " AND {2}.node_id = CASE WHEN e{0}.from_node = {1}.node_id THEN e{0}.to_node ELSE e{0}.from_node END{4}",
        k, near, far, type_check, conds);
  }

  struct JoinedEdge {
    Slot id;
    std::uint32_t group;
  };
  struct NamedEdge {
    Slot id;
    std::string left, right;
  };

  void write_relationships(std::string& s) {
    std::set<Slot> bound = analysis_.anchor_nodes;
    std::vector<JoinedEdge> joined;
    std::map<std::string, NamedEdge> named;
    for (const auto& edge : match_.edges) {
      const Slot k = edge.slot;
      const std::string tl = alias(edge.left), tr = alias(edge.right);
      const ResolvedTypes types = edge_type_ids_split(catalog_, edge.types);
      const bool all_known = !edge.types.empty() && types.missing_names.empty();
      const bool left_bound = bound.contains(edge.left), right_bound = bound.contains(edge.right);
      std::string hint, type_condition;
      if (all_known) {
        type_condition = edge_type_in_sql(fmt::format("e{}", k), types.known_ids);
        if (edge.direction == IRDirection::Right && (left_bound || right_bound)) {
          hint = left_bound ? " INDEXED BY idx_edge_from_type_to_id" : " INDEXED BY idx_edge_to_type_from_id";
        } else if (edge.direction == IRDirection::Left && (left_bound || right_bound)) {
          hint = left_bound ? " INDEXED BY idx_edge_to_type_from_id" : " INDEXED BY idx_edge_from_type_to_id";
        }
      }
      const bool restriction_done = !type_condition.empty();

      std::string conds;
      const std::string& name = edge_name(k);
      const NamedEdge* same = nullptr;
      if (!name.empty()) {
        const auto found = named.find(name);
        if (found != named.end()) {
          same = &found->second;
          conds += fmt::format(" AND e{}.id = e{}.id", k, same->id);
          conds += fmt::format(
              " AND (({0}.node_id = {2}.node_id AND {1}.node_id = {3}.node_id) OR ({0}.node_id = {3}.node_id AND "
              "{1}.node_id = {2}.node_id))",
              tl, tr, same->left, same->right);
        } else {
          named.emplace(name, NamedEdge{k, tl, tr});
        }
      }
      // Relationships of one MATCH are distinct across its patterns too.
      for (const JoinedEdge& other : joined) {
        if (other.group != edge.group) continue;
        if (!name.empty() && edge_name(other.id) == name) continue;
        conds += fmt::format(" AND e{}.id <> e{}.id", other.id, k);
      }

      std::string on;
      switch (edge.direction) {
        case IRDirection::Right:
        case IRDirection::Left: {
          const bool right = edge.direction == IRDirection::Right;
          on = directed_ends_sql(k, {edge.left, right ? "from_node" : "to_node"},
                                 {edge.right, right ? "to_node" : "from_node"}) +
               type_condition + conds;
          break;
        }
        case IRDirection::Any: {
          if (left_bound != right_bound) {
            on = undirected_hop_sql(k, left_bound ? tl : tr, left_bound ? tr : tl,
                                    all_known ? edge_type_check_sql(fmt::format("e{}", k), types.known_ids) : "",
                                    conds);
          } else {
            on = fmt::format(
                "((e{0}.from_node = {1}.node_id AND e{0}.to_node = {2}.node_id{3}) OR "
                "(e{0}.to_node   = {1}.node_id AND e{0}.from_node = {2}.node_id{3})){4}",
                k, tl, tr, type_condition, conds);
          }
          break;
        }
      }
      inner_join(s, fmt::format("edge e{}{}", k, hint), std::move(on));
      joined_columns_.push_back(fmt::format("e{}.id", k));
      if (analysis_.filter_edges.contains(k)) {
        inner_join(s, fmt::format("e{}f", k), fmt::format("e{0}.id = e{0}f.edge_id", k));
        row_conditions_.push_back(fmt::format("e{0}.id IN (SELECT edge_id FROM e{0}f)", k));
        joined_columns_.push_back(fmt::format("e{}f.edge_id", k));
      }
      if (auto type_join = edge_type_join_condition(edge, catalog_, analysis_.needs, restriction_done)) {
        inner_join(s, fmt::format("edge_type e{}t", k), std::move(*type_join));
        joined_columns_.push_back(fmt::format("e{}t.id", k));
      }
      if (analysis_.needs.edge_values.contains(k))
        s += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", k);
      joined.push_back(JoinedEdge{k, edge.group});
      bound.insert(edge.left);
      bound.insert(edge.right);
    }
    joined_edges_ = std::move(joined);
  }

  // Each segment's walks from its left node to its right one, sharing no
  // relationship with the fixed relationships and earlier segments of its
  // group. A chained segment continues the previous segment's walk (its
  // prior is that walk's key) and never reuses what the chain used, so the
  // segments of its chain need no check.
  void write_segment_joins(std::string& s) {
    struct JoinedSegment {
      std::string alias;
      std::uint32_t group;
      std::size_t chain;  // the first segment of its chain
    };
    std::vector<JoinedSegment> joined_segments;
    for (std::size_t i = 0; i < match_.varlen_edges.size(); ++i) {
      const auto& segment = match_.varlen_edges[i];
      const std::string r = fmt::format("r{}", i);
      const bool chained = varlen_segment_is_chained(match_, i);
      const std::size_t chain = chained ? joined_segments.back().chain : i;
      std::string on = fmt::format("{}.src = {}.node_id", r, alias(segment.left));
      if (chained) on += fmt::format(" AND {0}.prior = r{1}.prior || r{1}.ids", r, i - 1);
      if (segment.range.min) on += fmt::format(" AND {}.hops >= {}", r, *segment.range.min);
      if (segment.range.max) on += fmt::format(" AND {}.hops <= {}", r, *segment.range.max);
      for (const JoinedEdge& edge : joined_edges_) {
        if (edge.group != segment.group) continue;
        on += fmt::format(" AND NOT EXISTS (SELECT 1 FROM json_each({}.ids) je WHERE je.value = e{}.id)", r, edge.id);
      }
      for (const JoinedSegment& earlier : joined_segments) {
        if (earlier.group != segment.group || earlier.chain == chain) continue;
        on += fmt::format(" AND NOT EXISTS (SELECT 1 FROM json_each({}.ids) a JOIN json_each({}.ids) b ON a.value = b.value)",
                          r, earlier.alias);
      }
      on += fmt::format("\nAND {}.node_id = {}.dst", alias(segment.right), r);
      inner_join(s, fmt::format("seg{}_reach {}", segment.index, r), std::move(on));
      // The walk's edge ids: where SQLite flattens a walk of fixed length
      // into one join per hop, they read every hop.
      joined_columns_.push_back(r + ".ids");
      joined_segments.push_back(JoinedSegment{r, segment.group, chain});
    }
  }

  const ReadCatalog& catalog_;
  const engine::ir::LoweredMatch& match_;
  const ReadAnalysis& analysis_;
  ReadProjectionWriter projection_;
  std::vector<JoinedEdge> joined_edges_;
  std::size_t from_at_ = 0;  // where the FROM clause starts in the SELECT
  std::vector<std::string> joined_columns_;  // see row_key()
  // What every row of the read passes, tested again before a condition that
  // waits for the whole row (write_where): each join's condition, and
  // membership in each filter table, whose own joins SQLite may flatten into
  // loops the row key does not read.
  std::vector<std::string> row_conditions_;
  std::map<Slot, const engine::ir::NodeBinding*> bound_filter_nodes_;
};

}  // namespace general_read_detail

void check_pattern_terms(std::size_t terms) {
  // The pairwise relationship uniqueness makes the text quadratic in the
  // number of terms, and every term is a column of the rows: refuse before
  // writing it.
  constexpr size_t kMaxPatternTerms = 199;
  if (terms > kMaxPatternTerms)
    throw invalid_query(fmt::format("MATCH pattern is too long: {} nodes and relationships, at most {} are supported",
                                    terms, kMaxPatternTerms));
}

MainRead emit_general_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                           const ReadAnalysis& analysis) {
  check_pattern_terms(plan.match.nodes.size() + plan.match.edges.size());
  return general_read_detail::GeneralReadWriter(catalog, plan, analysis).write();
}

}  // namespace zarn::sql::read
