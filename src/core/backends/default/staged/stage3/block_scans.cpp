/*
 * Answers questions about what a block's plan reads: which row fields, which paths, whether a row
 * or value is needed whole, and whether a filter must look into the graph. One traversal,
 * scan_plan, knows where a plan keeps its expressions and reports them to the hooks of a scan
 * object, and each scan keeps its own running answer. The functions at the end build a scan, run
 * the traversal and read the result. Hooks only add names or turn a flag on, so the order in which
 * the plan is visited does not affect an answer. The filter test walks a single filter instead of
 * a plan.
 */
#include "core/backends/default/staged/stage3/block_scans.h"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/backends/default/sql/path_ref_scans.h"
#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/handed_on_rows.h"
#include "core/engine/ir/ir_walk.h"
#include "types/overload.h"

namespace zarn::staged {

namespace block_scans_detail {

using namespace engine::ir;

// Visits every node of an expression tree. Iterative, so a deep tree costs
// heap, not stack.
template <class V, class F>
void visit_expr_nodes(const IRExprT<V>& root, F&& visit) {
  // The stack holds pointers into the tree, so the tree must stay unchanged during the walk. A
  // node is visited before its children, and the child pushed last comes first, so a visitor must
  // not rely on source order.
  std::vector<const IRExprT<V>*> pending{&root};
  while (!pending.empty()) {
    const IRExprT<V>* expr = pending.back();
    pending.pop_back();
    visit(*expr);
    for_each_child(*expr, [&pending](const IRExprT<V>& child) { pending.push_back(&child); });
  }
}

// Visits every node of a filter tree (`on_node`) and every predicate
// operand (`on_access`).
template <class V, class NodeF, class AccessF>
void visit_filter(const WhereIRT<V>& root, NodeF&& on_node, AccessF&& on_access) {
  using Where = WhereIRT<V>;
  std::vector<const Where*> pending{&root};
  while (!pending.empty()) {
    const Where* filter = pending.back();
    pending.pop_back();
    // Runs before the kind is tested, because a node that is no predicate, AND, OR or NOT matches
    // none of the branches below: this call is the only notice of it, and the walk does not enter
    // it.
    on_node(*filter);
    if (const auto* pred = filter->template get_if<typename Where::Pred>()) {
      on_access(pred->value.lhs);
      // A predicate may have no right operand, so only the left one is passed on unconditionally.
      if (pred->value.rhs) on_access(*pred->value.rhs);
    } else if (const auto* all = filter->template get_if<typename Where::And>()) {
      for (const auto& child : all->value) pending.push_back(&*child);
    } else if (const auto* any = filter->template get_if<typename Where::Or>()) {
      for (const auto& child : any->value) pending.push_back(&*child);
    } else if (const auto* negated = filter->template get_if<typename Where::Not>()) {
      pending.push_back(&*negated->value);
    }
  }
}

// Calls `scan.entity(name)` on a row value a SET or REMOVE item writes
// through.
template <class Scan>
void scan_set_entity(const SetEntity& target, Scan& scan) {
  // An empty row name means the item does not write through a row value, so there is no variable
  // to report.
  if (!target.row.empty()) scan.entity(target.row);
}

// Calls `scan.expr(e)` on every expression a SET item reads.
template <class Scan>
void scan_set_item(const SetWrite& write, Scan& scan) {
  // The visitor has no catch-all case, so a new kind of SET item fails to compile here until
  // someone decides what it reads.
  std::visit(types::Overload{
                 [&scan](const SetWrite::Property& item) {
                   scan_set_entity(item.target, scan);
                   scan.expr(item.value);
                 },
                 [&scan](const SetWrite::MapLiteral& item) {
                   scan_set_entity(item.target, scan);
                   for (const auto& entry : item.entries) scan.expr(entry.second);
                 },
                 [&scan](const SetWrite::MapFrom& item) {
                   scan_set_entity(item.target, scan);
                   scan.expr(item.source);
                 },
                 [&scan](const SetWrite::Labels& item) { scan_set_entity(item.node, scan); },
             },
             write.node);
}

// A REMOVE item carries no expression to scan: only the row value it may write through is
// reported.
template <class Scan>
void scan_remove_item(const RemoveWrite& write, Scan& scan) {
  std::visit(types::Overload{
                 [&scan](const RemoveWrite::Properties& item) { scan_set_entity(item.target, scan); },
                 [&scan](const RemoveWrite::Labels& item) { scan_set_entity(item.node, scan); },
             },
             write.node);
}

template <class Scan>
void scan_create_ref(const CreateNodeRef& ref, Scan& scan) {
  // Only an end that refers to an existing node names a variable the block reads. Other forms of
  // the reference are passed over.
  if (const auto* existing = std::get_if<CreateNodeRef::Existing>(&ref.node)) scan.entity(existing->name);
}

template <class Scan>
void scan_merge_action(const MergeAction& action, Scan& scan) {
  if (const auto* set = std::get_if<SetWrite>(&action)) scan_set_item(*set, scan);
  if (const auto* remove = std::get_if<RemoveWrite>(&action)) scan_remove_item(*remove, scan);
}

// Calls `scan.expr(e)` on every expression of the plan (the MATCH, its
// OPTIONAL MATCH groups, UNWIND sources, writes and projection) but the
// variables a WITH passes on unchanged, which go to `scan.handed_on(e)`,
// `scan.ordered_by(name)` on every variable the projection sorts by,
// `scan.access(a)` on every predicate operand, in either form (a
// predicate's expression operand is passed to `expr` as well), and
// `scan.entity(name)` on every value variable a write uses as a node or
// relationship.
template <class Scan>
void scan_plan(const HybridPlan& plan, Scan& scan) {
  // Generic over the filter's form, since the bindings and the plan's own filter may hold
  // variables as slots while the projection's filter holds them by name. A scan's access and expr
  // hooks must therefore accept both forms.
  const auto filter = [&scan](const auto& where) {
    visit_filter(
        where, [](const auto&) {},
        [&scan](const auto& access) {
          using Access = std::remove_cvref_t<decltype(access)>;
          scan.access(access);
          // The operand goes to both hooks, so a scan's access hook need only handle the direct
          // forms such as a row field; whatever is nested inside an expression reaches its expr
          // hook.
          if (const auto* expr = std::get_if<typename Access::Expr>(&access.node)) scan.expr(*expr->expr);
        });
  };
  const auto bindings = [&filter](const auto& nodes, const auto& edges, const auto& varlen_edges) {
    for (const NodeBinding& node : nodes) {
      if (node.filter) filter(*node.filter);
    }
    for (const EdgeBinding& edge : edges) {
      if (edge.filter) filter(*edge.filter);
    }
    for (const VarLenEdgeBinding& edge : varlen_edges) {
      if (edge.filter) filter(*edge.filter);
    }
  };
  bindings(plan.nodes, plan.edges, plan.varlen_edges);
  if (plan.filter) filter(*plan.filter);
  for (const OptionalMatchPlan& group : plan.optionals) {
    bindings(group.nodes, group.edges, group.varlen_edges);
    if (group.filter) filter(*group.filter);
  }
  for (const UnwindSource& unwind : plan.unwinds) {
    // A scan that declares an unwind_source hook receives UNWIND sources apart from other
    // expressions; the rest see them as ordinary reads. The choice is made at compile time, so a
    // hook whose signature does not fit is silently ignored and the source goes to expr.
    if constexpr (requires { scan.unwind_source(unwind.source); }) {
      scan.unwind_source(unwind.source);
    } else {
      scan.expr(unwind.source);
    }
  }
  for (const WriteOp& write : plan.writes) {
    if (const auto* create = std::get_if<CreateWrite>(&write)) {
      for (const CreateNodeSpec& node : create->nodes) {
        for (const auto& prop : node.dynamic_props) scan.expr(prop.second);
      }
      for (const CreateEdgeSpec& edge : create->edges) {
        scan_create_ref(edge.from, scan);
        scan_create_ref(edge.to, scan);
        for (const auto& prop : edge.dynamic_props) scan.expr(prop.second);
      }
    } else if (const auto* merge = std::get_if<MergeWrite>(&write)) {
      // A MERGE of a single node has no right side. The null pointer stands for it, so both sides
      // share one loop body.
      for (const MergeNode* node : {&merge->left, merge->right ? &*merge->right : nullptr}) {
        if (node == nullptr) continue;
        // A bound node is one the rows already hold, so its variable is read. An unbound one is
        // matched or created by the MERGE itself and names nothing to report.
        if (node->bound) scan.entity(node->var);
        for (const auto& prop : node->props) scan.expr(prop.second);
      }
      if (merge->edge) {
        for (const auto& prop : merge->edge->props) scan.expr(prop.second);
      }
      // Both action lists are scanned because which of them applies is known only when the block
      // runs.
      for (const auto* actions : {&merge->on_create, &merge->on_match}) {
        for (const MergeAction& action : *actions) scan_merge_action(action, scan);
      }
    } else if (const auto* set = std::get_if<SetWrite>(&write)) {
      scan_set_item(*set, scan);
    } else if (const auto* remove = std::get_if<RemoveWrite>(&write)) {
      scan_remove_item(*remove, scan);
    } else if (const auto* deletion = std::get_if<DeleteWrite>(&write)) {
      for (const DeleteTarget& target : deletion->targets) {
        if (const auto* expr = std::get_if<DeleteTarget::Expr>(&target.node)) scan.expr(expr->expr);
      }
    }
  }
  if (!plan.projection) return;
  const Projection& projection = *plan.projection;
  for (const ReturnItem& item : projection.items) {
    if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node)) {
      // Told apart from a plain scalar because the scans disagree on it: a row passed on unchanged
      // does not need its whole value, yet passing a value on still counts as using it.
      if (handed_on_variable(projection, item) != nullptr) {
        scan.handed_on(scalar->expr);
      } else {
        scan.expr(scalar->expr);
      }
    } else if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node)) {
      // An aggregate whose argument is no expression has nothing to scan there, but its percentile
      // is still an expression of its own.
      if (const auto* arg = std::get_if<AggArg::Expr>(&agg->item.arg.node)) scan.expr(arg->expr);
      if (agg->item.percentile) scan.expr(*agg->item.percentile);
    }
  }
  // A sort key that is no item of the projection names a variable.
  for (const auto& key : projection.order_by) {
    // With `RETURN r.x AS y ORDER BY y` the key y is an item whose expression was scanned above,
    // so nothing more is reported. With `ORDER BY r` no item has that alias, and r itself is
    // reported as read.
    const bool item = std::any_of(projection.items.begin(), projection.items.end(),
                                  [&key](const ReturnItem& it) { return projection_alias(it) == key.first; });
    if (!item) scan.ordered_by(key.first);
  }
  // The projection's filter holds either an expression or a filter tree, so at most one of these
  // two lines applies.
  if (const auto* expr = std::get_if<IRExpr>(&projection.filter.node)) scan.expr(*expr);
  if (const auto* where = std::get_if<WhereIR>(&projection.filter.node)) filter(*where);
  if (projection.skip) scan.expr(*projection.skip);
  if (projection.limit) scan.expr(*projection.limit);
}

