/*
 * Lowers the patterns and the WHERE of a MATCH into slot-numbered node, relationship and path
 * bindings with their filters. The pattern walk hands out slots and parks each inline value of the
 * form base.key, since its base may appear only later. Once all names have slots, the parked
 * values are tied to them. The WHERE comes last: conditions on a single variable are attached to
 * that variable's binding, equalities between a node and an incoming row value to the node, and
 * what remains becomes the filter of the whole match. Slots are positions in the binding vectors,
 * so bindings are only appended.
 */
#include "core/engine/ir/lower_match.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <tuple>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/binding_filters.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/lower_where_fallback.h"
#include "core/engine/ir/pattern_variable_kinds.h"
#include "core/engine/ir/range_bounds.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/syntax_operators.h"
#include "core/engine/ir/where_rewrite.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace {

// std::unique drops only neighbouring repeats, so the sort must come first: [B, A, B] becomes [A,
// B].
void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// An inline property value `base.key` still to be tied to its base.
struct InlineReference {
  std::string base;
  std::string key;
};

// Fixed and variable-length relationships are numbered separately, so both can have an element 0.
// The kind is therefore part of the reference key.
enum class ElementKind { Node, Edge, VarLenEdge };
// (element kind, slot or index, property key) of the entry that wrote it.
using InlineReferences = std::map<std::tuple<ElementKind, Slot, std::string>, InlineReference>;

// One inline property entry as a predicate on the element's own slot.
IRPredicateT<ResolvedVar> inline_property_pred(Slot slot, ElementKind element,
                                               const ql::MapEntry& entry,
                                               InlineReferences& references) {
  using Access = ResolvedPredAccess;
  // A variable-length relationship is written as Edge here, so the predicate alone does not tell
  // the two relationship kinds apart.
  const VarKind kind = element == ElementKind::Node ? VarKind::Node : VarKind::Edge;
  const Access lhs = Access::Prop{kind, slot, entry.key};
  const ql::Expression& value = entry.value;
  if (const auto* literal = std::get_if<ql::PrimV>(&value.node)) {
    return {lhs, PropOp::Eq, Access::Const{*literal}};
  }
  // Inline arithmetic must fold to a constant: {age: 1 + 2} becomes age = 3, while {age: x + 1} is
  // refused.
  if (value.kind() == ql::ExpressionKind::ArithmeticE) {
    auto folded = fold_arith(value);
    if (!folded) {
      throw invalid_query(
          "pattern_props_to_filter: non-constant arithmetic not supported in inline props: " +
          ql::cypher_excerpt(value));
    }
    return {lhs, PropOp::Eq, Access::Const{std::move(*folded)}};
  }
  if (const auto* var = std::get_if<ql::VarE>(&value.node)) {
    return {lhs, PropOp::Eq, Access::BindCol{var->name}};
  }
  // In (a {k: b.x})-->(b) the node b has no slot yet while a is being lowered, so the base and key
  // are recorded under this entry's kind, slot and property key and looked up after the walk.
  if (auto access = match_property_access(value)) {
    references.insert_or_assign({element, slot, entry.key},
                                InlineReference{access->first, access->second});
    // Placeholder until the base is known; every one is replaced below.
    return {lhs, PropOp::Eq, Access::Prop{VarKind::Node, 0, access->second}};
  }
  throw invalid_query("pattern_props_to_filter: unsupported RHS in inline props: " +
                      ql::cypher_excerpt(value));
}

// Walks the patterns once and gathers the bindings. run() must come before
// resolve_inline_references(), which reads the slot maps that run() fills at its end. The value
// names are held by reference, so the caller's map must outlive this object.
class PatternLowering {
 public:
  explicit PatternLowering(const NameSlots& values) : values_(values) {}

