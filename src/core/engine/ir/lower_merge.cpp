/*
 * Turns a MERGE clause into write operations, one per hop, in chain order. The shape of the
 * pattern is checked before any hop is built; then each hop's ends and relationship are lowered
 * against what is bound at that point, and its new nodes count as bound for the next hop. SET
 * items, and the path if there is one, go on the last hop. Hops reach the caller's list only after
 * all of them have lowered, while `referenced` fills along the way and can hold names even when an
 * error is thrown.
 */
#include "core/engine/ir/lower_merge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/fold_temporal.h"
#include "core/engine/ir/lower_clause_expr.h"
#include "core/engine/ir/lower_set_items.h"
#include "core/engine/ir/syntax_operators.h"
#include "core/engine/segment_visitors.h"

namespace zarn::engine::ir {

namespace merge_lowering {

EngineError already_bound(const std::string& name) {
  return invalid_query("Variable '" + name + "' is already bound: MERGE cannot declare it again");
}

void note_names(const ql::Expression& expression, std::set<std::string>& names) {
  engine::NameSet found;
  expr_free_variables(expression, found, {});
  names.insert(found.begin(), found.end());
}

// Constants (literals, constant arithmetic, temporal constants) and per-row
// values alike; a null, constant or not, fails when the MERGE runs.
DynamicProps lower_merge_props(const std::vector<ql::MapEntry>& entries, const NameSlots& rows,
                               const NameSlots& live_nodes, const NameSlots& live_edges,
                               std::set<std::string>& referenced) {
  DynamicProps props;
  for (const ql::MapEntry& entry : entries) {
    note_names(entry.value, referenced);
    // The forms are tried from the most constant to the least: `1 + 2` folds to the constant 3, a
    // temporal call that folds becomes a finished property value, and only the rest is lowered as
    // an expression over rows and live slots.
    if (std::optional<ql::PrimV> constant = fold_arith_or_const(entry.value)) {
      props.emplace_back(entry.key, ResolvedIRExpr::Const{std::move(*constant)});
    } else if (auto temporal = fold_temporal_call(entry.value, fold_arith)) {
      // Relies on a folded temporal call being a PropertyConst; the pointer is dereferenced
      // without a test.
      auto& folded = *temporal->get_if<IRExpr::PropertyConst>();
      props.emplace_back(entry.key, ResolvedIRExpr::PropertyConst{std::move(folded.value)});
    } else {
      props.emplace_back(entry.key, lower_simple_expr(entry.value, rows, live_nodes, live_edges));
    }
  }
  return props;
}

std::vector<std::string> sorted_labels(std::vector<std::string> labels) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first: B, A, B becomes
  // A, B. The order in which labels were written has no effect on the result.
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

// The hops of a pattern: its single node, or each node-relationship-node
// window of a right-directed chain.
std::vector<std::size_t> hop_starts(const ql::PathPattern& pattern) {
  const std::vector<ql::PatternAtom>& atoms = pattern.pattern;
  if (atoms.size() == 1) {
    if (!std::holds_alternative<ql::NodePattern>(atoms[0])) {
      throw invalid_query("MERGE with a single pattern element must be a node, e.g. `MERGE ()` or `MERGE (n)`");
    }
    return {0};
  }
  // Nodes and relationships alternate and a chain ends in a node, so the count must be odd: 3
  // elements make one hop, 5 make two, and 2 or 4 are refused. An empty pattern is refused here as
  // well.
  if (atoms.size() < 3 || atoms.size() % 2 == 0) {
    throw invalid_query("MERGE supports only simple patterns: (a)-[:T]->(b:Lbl {k:v}) or single-node (n:Lbl {k:v})");
  }
  for (std::size_t i = 0; i < atoms.size(); i += 2) {
    if (!std::holds_alternative<ql::NodePattern>(atoms[i])) throw invalid_query("MERGE: left must be a node");
  }
  for (std::size_t i = 1; i < atoms.size(); i += 2) {
    const auto* rel = std::get_if<ql::RelationPattern>(&atoms[i]);
    if (rel == nullptr) throw invalid_query("MERGE: middle must be a relationship");
    if (rel->range) throw invalid_query("Variable-length MERGE not supported");
    if (rel->type_.empty()) throw invalid_query("Relationship type is required in MERGE (e.g. [:CAMEO])");
    if (rel->type_.size() > 1) throw invalid_query("MERGE needs exactly one relationship type");
    // A lone hop may point either way or have no direction; only chains of two or more hops must
    // point right throughout.
    if (atoms.size() > 3 && rel->direction != ql::Direction::RightD) {
      throw invalid_query("MERGE multi-hop supports only single-hop right-directed relationships");
    }
  }
  std::vector<std::size_t> starts;
  // Five elements give starts 0 and 2: element 2 ends the first hop and opens the second.
  for (std::size_t i = 0; i + 2 < atoms.size(); i += 2) starts.push_back(i);
  return starts;
}

// Lowers a single clause. The bound names and live node slots grow with each hop and are not
// reset, so every clause needs a new instance.
class MergeLowering {
 public:
  // A node or relationship a WITH passed on is a value too: its properties
  // are read from the graph, not from the row.
  MergeLowering(const MergeScopes& scopes, std::set<std::string>& referenced)
      : scopes_(scopes), referenced_(referenced), live_node_slots_(scopes.live_node_slots) {
    for (const auto& [name, column] : scopes.values) {
      if (!scopes.live_node_slots.contains(name) && !scopes.live_edge_slots.contains(name)) rows_.emplace(name, column);
    }
  }