// Gathers the fields read from each row alias. Uses of a whole row add nothing, so an alias
// missing from the result may still be read whole; WholeRowScan answers that question.
struct RowFieldScan {
  RowFields fields;

  template <class V>
  void expr(const IRExprT<V>& root) {
    visit_expr_nodes(root, [this](const IRExprT<V>& node) {
      if (const auto* field = node.template get_if<typename IRExprT<V>::RowField>()) {
        fields[field->alias].insert(field->field);
      }
    });
  }
  template <class V>
  void access(const PredAccessT<V>& operand) {
    // A row field can stand directly as a predicate operand, outside any expression, so the expr
    // hook alone would miss it.
    if (const auto* field = std::get_if<typename PredAccessT<V>::RowField>(&operand.node)) {
      fields[field->alias].insert(field->field);
    }
  }
  void handed_on(const IRExpr& item) { expr(item); }
  void ordered_by(const std::string&) {}
  void entity(const std::string&) {}
};

// Whether the expressions use the alias other than by a field kept in its
// own column: whole, by a field read out of its value, or (in resolved
// form, where variables are slots) through any variable at all.
struct WholeRowScan {
  // Held by reference: the alias must outlive the scan.
  const std::string& alias;
  bool whole = false;

  void field(const std::string& name, const std::string& field_name) {
    if (name == alias && !field_has_own_column(field_name)) whole = true;
  }
  template <class V>
  void expr(const IRExprT<V>& root) {
    using Expr = IRExprT<V>;
    visit_expr_nodes(root, [this](const Expr& node) {
      if (const auto* row = node.template get_if<typename Expr::RowField>()) field(row->alias, row->field);
      if (const auto* var = node.template get_if<typename Expr::Var>()) {
        // A resolved variable carries a slot, which cannot be compared with the alias here.
        // Counting it as a whole read errs on the side of building the value; the opposite guess
        // could leave a reader without it.
        if constexpr (std::is_same_v<V, std::string>) whole = whole || var->var == alias;
        else whole = true;
      }
    });
  }
  template <class V>
  void access(const PredAccessT<V>& operand) {
    if (const auto* row = std::get_if<typename PredAccessT<V>::RowField>(&operand.node)) field(row->alias, row->field);
    if (const auto* column = std::get_if<typename PredAccessT<V>::BindCol>(&operand.node))
      whole = whole || column->name == alias;
  }
  // A row passed on unchanged is handed on by its rowid.
  void handed_on(const IRExpr&) {}
  // Sorting by the alias compares the row's value itself, so its separate field columns are not
  // enough.
  void ordered_by(const std::string& name) { whole = whole || name == alias; }
  // A write through the value as a node or relationship reads it whole.
  void entity(const std::string& name) { whole = whole || name == alias; }
};

