/*
 * Turns the items of one SET or REMOVE clause into write ops appended to the caller's list. For
 * each item in turn, SetItemLowering finds the entities written, lowers the value and resolves it
 * to slots, then appends a SetWrite or a RemoveWrite. The length of the list before the first item
 * matters twice: it keeps removals from merging into an earlier clause, and it is the clause
 * number stamped on the new writes at the end. It must therefore be read before any item is
 * lowered.
 */
#include "core/engine/ir/lower_set_items.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/lower_clause_expr.h"
#include "core/engine/ir/lower_set_map_source.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/set_resolve.h"
#include "core/engine/segment_visitors.h"

namespace zarn::engine::ir {

namespace set_item_lowering {

// Sees only a value that is already the null constant after lowering. An expression that may turn
// out null when it runs stays an ordinary property write.
bool is_null_constant(const ResolvedIRExpr& value) {
  const auto* constant = value.get_if<ResolvedIRExpr::Const>();
  return constant != nullptr && std::holds_alternative<ql::NullV>(constant->value);
}

// Goes through any number of nested aliases. The result refers into `e`, so `e` must outlive it.
const ql::Expression& unaliased(const ql::Expression& e) {
  const ql::Expression* out = &e;
  while (const auto* alias = std::get_if<ql::Alias>(&out->node)) out = &*alias->expr;
  return *out;
}

class SetItemLowering {
 public:
  // Takes the clause's start from the current length of `writes`, so build it before the clause
  // appends anything, and use a new one for each clause. The membership test holds a reference to
  // the values map, which must stay alive as long.
  SetItemLowering(const SetItemScopes& scopes, std::vector<WriteOp>& writes)
      : scopes_(scopes),
        writes_(writes),
        clause_(writes.size()),
        graph_vars_(VarScopes::over(scopes.nodes, scopes.edges)),
        is_row_var_([&values = scopes.values](const std::string& name) { return values.contains(name); }) {}

  void item(const ql::Expression& item) {
    const auto* general = std::get_if<ql::GeneralExpr>(&item.node);
    if (general == nullptr) throw invalid_query("Unsupported item in SET clause");
    std::visit(
        [this](const auto& op) {
          using Op = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<Op, ql::Assign>) {
            assign(*op.target, *op.value);
          } else if constexpr (std::is_same_v<Op, ql::PlusAssign>) {
            plus_assign(*op.target, *op.value);
          } else if constexpr (std::is_same_v<Op, ql::AddLabels>) {
            writes_.emplace_back(SetWrite{SetWrite::Labels{labelled_node(*op.target, "SET"), op.labels}});
          } else if constexpr (std::is_same_v<Op, ql::RemoveLabels>) {
            writes_.emplace_back(RemoveWrite{RemoveWrite::Labels{labelled_node(*op.target, "REMOVE"), op.labels}});
          } else {
            throw invalid_query("Unsupported item in SET clause");
          }
        },
        *general);
  }

 private:
  static const std::string& labels_target(const ql::Expression& target, std::string_view clause) {
    const std::string* name = var_name(target);
    if (name == nullptr) throw invalid_query(std::string(clause) + " labels needs a variable on the left");
    return *name;
  }

  // Graph variables hide row values: a name found in both nodes and values is treated as the node.
  bool is_row_value(const std::string& name) const {
    return !scopes_.nodes.contains(name) && !scopes_.edges.contains(name) && scopes_.values.contains(name);
  }

  // The graph variable `name`; for a row value, the node and the
  // relationship it may hold, each written where the value holds one.
  std::vector<SetEntity> entities(const std::string& name) const {
    // Slot 0 is only filler here; the row name identifies the entity. Since it is unknown whether
    // the value holds a node or a relationship, one SET x.a = 1 produces two writes.
    if (is_row_value(name)) return {SetEntity{0, false, name}, SetEntity{0, true, name}};
    const SetTarget target = resolve_set_target(name, scopes_.nodes, scopes_.edges);
    return {SetEntity{target.slot, !target.is_node, {}}};
  }

  // Labels belong to nodes, so a row value gives one node entity here and not the pair that
  // entities() returns.
  SetEntity labelled_node(const ql::Expression& target, std::string_view clause) const {
    const std::string& name = labels_target(target, clause);
    if (is_row_value(name)) return SetEntity{0, false, name};
    return SetEntity{require_node_var(name, scopes_.nodes), false, {}};
  }

  // Lowers to the symbolic form first, where row names are recognised through is_row_var_, and
  // then checks it and puts in the slots.
  ResolvedIRExpr value(const ql::Expression& e) const {
    const IRExpr lowered = lower_expr_hybrid(e, HybridScope{graph_vars_, is_row_var_});
    return check_and_resolve_set_expr(lowered, scopes_.nodes, scopes_.edges, scopes_.values);
  }