  void run(const std::vector<ql::PathPattern>& patterns) {
    if (patterns.empty()) throw invalid_query("MATCH requires one or more patterns");
    check_pattern_variable_kinds(patterns);
    std::uint32_t group = 0;
    for (const ql::PathPattern& pattern : patterns) {
      // An empty pattern marks the border between two MATCH clauses: [p1, empty, p2] puts p1 in
      // group 0 and p2 in group 1. The number stops at its maximum, because wrapping to 0 would
      // put a late clause in the first one's group.
      if (pattern.pattern.empty()) {
        if (group != std::numeric_limits<std::uint32_t>::max()) ++group;
        // A later MATCH clause that names a relationship again joins it.
        bound_edges_.clear();
        continue;
      }
      lower_pattern(pattern, group);
    }
    out_.node_slot_map = index_named_vars(out_.node_names);
    out_.edge_slot_map = index_named_vars(out_.edge_names);
  }

  // Ties every `base.key` inline value to its base: a value variable's row
  // field, or a node or relationship of this MATCH. Other bases (paths,
  // variable-length relationships, unknown names) are refused.
  void resolve_inline_references() {
    const auto tie = [this](std::optional<ResolvedWhereIR>& filter, ElementKind element) {
      if (filter) tie_references(*filter, element);
    };
    // The kind passed here must be the one the entries were recorded under, or the lookup finds
    // nothing and the placeholder stays.
    for (NodeBinding& node : out_.nodes) tie(node.filter, ElementKind::Node);
    for (EdgeBinding& edge : out_.edges) tie(edge.filter, ElementKind::Edge);
    for (VarLenEdgeBinding& edge : out_.varlen_edges) tie(edge.filter, ElementKind::VarLenEdge);
  }

  LoweredMatch& result() { return out_; }

 private:
  void lower_pattern(const ql::PathPattern& pattern, std::uint32_t group) {
    const auto& atoms = pattern.pattern;
    // Nodes and relationships alternate with a node at each end, so the count is odd: 1 for a lone
    // node, 3 for one step.
    if (atoms.size() % 2 == 0) throw internal_error("MATCH pattern must be node-(rel-node)*");
    PathBinding path;
    Slot left = node_element(atoms[0], path);
    for (std::size_t i = 1; i < atoms.size(); i += 2) {
      const auto* rel = std::get_if<ql::RelationPattern>(&atoms[i]);
      if (rel == nullptr) throw internal_error("expected relationship element");
      // Both end nodes need slots before the relationship is recorded. The right node then serves
      // as the left one of the next step, so (a)-[r]->(b)-[s]->(c) gives the pairs 0, 1 and 1, 2.
      const Slot right = node_element(atoms[i + 1], path);
      relationship_element(*rel, left, right, group, path);
      left = right;
    }
    // The slots gathered for a path are kept only when the path has a name. Its number is the
    // position it is about to take in the path vector, so it is read before the push.
    if (pattern.var) {
      path.var = out_.paths.size();
      out_.path_map[*pattern.var] = static_cast<Slot>(path.var);
      out_.paths.push_back(std::move(path));
    }
  }

  // A named node keeps its first slot through all patterns and MATCH clauses, while an unnamed one
  // gets a new slot each time. In (a)-->(b), (a)-->(c) the slots are a 0, b 1 and c 2.
  Slot node_element(const ql::PatternAtom& atom, PathBinding& path) {
    const auto* node = std::get_if<ql::NodePattern>(&atom);
    if (node == nullptr) throw internal_error("relation must be followed by a node");
    Slot slot = static_cast<Slot>(out_.nodes.size());
    auto known = node->var ? named_nodes_.find(*node->var) : named_nodes_.end();
    if (known != named_nodes_.end()) {
      slot = known->second;
    } else {
      if (node->var) named_nodes_.emplace(*node->var, slot);
      // The name and the binding are appended together, with an empty name for an unnamed node, so
      // that one position serves both vectors.
      out_.node_names.push_back(node->var.value_or(""));
      out_.nodes.push_back(NodeBinding{{}, std::nullopt, slot});
    }
    NodeBinding& binding = out_.nodes[static_cast<std::size_t>(slot)];
    binding.labels.insert(binding.labels.end(), node->labels.begin(), node->labels.end());
    sort_unique(binding.labels);
    if (auto filter = props_filter(slot, ElementKind::Node, node->properties)) {
      // Conditions from repeated mentions add up: (a {x: 1}) and later (a {y: 2}) leave a with
      // And(x = 1, y = 2).
      if (binding.filter) {
        std::vector<Box<ResolvedWhereIR>> both;
        both.emplace_back(std::move(*binding.filter));
        both.emplace_back(std::move(*filter));
        binding.filter = ResolvedWhereIR(ResolvedWhereIR::And{std::move(both)});
      } else {
        binding.filter = std::move(filter);
      }
    }
    // The path records each visit, so (a)-->(a) lists slot 0 twice.
    path.node_slots.push_back(slot);
    return slot;
  }