// Whether the plan reads the value variable other than through the lists
// it unwinds: by name (symbolic form), by its value column (resolved form),
// as a row, or in a pattern, whose names this scan does not follow.
struct ValueUseScan {
  // The same variable in its two forms: the name for symbolic expressions, and its index in the
  // plan's value_vars for resolved ones. Both must describe one variable, or the two halves of the
  // scan would answer for different ones.
  const std::string& name;
  Slot column;
  bool used = false;

  // Deliberately empty. Its presence makes scan_plan route UNWIND sources here instead of to expr,
  // so a list that is only unwound does not count as used.
  template <class V>
  void unwind_source(const IRExprT<V>&) {}
  template <class V>
  void expr(const IRExprT<V>& root) {
    using Expr = IRExprT<V>;
    visit_expr_nodes(root, [this](const Expr& node) {
      if (const auto* row = node.template get_if<typename Expr::RowField>()) used = used || row->alias == name;
      // The count's pattern may name the variable, and its names are not examined, so the value is
      // taken as used.
      if (node.template get_if<typename Expr::PatternCount>() != nullptr) used = true;
      std::visit(
          [this](const auto& alternative) {
            using Alt = std::remove_cvref_t<decltype(alternative)>;
            // In symbolic form four kinds of node hold a variable name, and all are compared with
            // the name. In resolved form only Var is compared, by slot: for column 2, a Var with
            // slot 2 counts and one with slot 1 does not.
            constexpr bool is_ref = std::is_same_v<Alt, typename Expr::Var> ||
                                    std::is_same_v<Alt, typename Expr::RuntimeNodeRef> ||
                                    std::is_same_v<Alt, typename Expr::RuntimeEdgeRef> ||
                                    std::is_same_v<Alt, typename Expr::RuntimePathRef>;
            if constexpr (is_ref && std::is_same_v<V, std::string>) {
              used = used || alternative.var == name;
            } else if constexpr (std::is_same_v<Alt, typename Expr::Var>) {
              used = used || alternative.var == column;
            }
          },
          node.node);
    });
  }
  template <class V>
  void access(const PredAccessT<V>& operand) {
    if (const auto* row = std::get_if<typename PredAccessT<V>::RowField>(&operand.node)) {
      used = used || row->alias == name;
    }
    if (const auto* column_ref = std::get_if<typename PredAccessT<V>::BindCol>(&operand.node)) {
      used = used || column_ref->name == name;
    }
  }
  void entity(const std::string& entity_name) { used = used || entity_name == name; }
  // Unlike in WholeRowScan, passing the variable on counts as a use, since the next block then
  // needs its value in the rows.
  template <class V>
  void handed_on(const IRExprT<V>& item) {
    expr(item);
  }
  void ordered_by(const std::string& key) { used = used || key == name; }
};

