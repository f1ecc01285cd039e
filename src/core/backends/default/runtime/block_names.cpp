/*
 * Sorts the property keys, labels and relationship types that a plan mentions into read and
 * written names, and lists its named pattern variables. collect_block_names creates one BlockNames
 * and one BlockNameWalk that writes into it, then feeds the patterns, filters, unwind sources,
 * projection and writes through that walk. Inside the walk, expr and filter reach each other
 * through operands and pattern tests and share one depth counter. Nothing here touches the
 * database: the result is plain data for a later step.
 */
#include "core/backends/default/runtime/block_names.h"

#include <cstddef>
#include <map>
#include <variant>

#include "core/engine/ir/exists_query_pattern.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "types/overload.h"

namespace zarn::runtime {
namespace {

namespace ir = engine::ir;
using backend::catalog::BlockNames;

// One walk over a plan. Expressions and filters come in the symbolic form
// (projections, the filters inside pattern tests) and the resolved form
// (everything else); both are walked alike.
class BlockNameWalk {
 public:
  explicit BlockNameWalk(BlockNames& names) : names_(names) {}

  // Notes the name this node itself carries, then recurses into its children. Kinds other than the
  // four tested below contribute only through their children.
  template <class V>
  void expr(const ir::IRExprT<V>& e) {
    // Expressions and filters count on the same depth_, so nesting that alternates between them
    // through pattern tests cannot start the count afresh.
    ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    using E = ir::IRExprT<V>;
    // A row field's name is noted among the property keys as a read, so a field that matches no
    // stored key creates none.
    if (const auto* field = e.template get_if<typename E::RowField>()) {
      names_.keys.note_read(field->field);
    } else if (const auto* graph = e.template get_if<typename E::Graph>()) {
      selector(graph->selector);
    } else if (const auto* access = e.template get_if<typename E::DynamicPropertyAccess>()) {
      names_.keys.note_read(access->key);
    } else if (const auto* count = e.template get_if<typename E::PatternCount>()) {
      pattern(*count->pattern);
    }
    ir::for_each_child(e, [this](const E& child) { expr(child); });
  }

  // Boolean nodes only recurse; names are noted at the leaves, which are predicate operands,
  // pattern tests and subqueries.
  template <class V>
  void filter(const ir::WhereIRT<V>& w) {
    ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    using W = ir::WhereIRT<V>;
    std::visit(types::Overload{
                   [&](const typename W::Pred& p) {
                     operand(p.value.lhs);
                     // A predicate may have no right operand, so it is tested before it is
                     // dereferenced.
                     if (p.value.rhs) operand(*p.value.rhs);
                   },
                   [&](const typename W::ExistsPattern& p) { pattern(p.value); },
                   [&](const typename W::ExistsSubquery& s) { subquery(s.value); },
                   [&](const typename W::And& a) {
                     for (const auto& child : a.value) filter(*child);
                   },
                   [&](const typename W::Or& o) {
                     for (const auto& child : o.value) filter(*child);
                   },
                   [&](const typename W::Not& n) { filter(*n.value); },
               },
               w.node);
  }

  void projection(const ir::Projection& p) {
    for (const ir::ReturnItem& item : p.items) return_item(item);
    // The projection's own filter is absent, a bare expression or a condition tree, each in the
    // symbolic form.
    std::visit(types::Overload{
                   [](const ir::ProjectionFilter::None&) {},
                   [&](const ir::IRExpr& e) { expr(e); },
                   [&](const ir::WhereIR& w) { filter(w); },
               },
               p.filter.node);
  }

  // Everything a CREATE names counts as written, while the property values may still read. For
  // CREATE (n:A {x: m.y}) the label A and key x are written, and y is a read found by walking the
  // value.
  void create(const ir::CreateWrite& write) {
    for (const ir::CreateNodeSpec& node : write.nodes) {
      for (const std::string& label : node.labels) names_.labels.note_write(label);
      written_props(node.literal_props, node.dynamic_props);
    }
    for (const ir::CreateEdgeSpec& edge : write.edges) {
      names_.edge_types.note_write(edge.type);
      written_props(edge.literal_props, edge.dynamic_props);
    }
  }

  // SET writes the keys and labels it names; REMOVE only looks them up (a
  // name never stored is nothing to remove).
  void set(const ir::SetWrite& write) {
    // Assigned values are walked as well as keys: SET n.a = n.b writes a and reads b. A map taken
    // from an expression shows no keys in the plan, so only its source is walked.
    std::visit(types::Overload{
                   [&](const ir::SetWrite::Property& p) {
                     names_.keys.note_write(p.key);
                     expr(p.value);
                   },
                   [&](const ir::SetWrite::MapLiteral& m) {
                     for (const auto& [key, value] : m.entries) {
                       names_.keys.note_write(key);
                       expr(value);
                     }
                   },
                   [&](const ir::SetWrite::MapFrom& m) { expr(m.source); },
                   [&](const ir::SetWrite::Labels& l) {
                     for (const std::string& label : l.labels) names_.labels.note_write(label);
                   },
               },
               write.node);
  }