  void assign(const ql::Expression& target, const ql::Expression& source) {
    if (const auto access = match_property_access(target)) {
      const auto& [var, key] = *access;
      // The target is resolved before the source is lowered, so an unknown target is reported
      // ahead of a fault in the value.
      const std::vector<SetEntity> written = entities(var);
      // Lowered once and copied into the write of each entity.
      const ResolvedIRExpr lowered = value(source);
      for (const SetEntity& entity : written) {
        if (is_null_constant(lowered)) {
          remove_property(entity, key);
        } else {
          writes_.emplace_back(SetWrite{SetWrite::Property{entity, key, lowered}});
        }
      }
      return;
    }
    const std::string* name = var_name(target);
    if (name == nullptr) throw invalid_query("Unsupported SET assignment LHS");
    whole_entity(*name, source, true);
  }

  void plus_assign(const ql::Expression& target, const ql::Expression& source) {
    const std::string* name = var_name(target);
    if (name == nullptr) throw invalid_query("`+=` in SET is only allowed on a variable");
    whole_entity(*name, source, false);
  }

  // v = source, v += source.
  void whole_entity(const std::string& name, const ql::Expression& source, bool replace) {
    // `replace` is true for v = source and false for v += source; it is passed on in the write,
    // and nothing is removed here.
    const std::vector<SetEntity> written = entities(name);
    const ql::Expression& e = unaliased(source);
    if (const auto* map = std::get_if<ql::MapE>(&e.node)) {
      SetMapEntries entries;
      // Entries keep their source order. A null entry stays in the literal as a value, unlike SET
      // n.k = null, which becomes a removal.
      for (const ql::MapEntry& entry : map->entries) entries.emplace_back(entry.key, value(entry.value));
      for (const SetEntity& entity : written) {
        writes_.emplace_back(SetWrite{SetWrite::MapLiteral{entity, entries, replace}});
      }
      return;
    }
    // A row value holding a map is read whole.
    const std::string* row = var_name(e);
    // Handled apart because lower_set_map_source refuses a bare name that is no graph variable.
    const bool row_value = row != nullptr && !graph_vars_.kind_of(*row) && scopes_.values.contains(*row);
    const NameSlots no_more_nodes;
    const IRExpr lowered = row_value ? IRExpr(IRExpr::Var{*row})
                                     : lower_set_map_source(e, WriteScope::over(scopes_.nodes, scopes_.edges,
                                                                                no_more_nodes));
    const ResolvedIRExpr resolved = check_and_resolve_set_expr(lowered, scopes_.nodes, scopes_.edges, scopes_.values);
    for (const SetEntity& entity : written) {
      writes_.emplace_back(SetWrite{SetWrite::MapFrom{entity, resolved, replace}});
    }
  }

  // Only the last write is considered for merging. REMOVE n.b, n.a gives one op with the keys [a,
  // b], while REMOVE n.a, m.b, n.c gives three. For a row value x the node and relationship
  // removals alternate, so REMOVE x.a, x.b gives four.
  void remove_property(const SetEntity& target, const std::string& key) {
    // Removals of one entity merge within the clause only: the clause's
    // items apply together, a later clause's after them.
    RemoveWrite::Properties* last = nullptr;
    // Makes sure the last write belongs to this clause, and also that back() is not called on an
    // empty list.
    if (writes_.size() > clause_) {
      if (auto* remove = std::get_if<RemoveWrite>(&writes_.back())) {
        last = std::get_if<RemoveWrite::Properties>(&remove->node);
      }
    }
    // The row name is compared as well, because the filler slot 0 of a row value can equal the
    // slot of a real graph variable.
    if (last == nullptr || last->target.slot != target.slot || last->target.is_edge != target.is_edge ||
        last->target.row != target.row) {
      writes_.emplace_back(RemoveWrite{RemoveWrite::Properties{target, {}}});
      // The pointer is taken after the append, since growing the vector may move its elements.
      last = &std::get<RemoveWrite::Properties>(std::get<RemoveWrite>(writes_.back()).node);
    }
    std::vector<std::string>& keys = last->keys;
    // Keeps the keys sorted and free of repeats: adding b to [a, c] gives [a, b, c], and adding b
    // again changes nothing.
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key) keys.insert(at, key);
  }

  const SetItemScopes& scopes_;
  std::vector<WriteOp>& writes_;
  std::size_t clause_;  // the position of the clause's first write
  VarScopes graph_vars_;
  VarScopes::Membership is_row_var_;
};

}  // namespace set_item_lowering

void lower_set_items(const std::vector<ql::Expression>& items, const SetItemScopes& scopes,
                     std::vector<WriteOp>& writes, std::set<std::string>& referenced) {
  set_item_lowering::SetItemLowering lowering(scopes, writes);
  const std::size_t clause = writes.size();
  for (const ql::Expression& item : items) {
    engine::NameSet found;
    expr_free_variables(item, found, {});
    referenced.insert(found.begin(), found.end());
    lowering.item(item);
  }
  // With 4 writes present on entry and 3 added, the ops at 4, 5 and 6 all get clause 4. Merged
  // removals leave fewer writes than items, which is why the loop runs over the writes.
  for (std::size_t i = clause; i < writes.size(); ++i) {
    if (auto* set = std::get_if<SetWrite>(&writes[i])) set->clause = clause;
    if (auto* remove = std::get_if<RemoveWrite>(&writes[i])) remove->clause = clause;
  }
}

}  // namespace zarn::engine::ir