  void run(const ql::MergeClause& clause, std::vector<WriteOp>& writes) {
    // Set before any hop is lowered, because edge() reads it to decide whether a generated
    // relationship name is kept.
    names_path_ = clause.pattern.var.has_value();
    const std::vector<std::size_t> starts = hop_starts(clause.pattern);
    const std::vector<ql::PatternAtom>& atoms = clause.pattern.pattern;
    std::vector<MergeWrite> hops;
    for (const std::size_t start : starts) {
      const auto& first = std::get<ql::NodePattern>(atoms[start]);
      if (atoms.size() == 1) {
        hops.push_back(MergeWrite{node(first, false), std::nullopt, std::nullopt, {}, {}, std::nullopt});
        break;
      }
      const auto& rel = std::get<ql::RelationPattern>(atoms[start + 1]);
      const auto& second = std::get<ql::NodePattern>(atoms[start + 2]);
      // `(a)<-[:T]-(b)` is stored as a hop from b to a. An undirected relationship keeps its
      // written order and is flagged in edge().
      const bool swap = rel.direction == ql::Direction::LeftD;
      const ql::NodePattern& from = swap ? second : first;
      const ql::NodePattern& to = swap ? first : second;
      // New nodes become bound only in finish_hop(), so node() would describe `(a)-[:T]->(a)` with
      // a new `a` as two separate nodes to look for. With `a` bound already the loop is accepted.
      if (from.var == to.var && !bound_node(*from.var)) {
        throw invalid_query("MERGE of a relationship from a new node to itself is not supported yet");
      }
      MergeWrite hop{node(from, true), edge(rel), std::nullopt, {}, {}, std::nullopt};
      hop.right = node(to, true);
      hops.push_back(std::move(hop));
      finish_hop();
    }
    // back() is valid because hop_starts() returns at least one start or throws.
    actions(clause.on_create_set, hops.back().on_create);
    actions(clause.on_match_set, hops.back().on_match);
    if (names_path_) hops.back().path = named_path(clause.pattern);
    for (MergeWrite& hop : hops) writes.emplace_back(std::move(hop));
  }

 private:
  bool bound_node(const std::string& name) const {
    // Counts names live before the MERGE, nodes from earlier hops of this chain, and names held in
    // a value column.
    return scopes_.live_nodes.contains(name) || hop_bound_.contains(name) || scopes_.values.contains(name);
  }

  // A bound end is taken as it is; any other node is looked for. A node
  // MERGE cannot name a bound node, nor can an end declare labels or
  // properties on one (the middle node of a chain is the one its first hop
  // looked for).
  MergeNode node(const ql::NodePattern& element, bool in_relationship) {
    const std::string& name = *element.var;  // every element is named
    referenced_.insert(name);
    if (bound_node(name)) {
      const bool declares = !element.labels.empty() || !element.properties.empty();
      // In `(a)-[:R]->(b:L)-[:S]->(c)` with new nodes, the second hop meets `b:L` again. Since the
      // first hop introduced `b`, its label is dropped here instead of refused; had `b` been bound
      // before the MERGE, the first hop would have thrown.
      if (!in_relationship || (declares && !hop_bound_.contains(name))) throw already_bound(name);
      return MergeNode{name, true, {}, {}};
    }
    MergeNode out{name, false, sorted_labels(element.labels), props(element.properties)};
    // Queued rather than bound at once, so the other end of the same hop does not see this node as
    // bound.
    after_hop_.push_back(name);
    return out;
  }