  // MERGE may make what it looks for: its labels, type and keys are
  // written names.
  void merge(const ir::MergeWrite& write) {
    // A MERGE of a single node has no right side; its slot is then a null pointer, which the loop
    // skips.
    for (const ir::MergeNode* node : {&write.left, write.right ? &*write.right : nullptr}) {
      if (node == nullptr) continue;
      for (const std::string& label : node->labels) names_.labels.note_write(label);
      // MERGE keeps its properties in one list of expressions, so the literal list is passed
      // empty.
      written_props({}, node->props);
    }
    if (write.edge) {
      names_.edge_types.note_write(write.edge->type);
      written_props({}, write.edge->props);
    }
    // Both action lists are walked, because whether the MERGE creates or matches is not known
    // while the plan is being read.
    for (const auto* actions : {&write.on_create, &write.on_match}) {
      for (const ir::MergeAction& action : *actions) {
        // Overload resolution on item_names sends a SET action to set and a REMOVE action to
        // remove.
        std::visit([this](const auto& item) { item_names(item); }, action);
      }
    }
  }

  void remove(const ir::RemoveWrite& write) {
    if (const auto* p = std::get_if<ir::RemoveWrite::Properties>(&write.node)) {
      for (const std::string& key : p->keys) names_.keys.note_read(key);
    } else {
      // This branch takes labels to be the only other alternative; std::get throws
      // std::bad_variant_access if the variant ever holds a third kind.
      for (const std::string& label : std::get<ir::RemoveWrite::Labels>(write.node).labels) {
        names_.labels.note_read(label);
      }
    }
  }

 private:
  template <class V>
  void selector(const ir::GraphSelectorT<V>& s) {
    using S = ir::GraphSelectorT<V>;
    // The node is a variant, so at most one of these four tests holds, and a selector of another
    // kind adds no name.
    if (const auto* p = std::get_if<typename S::Prop>(&s.node)) names_.keys.note_read(p->key);
    if (const auto* p = std::get_if<typename S::StartNodeProp>(&s.node)) names_.keys.note_read(p->key);
    if (const auto* p = std::get_if<typename S::EndNodeProp>(&s.node)) names_.keys.note_read(p->key);
    if (const auto* p = std::get_if<typename S::HasLabel>(&s.node)) names_.labels.note_read(p->label);
  }

  template <class V>
  void operand(const ir::PredAccessT<V>& a) {
    using A = ir::PredAccessT<V>;
    // There is no catch-all handler, so a new operand kind fails to compile until someone decides
    // here whether it carries a name.
    std::visit(types::Overload{
                   [&](const typename A::Prop& p) { names_.keys.note_read(p.key); },
                   [&](const typename A::RowField& f) { names_.keys.note_read(f.field); },
                   [&](const typename A::Label& l) { names_.labels.note_read(l.label); },
                   [&](const typename A::Expr& e) { expr(*e.expr); },
                   [](const typename A::Const&) {},
                   [](const typename A::BindCol&) {},
               },
               a.node);
  }

  // The elements' labels, types and property keys, then the pattern's own
  // condition (symbolic in both forms).
  template <class V>
  void pattern(const ir::IRExistsPatternT<V>& p) {
    using Element = ir::IRPatternElementT<V>;
    // Names in a tested pattern are reads: testing for a label that was never stored must not
    // create it.
    for (const Element& element : p.elements) {
      std::visit(types::Overload{
                     [&](const typename Element::Node& n) {
                       for (const std::string& label : n.labels) names_.labels.note_read(label);
                       for (const auto& [key, value] : n.props) names_.keys.note_read(key);
                     },
                     [&](const typename Element::Edge& e) {
                       for (const std::string& type : e.types) names_.edge_types.note_read(type);
                       for (const auto& [key, value] : e.props) names_.keys.note_read(key);
                     },
                 },
                 element.node);
    }
    // where_ is an optional around a pointer, hence the two dereferences. This call closes the
    // loop from filter to pattern and back to filter, which depth_ bounds.
    if (p.where_) filter(**p.where_);
  }

  // The names of a full-query body Stage 3 decides as a pattern test.
  template <class V>
  void subquery(const ir::IRExistsSubqueryT<V>& s) {
    // Maps each outer variable the body uses to its kind; emplace keeps the first kind if an alias
    // is listed twice.
    std::map<std::string, ir::VarKind> outer;
    for (const auto& correlation : s.correlations) outer.emplace(correlation.alias, correlation.kind);
    // An empty answer tells the lowering that the name is not bound outside, so it belongs to the
    // body. The lambda borrows outer, so it must not be kept beyond this call.
    const ir::VarClassifier outer_kind = [&outer](const std::string& name) -> std::optional<ir::VarKind> {
      const auto found = outer.find(name);
      if (found == outer.end()) return std::nullopt;
      return found->second;
    };
    // A body that cannot be lowered to a pattern test adds no names at all.
    if (auto test = ir::lower_exists_query_as_pattern(s.body, outer_kind)) filter(test->filter);
  }