// The paths the plan's expressions name, in either form (a resolved
// expression holds a path by its index); every path of the block when one
// holds a runtime path reference, which may be any of them.
struct PathIdScan {
  // Builds one lookup per form. The second maps an index to itself, so the same collecting
  // function serves resolved expressions, and both skip names whose index is negative.
  explicit PathIdScan(const HybridPlan& plan) {
    for (const auto& [name, index] : plan.path_map) {
      if (index < 0) continue;
      by_name.emplace(name, index);
      by_index.emplace(index, index);
    }
  }

  std::map<std::string, Slot> by_name;
  std::map<Slot, Slot> by_index;
  std::set<Slot> ids;
  bool any_path = false;

  // For path items of the projection, which hold their index directly instead of in an expression.
  void note(Slot slot) { ids.insert(slot); }

  template <class V>
  void expr(const IRExprT<V>& root) {
    // Once set, the flag stays set: a single runtime reference anywhere in the plan widens the
    // result to all paths with an index.
    any_path = any_path || sql::expr_has_runtime_path_ref(root);
    if constexpr (std::is_same_v<V, SymbolicVar>) {
      sql::collect_expr_path_ids(root, by_name, ids);
    } else {
      sql::collect_expr_path_ids(root, by_index, ids);
    }
  }
  // Nothing to do for a direct operand: a path named inside an operand's expression arrives
  // through expr.
  template <class V>
  void access(const PredAccessT<V>&) {}