  void relationship_element(const ql::RelationPattern& rel, Slot left, Slot right,
                            std::uint32_t group, PathBinding& path) {
    // The set is emptied between clauses, so this refuses a repeated name only inside one MATCH.
    if (rel.var && !bound_edges_.insert(*rel.var).second) {
      throw invalid_query("relationship variable '" + *rel.var +
                          "' is bound more than once in one MATCH");
    }
    // A later clause joins a relationship it names again; a list of
    // relationships is joined only when a WITH carries it.
    if (rel.var) {
      // emplace leaves an existing entry alone, so `earlier` describes the first mention. [r]
      // followed by [r] in a later clause passes; [r*] then [r], or [r] then [r*], is refused.
      const auto [earlier, first] = named_edges_.emplace(*rel.var, rel.range.has_value());
      if (!first && (earlier->second || rel.range)) {
        throw invalid_query("variable-length relationship variable '" + *rel.var +
                            "' is bound again by a later MATCH");
      }
    }
    if (rel.range) {
      const auto index = out_.varlen_edges.size();
      RangeSpec range{range_bound_int(rel.range->start), range_bound_int(rel.range->end)};
      // A range without a lower bound starts at one step, so *..3 means 1 to 3.
      if (!range.min) range.min = 1;
      out_.varlen_edges.push_back(VarLenEdgeBinding{
          range, rel.type_, rel.var,
          props_filter(static_cast<Slot>(index), ElementKind::VarLenEdge, rel.properties), index, left,
          right, group, ir_direction(rel.direction)});
      // step_segments gets one entry per step: the index for a variable-length step, a default
      // entry for a fixed one. edge_slots lists the fixed ones only.
      path.step_segments.emplace_back(index);
      return;
    }
    // Unlike a node, a relationship takes a new slot at every mention, even when a later clause
    // names it again.
    const Slot slot = static_cast<Slot>(out_.edges.size());
    out_.edge_names.push_back(rel.var.value_or(""));
    out_.edges.push_back(EdgeBinding{rel.type_, props_filter(slot, ElementKind::Edge, rel.properties),
                                     slot, left, right, group, ir_direction(rel.direction)});
    path.edge_slots.push_back(slot);
    path.step_segments.emplace_back();
  }

  // The result is empty for no properties, a bare predicate for one and an And for several.
  // tie_references() walks just these shapes and the And that joins a repeated node's filters.
  std::optional<ResolvedWhereIR> props_filter(Slot slot, ElementKind element,
                                              const std::vector<ql::MapEntry>& properties) {
    if (properties.empty()) return std::nullopt;
    std::vector<Box<ResolvedWhereIR>> preds;
    for (const ql::MapEntry& entry : properties) {
      preds.emplace_back(ResolvedWhereIR::Pred{inline_property_pred(slot, element, entry, references_)});
    }
    if (preds.size() == 1) return std::move(*preds.front());
    return ResolvedWhereIR(ResolvedWhereIR::And{std::move(preds)});
  }