  MergeEdge edge(const ql::RelationPattern& rel) {
    if (rel.var && (scopes_.live_edges.contains(*rel.var) || scopes_.values.contains(*rel.var) ||
                    bound_node(*rel.var))) {
      throw already_bound(*rel.var);
    }
    // The name an unnamed relationship was given reaches nothing after it,
    // unless the path it lies on is named.
    std::optional<std::string> var = rel.var;
    if (var && var->starts_with("__merge_") && !names_path_) var.reset();
    // front() is valid because hop_starts() accepted exactly one type. The last field is true when
    // the relationship has no direction.
    MergeEdge out{rel.type_.front(), std::move(var), props(rel.properties),
                  rel.direction != ql::Direction::LeftD && rel.direction != ql::Direction::RightD};
    return out;
  }

  MergePath named_path(const ql::PathPattern& pattern) const {
    const auto index = scopes_.paths.find(*pattern.var);
    // A negative index counts as missing, since the cast to unsigned below would turn it into a
    // huge number.
    if (index == scopes_.paths.end() || index->second < 0) {
      throw internal_error("MERGE path '" + *pattern.var + "' has no path index");
    }
    MergePath path{static_cast<std::uint64_t>(index->second), {}, {}, {}};
    // The path follows the written order, not the order of the hop's ends: for `(a)<-[r:T]-(b)`
    // the nodes are a, b, although the hop runs from b to a.
    for (const ql::PatternAtom& atom : pattern.pattern) {
      if (const auto* node = std::get_if<ql::NodePattern>(&atom)) {
        path.nodes.push_back(*node->var);
      } else {
        const auto& rel = std::get<ql::RelationPattern>(atom);
        path.edges.push_back(*rel.var);
        path.directions.push_back(ir_direction(rel.direction));
      }
    }
    return path;
  }

  DynamicProps props(const std::vector<ql::MapEntry>& entries) {
    return lower_merge_props(entries, rows_, live_node_slots_, scopes_.live_edge_slots, referenced_);
  }

  // The hop's new nodes are bound for the next hop of the chain.
  void finish_hop() {
    for (const std::string& name : after_hop_) {
      hop_bound_.insert(name);
      // A node without a block slot still counts as bound; it just gives later property values no
      // slot to read from.
      if (const auto slot = scopes_.nodes.find(name); slot != scopes_.nodes.end()) live_node_slots_[name] = slot->second;
    }
    after_hop_.clear();
  }

  void actions(const std::vector<ql::Expression>& items, std::vector<MergeAction>& out) {
    std::vector<WriteOp> lowered;
    lower_set_items(items, SetItemScopes{scopes_.nodes, scopes_.edges, scopes_.values}, lowered, referenced_);
    // Taken before the loop, so all items of one call share a number. run() passes an empty list
    // each time, so three ON CREATE items all get 0.
    const std::size_t clause = out.size();
    for (WriteOp& op : lowered) {
      if (auto* set = std::get_if<SetWrite>(&op)) {
        set->clause = clause;
        out.emplace_back(std::move(*set));
      } else {
        // std::get throws on any other alternative, so the SET lowering may yield only set and
        // remove operations here.
        auto& remove = std::get<RemoveWrite>(op);
        remove.clause = clause;
        out.emplace_back(std::move(remove));
      }
    }
  }

  const MergeScopes& scopes_;
  std::set<std::string>& referenced_;
  // A copy, because nodes made by earlier hops are added to it while the caller's map stays as it
  // was.
  NameSlots live_node_slots_;
  NameSlots rows_;
  std::set<std::string> hop_bound_;
  std::vector<std::string> after_hop_;
  bool names_path_ = false;
};

}  // namespace merge_lowering

void lower_merge(const ql::MergeClause& clause, const MergeScopes& scopes, std::vector<WriteOp>& writes,
                 std::set<std::string>& referenced) {
  merge_lowering::MergeLowering(scopes, referenced).run(clause, writes);
}

}  // namespace zarn::engine::ir