  // With paths p at 0, q at 1 and x at -1, a plan naming only p gives {0}. If it also holds a
  // runtime path reference the result is {0, 1}, and x never appears. The sign is tested before
  // the cast, because -1 would turn into a huge unsigned index.
  std::set<std::uint64_t> result() const {
    std::set<std::uint64_t> out;
    for (const Slot id : ids) {
      if (id >= 0) out.insert(static_cast<std::uint64_t>(id));
    }
    if (any_path) {
      for (const auto& [index, same] : by_index) out.insert(static_cast<std::uint64_t>(index));
    }
    return out;
  }
  void handed_on(const IRExpr& item) { expr(item); }
  void ordered_by(const std::string&) {}
  void entity(const std::string&) {}
};

// True for property access by a dynamic key, for pattern counts, and for graph selectors that read
// properties or their keys. Any other selector leaves the answer as it was, so a new selector that
// needs stored properties must be added to this list.
bool expr_reads_graph(const ResolvedIRExpr& root) {
  using Selector = ResolvedGraphSelector;
  bool reads = false;
  visit_expr_nodes(root, [&reads](const ResolvedIRExpr& node) {
    if (node.get_if<ResolvedIRExpr::DynamicPropertyAccess>() ||
        node.get_if<ResolvedIRExpr::DynamicPropertyAccessExpr>() || node.get_if<ResolvedIRExpr::PatternCount>()) {
      reads = true;
    } else if (const auto* graph = node.get_if<ResolvedIRExpr::Graph>()) {
      const auto& selector = graph->selector.node;
      reads = reads || std::holds_alternative<Selector::StartNodeProp>(selector) ||
              std::holds_alternative<Selector::EndNodeProp>(selector) ||
              std::holds_alternative<Selector::Prop>(selector) || std::holds_alternative<Selector::Keys>(selector) ||
              std::holds_alternative<Selector::Properties>(selector) ||
              std::holds_alternative<Selector::KeyValueStrings>(selector);
    }
  });
  return reads;
}

}  // namespace block_scans_detail