  void tie_references(ResolvedWhereIR& filter, ElementKind element) {
    if (auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) {
      const auto* lhs = std::get_if<ResolvedPredAccess::Prop>(&pred->value.lhs.node);
      if (lhs == nullptr) return;
      // The predicate's own slot and key, with the kind from the caller, rebuild the key the entry
      // was stored under. Predicates with no recorded reference keep their right side.
      auto found = references_.find({element, lhs->var, lhs->key});
      if (found != references_.end()) pred->value.rhs = reference_operand(found->second);
    } else if (auto* conj = filter.get_if<ResolvedWhereIR::And>()) {
      for (auto& child : conj->value) tie_references(*child, element);
    }
  }

  // Value variables are tried first, so a name that is also a node or relationship here reads the
  // incoming row. Variable-length relationships are never entered in edge_names, so naming one as
  // a base ends in the error.
  ResolvedPredAccess reference_operand(const InlineReference& ref) const {
    if (values_.contains(ref.base)) return row_field_operand<ResolvedVar>(ref.base, ref.key);
    if (auto node = out_.node_slot_map.find(ref.base); node != out_.node_slot_map.end()) {
      return ResolvedPredAccess::Prop{VarKind::Node, node->second, ref.key};
    }
    if (auto edge = out_.edge_slot_map.find(ref.base); edge != out_.edge_slot_map.end()) {
      return ResolvedPredAccess::Prop{VarKind::Edge, edge->second, ref.key};
    }
    throw invalid_query("inline property value " + ref.base + "." + ref.key + ": '" + ref.base +
                        "' is not a node, relationship or value variable");
  }

  const NameSlots& values_;
  LoweredMatch out_;
  NameSlots named_nodes_;
  NameSet bound_edges_;  // relationship variables of the current MATCH clause
  std::map<std::string, bool> named_edges_;  // every relationship variable: whether variable-length
  InlineReferences references_;
};

// Nested conjunctions are opened in written order: And(a, And(b, c)) gives a, b, c. An Or or Not
// stays whole, since its parts do not have to hold separately.
void flatten_conjuncts(WhereIR filter, std::vector<WhereIR>& out) {
  if (auto* conj = filter.get_if<WhereIR::And>()) {
    for (auto& child : conj->value) flatten_conjuncts(std::move(*child), out);
  } else {
    out.push_back(std::move(filter));
  }
}

// a.k1 = row.k2 with a a node of this MATCH and row a value variable: the
// node it belongs to, else nothing.
std::optional<std::string> value_join_node(const WhereIR& conjunct, const LoweredMatch& match,
                                           const NameSlots& values) {
  const auto* pred = conjunct.get_if<WhereIR::Pred>();
  if (pred == nullptr || pred->value.op != PropOp::Eq || !pred->value.rhs) return std::nullopt;
  const auto* lhs = std::get_if<PredAccess::Prop>(&pred->value.lhs.node);
  const auto* rhs = std::get_if<PredAccess::Prop>(&pred->value.rhs->node);
  if (lhs == nullptr || rhs == nullptr) return std::nullopt;
  // A name that is also a value variable does not count as a node.
  const auto is_node = [&](const std::string& v) {
    return match.node_slot_map.contains(v) && !values.contains(v);
  };
  // Either side may hold the node, so a.k = row.k and row.k = a.k both give a. An equality between
  // two nodes gives nothing.
  if (is_node(lhs->var) && values.contains(rhs->var)) return lhs->var;
  if (is_node(rhs->var) && values.contains(lhs->var)) return rhs->var;
  return std::nullopt;
}

// Whether the expression names one of `paths` as a value. A path is whole
// only once every part of the MATCH is matched.
bool reads_path(const IRExpr& expr, const NameSlots& paths, std::size_t& depth) {
  // One counter is passed by reference through the whole descent, so nesting past the guard's
  // limit ends as an invalid query.
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* var = expr.get_if<IRExpr::Var>()) return paths.contains(var->var);
  if (const auto* ref = expr.get_if<IRExpr::RuntimePathRef>()) return paths.contains(ref->var);
  bool found = false;
  for_each_child(expr, [&](const IRExpr& child) { found = found || reads_path(child, paths, depth); });
  return found;
}