  void return_item(const ir::ReturnItem& item) {
    using R = ir::ReturnItem;
    if (const auto* p = std::get_if<R::NodeProperty>(&item.node)) names_.keys.note_read(p->key);
    if (const auto* p = std::get_if<R::EdgeProperty>(&item.node)) names_.keys.note_read(p->key);
    if (const auto* s = std::get_if<R::Scalar>(&item.node)) expr(s->expr);
    // An aggregate's argument is a node property, an edge property or an expression when it
    // carries names; other forms add nothing.
    if (const auto* a = std::get_if<R::Agg>(&item.node)) {
      const ir::AggArg& arg = a->item.arg;
      if (const auto* p = std::get_if<ir::AggArg::NodeProp>(&arg.node)) names_.keys.note_read(p->key);
      if (const auto* p = std::get_if<ir::AggArg::EdgeProp>(&arg.node)) names_.keys.note_read(p->key);
      if (const auto* e = std::get_if<ir::AggArg::Expr>(&arg.node)) expr(e->expr);
      // The percentile is an expression separate from the argument and may read keys of its own.
      if (a->item.percentile) expr(*a->item.percentile);
    }
  }

  void item_names(const ir::SetWrite& write) { set(write); }
  void item_names(const ir::RemoveWrite& write) { remove(write); }

  // Literal values cannot mention names, so only their keys are noted; dynamic values are walked
  // for the names they read.
  void written_props(const ir::LiteralProps& literal, const ir::DynamicProps& dynamic) {
    for (const auto& [key, value] : literal) names_.keys.note_write(key);
    for (const auto& [key, value] : dynamic) {
      names_.keys.note_write(key);
      expr(value);
    }
  }

  // Borrowed from the caller, so the BlockNames must outlive the walk.
  BlockNames& names_;
  std::size_t depth_ = 0;
};

// Unnamed nodes and edges show up as empty strings and are skipped; variable-length edges use an
// empty optional instead. Only the plan's own lists are read here, in the order nodes, edges,
// variable-length edges.
void add_entity_variables(const ir::HybridPlan& plan, BlockNames& names) {
  for (const std::string& name : plan.node_names)
    if (!name.empty()) names.entity_variables.push_back(name);
  for (const std::string& name : plan.edge_names)
    if (!name.empty()) names.entity_variables.push_back(name);
  for (const ir::VarLenEdgeBinding& edge : plan.varlen_edges)
    if (edge.name) names.entity_variables.push_back(*edge.name);
}

// The labels, types and keys a pattern's elements test.
void pattern_element_names(const std::vector<ir::NodeBinding>& nodes, const std::vector<ir::EdgeBinding>& edges,
                           const std::vector<ir::VarLenEdgeBinding>& varlen_edges, BlockNameWalk& walk,
                           BlockNames& names) {
  // Labels and types go straight into names while filters go through walk, so both arguments must
  // refer to the same BlockNames.
  for (const ir::NodeBinding& node : nodes) {
    for (const std::string& label : node.labels) names.labels.note_read(label);
    if (node.filter) walk.filter(*node.filter);
  }
  for (const ir::EdgeBinding& edge : edges) {
    for (const std::string& type : edge.types) names.edge_types.note_read(type);
    if (edge.filter) walk.filter(*edge.filter);
  }
  for (const ir::VarLenEdgeBinding& edge : varlen_edges) {
    for (const std::string& type : edge.types) names.edge_types.note_read(type);
    if (edge.filter) walk.filter(*edge.filter);
  }
}

}  // namespace

BlockNames collect_block_names(const ir::HybridPlan& plan) {
  BlockNames names;
  BlockNameWalk walk(names);
  pattern_element_names(plan.nodes, plan.edges, plan.varlen_edges, walk, names);
  if (plan.filter) walk.filter(*plan.filter);
  // Each optional group has its own elements and condition, which the plan's main lists are not
  // used for here.
  for (const ir::OptionalMatchPlan& group : plan.optionals) {
    pattern_element_names(group.nodes, group.edges, group.varlen_edges, walk, names);
    if (group.filter) walk.filter(*group.filter);
  }
  for (const ir::UnwindSource& unwind : plan.unwinds) walk.expr(unwind.source);
  if (plan.projection) walk.projection(*plan.projection);
  for (const ir::WriteOp& write : plan.writes) {
    // A write is one variant alternative, so at most one of these tests holds.
    if (const auto* create = std::get_if<ir::CreateWrite>(&write)) walk.create(*create);
    if (const auto* set = std::get_if<ir::SetWrite>(&write)) walk.set(*set);
    if (const auto* remove = std::get_if<ir::RemoveWrite>(&write)) walk.remove(*remove);
    if (const auto* merge = std::get_if<ir::MergeWrite>(&write)) walk.merge(*merge);
  }
  // Set for any write, even one that named nothing above, so an empty set of written names does
  // not mean a read-only block.
  names.writes = !plan.writes.empty();
  add_entity_variables(plan, names);
  return names;
}

}  // namespace zarn::runtime