RowFields collect_row_fields(const engine::ir::HybridPlan& plan) {
  block_scans_detail::RowFieldScan scan;
  block_scans_detail::scan_plan(plan, scan);
  // The explicit move matters: returning a member of a local object would otherwise copy it.
  return std::move(scan.fields);
}

// A plan that reads only fields with their own columns gives true, and so does one that never
// mentions the alias. One bare use, such as sorting by it, gives false.
bool reads_row_by_own_fields_only(const engine::ir::HybridPlan& plan, const std::string& alias) {
  block_scans_detail::WholeRowScan scan{alias};
  block_scans_detail::scan_plan(plan, scan);
  return !scan.whole;
}

bool reads_value_beyond_unwinds(const engine::ir::HybridPlan& plan, std::size_t column) {
  // A column past the end has no name to look for. Answering true keeps it treated as read and
  // avoids indexing out of range.
  if (column >= plan.value_vars.size()) return true;
  block_scans_detail::ValueUseScan scan{plan.value_vars[column], static_cast<engine::ir::Slot>(column)};
  block_scans_detail::scan_plan(plan, scan);
  return scan.used;
}

std::set<std::uint64_t> collect_path_ids(const engine::ir::HybridPlan& plan) {
  using engine::ir::ReturnItem;
  block_scans_detail::PathIdScan scan(plan);
  if (plan.projection) {
    for (const ReturnItem& item : plan.projection->items) {
      std::visit(
          [&scan](const auto& alternative) {
            using Item = std::remove_cvref_t<decltype(alternative)>;
            // scan_plan looks only at scalar and aggregate items, so paths returned whole, or as
            // their nodes, relationships or length, have to be noted here or they would be left
            // out.
            if constexpr (std::is_same_v<Item, ReturnItem::Path> || std::is_same_v<Item, ReturnItem::PathNodes> ||
                          std::is_same_v<Item, ReturnItem::PathRels> ||
                          std::is_same_v<Item, ReturnItem::PathLength>) {
              scan.note(alternative.var);
            }
          },
          item.node);
    }
  }
  block_scans_detail::scan_plan(plan, scan);
  return scan.result();
}

bool where_needs_lookup(const engine::ir::ResolvedWhereIR& filter) {
  using namespace engine::ir;
  bool needs = false;
  block_scans_detail::visit_filter(
      filter,
      [&needs](const ResolvedWhereIR& node) {
        // These tests are recognised by the node's kind, because they have no predicate operands
        // for the second callback to see.
        needs = needs || node.kind() == WhereKind::ExistsPattern || node.kind() == WhereKind::ExistsSubquery;
      },
      [&needs](const ResolvedPredAccess& operand) {
        // A property operand is enough by itself, and an expression operand counts only if
        // something inside it reads the graph. A comparison of a row field with a constant, for
        // example, needs no lookup.
        if (std::holds_alternative<ResolvedPredAccess::Prop>(operand.node)) needs = true;
        if (const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&operand.node)) {
          needs = needs || block_scans_detail::expr_reads_graph(*expr->expr);
        }
      });
  return needs;
}

}  // namespace zarn::staged