// Whether a condition reads one of `paths`: it cannot filter the candidates
// of one variable.
bool filter_reads_path(const WhereIR& filter, const NameSlots& paths, std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  const auto operand_reads = [&](const PredAccess& operand) {
    if (const auto* bind = std::get_if<PredAccess::BindCol>(&operand.node)) return paths.contains(bind->name);
    const auto* expr = std::get_if<PredAccess::Expr>(&operand.node);
    return expr != nullptr && reads_path(*expr->expr, paths, depth);
  };
  if (const auto* pred = filter.get_if<WhereIR::Pred>()) {
    return operand_reads(pred->value.lhs) || (pred->value.rhs && operand_reads(*pred->value.rhs));
  }
  if (const auto* negated = filter.get_if<WhereIR::Not>()) return filter_reads_path(*negated->value, paths, depth);
  const auto* conj = filter.get_if<WhereIR::And>();
  const auto* disj = filter.get_if<WhereIR::Or>();
  // Forms other than predicates, Not, And and Or count as reading no path.
  if (conj == nullptr && disj == nullptr) return false;
  const auto& children = conj != nullptr ? conj->value : disj->value;
  return std::any_of(children.begin(), children.end(),
                     [&](const auto& child) { return filter_reads_path(*child, paths, depth); });
}

// Gathers the bases of property operands and the correlated names of EXISTS forms; bare columns
// and nested expressions add nothing. The last branch takes whatever is left to be And or Or, so a
// new filter form needs a branch of its own before it.
void collect_filter_vars(const WhereIR& filter, NameSet& vars) {
  if (const auto* pred = filter.get_if<WhereIR::Pred>()) {
    if (const auto* p = std::get_if<PredAccess::Prop>(&pred->value.lhs.node)) vars.insert(p->var);
    if (pred->value.rhs) {
      if (const auto* p = std::get_if<PredAccess::Prop>(&pred->value.rhs->node)) vars.insert(p->var);
    }
  } else if (const auto* exists = filter.get_if<WhereIR::ExistsPattern>()) {
    for (const auto& element : exists->value.elements) {
      std::visit([&vars](const auto& e) { if (e.correlation) vars.insert(e.correlation->var); },
                 element.node);
    }
  } else if (const auto* subquery = filter.get_if<WhereIR::ExistsSubquery>()) {
    for (const auto& c : subquery->value.correlations) vars.insert(c.var);
  } else if (const auto* negated = filter.get_if<WhereIR::Not>()) {
    collect_filter_vars(*negated->value, vars);
  } else {
    const auto& children = filter.get_if<WhereIR::And>() ? filter.get_if<WhereIR::And>()->value
                                                          : filter.get_if<WhereIR::Or>()->value;
    for (const auto& child : children) collect_filter_vars(*child, vars);
  }
}

void lower_match_where(LoweredMatch& match, const FunctionRegistry& registry,
                       const ql::Expression& where, const NameSlots& values) {
  const VarClassifier classify = [&match](const std::string& name) {
    return var_kind_of(match.node_slot_map, match.edge_slot_map, name);
  };
  const FunctionCallContext calls{registry, match.node_slot_map, match.edge_slot_map, match.path_map,
                                  match.paths};
  WhereSplit split;
  try {
    split = split_where_filters(rewrite_where_expr(where, calls), classify);
  } catch (const EngineError& split_error) {
    // Only a refused query is lowered again by the fallback, from the untouched WHERE; other
    // errors go on to the caller. No binding has received a filter from the WHERE at this point,
    // so nothing is applied twice.
    if (split_error.kind() != ErrorKind::InvalidQuery) throw;
    match.filter = lower_where_after_refusal(split_error, where, match.node_slot_map, match.edge_slot_map, values);
    return;
  }
  // The resolver takes one name map for both kinds. Node and relationship slots both start at 0,
  // so the kind is passed separately when a filter is attached.
  NameSlots combined = match.node_slot_map;
  for (const auto& [name, slot] : match.edge_slot_map) combined.insert_or_assign(name, slot);
  std::optional<WhereIR> residual = std::move(split.residual);
  for (auto& [var, filter] : split.per_var) {
    const auto kind = classify(var);
    std::size_t depth = 0;
    // A condition stays with the remainder if its variable is neither a node nor a relationship of
    // this MATCH, or if it reads a path, which is not complete while one variable's candidates are
    // being filtered.
    if (!kind || filter_reads_path(filter, match.path_map, depth)) {
      residual = merge_filters_and(std::move(residual), std::move(filter));
      continue;
    }
    const NameSlots& own = *kind == VarKind::Node ? match.node_slot_map : match.edge_slot_map;
    ResolvedWhereIR resolved =
        run_resolver_guarded([&, &var_filter = filter] { return resolve_filter_strict(var_filter, combined, values); });
    attach_binding_filter(own.at(var), std::move(resolved), match.nodes, match.edges,
                          *kind == VarKind::Node);
  }
  if (residual) {
    std::vector<WhereIR> conjuncts;
    // The remainder is opened so that each part is judged alone. From a.id = row.id AND a.x < b.y,
    // the equality goes to node a and the comparison stays global.
    flatten_conjuncts(std::move(*residual), conjuncts);
    std::map<std::string, std::optional<WhereIR>> joins;
    std::optional<WhereIR> rest;
    for (WhereIR& conjunct : conjuncts) {
      if (auto node = value_join_node(conjunct, match, values)) {
        auto& joined = joins[*node];
        // The first equality for a node is stored as it is, and each further one is joined to it
        // by And, so a.k1 = row.k1 and a.k2 = row.k2 reach the node as one filter.
        joined = joined ? WhereIR(WhereIR::And{[&] {
          std::vector<Box<WhereIR>> both;
          both.emplace_back(std::move(*joined));
          both.emplace_back(std::move(conjunct));
          return both;
        }()})
                        : std::move(conjunct);
      } else {
        rest = merge_filters_and(std::move(rest), std::move(conjunct));
      }
    }
    for (auto& [node, filter] : joins) {
      ResolvedWhereIR resolved =
          run_resolver_guarded([&, &join_filter = filter] { return resolve_filter_strict(*join_filter, combined, values); });
      attach_binding_filter(match.node_slot_map.at(node), std::move(resolved), match.nodes,
                          match.edges, true);
    }
    // This is empty when every part became a node filter, and the match then has no global filter.
    residual = std::move(rest);
  }
  if (!residual) return;
  NameSet read;
  collect_filter_vars(*residual, read);
  // Names that are no node, relationship or path of this MATCH are listed as variables the filter
  // needs from outside.
  for (const std::string& name : read) {
    if (!match.node_slot_map.contains(name) && !match.edge_slot_map.contains(name) &&
        !match.path_map.contains(name)) {
      match.filter_vars.push_back(name);
    }
  }
  sort_unique(match.filter_vars);
  const BlockScopes scopes{match.node_slot_map, match.edge_slot_map, match.path_map, values};
  match.filter = resolve_global_filter(*residual, scopes);
}

}  // namespace

LoweredMatch lower_match_patterns(const FunctionRegistry& registry,
                                  const std::vector<ql::PathPattern>& patterns,
                                  const std::optional<ql::Expression>& where,
                                  const NameSlots& values) {
  PatternLowering lowering(values);
  lowering.run(patterns);
  lowering.resolve_inline_references();
  LoweredMatch& match = lowering.result();
  if (where) lower_match_where(match, registry, *where, values);
  // `match` is a reference into the local lowering object, so without std::move the whole result
  // would be copied.
  return std::move(match);
}

}  // namespace zarn::engine::ir
