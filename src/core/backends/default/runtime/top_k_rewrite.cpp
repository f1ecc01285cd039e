/*
 * Moves the ORDER BY and LIMIT of a final RETURN into the WITH of the block before it.
 * apply_top_k_rewrite walks neighbouring blocks, top_k_with checks the shape of each pair, and
 * TopKWith edits a copy of the WITH one sort key at a time. A key that cannot be expressed over
 * the WITH's output abandons the whole copy, so a block is either rewritten completely or left as
 * it was.
 */
#include "core/backends/default/runtime/top_k_rewrite.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/engine/ir/ir_utilities.h"
#include "core/engine/segment_visitors.h"

namespace zarn::runtime {

namespace top_k_rewrite_detail {

// A star item is excluded, since it does not name one column that could serve as a sort key.
const std::string* bare_name(const ql::Expression& e) {
  const auto* var = std::get_if<ql::VarE>(&e.node);
  return var != nullptr && var->name != "*" ? &var->name : nullptr;
}

// The WITH's output: the names it projects and what its aliases stand for.
struct WithNames {
  engine::NameSet names;
  engine::ir::BoundExpressions aliases;
  bool aggregates = false;
};

WithNames with_names(const ql::WithClause& with) {
  WithNames out;
  for (const ql::Expression& item : with.exprs) {
    out.aggregates = out.aggregates || engine::expr_has_aggregate(item);
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) {
      out.names.insert(alias->name);
      out.aliases.insert_or_assign(alias->name, *alias->expr);
    } else if (const std::string* name = bare_name(item)) {
      out.names.insert(*name);
    }
  }
  return out;
}

// An expression whose free variables cannot be collected is refused. One that reads no variable
// passes, because all_of over an empty set is true.
bool reads_only(const ql::Expression& e, const engine::NameSet& names) {
  engine::NameSet read;
  if (!engine::expr_free_variables(e, read, {})) return false;
  return std::all_of(read.begin(), read.end(), [&](const std::string& name) { return names.contains(name); });
}

// The RETURN item whose column is called `name`: its alias or its bare variable.
const ql::Expression* return_item_named(const ql::ReturnClause& ret, const std::string& name) {
  for (const ql::Expression& item : ret.exprs) {
    if (const auto* alias = std::get_if<ql::Alias>(&item.node); alias != nullptr && alias->name == name) return &item;
    if (const std::string* var = bare_name(item); var != nullptr && *var == name) return &item;
  }
  return nullptr;
}

bool returns_only(const engine::StatementBlock& next) {
  return next.patterns.empty() && next.optional_matches.empty() && next.unwinds.empty() && next.calls.empty() &&
         next.writes.empty() && !next.with_clause && next.return_clause.has_value();
}

class TopKWith {
 public:
  TopKWith(const ql::WithClause& with, const ql::ReturnClause& ret)
      : ret_(ret), names_(with_names(with)), out_(with) {}

  std::optional<ql::WithClause> build() {
    // The set is empty when the WITH has only `*` or unaliased expressions, which leaves no names
    // to check sort keys against.
    if (names_.names.empty()) return std::nullopt;
    for (std::size_t k = 0; k < ret_.order_by.size(); ++k) {
      if (!add_sort_item(k, ret_.order_by[k])) return std::nullopt;
    }
    out_.limit = ret_.limit;
    // out_ is moved away here, so build may be called only once per object.
    return std::move(out_);
  }

 private:
  bool add_sort_item(std::size_t position, const ql::SortItem& key) {
    const std::string* name = bare_name(key.expr);
    if (name == nullptr) return false;
    // The RETURN's own column of that name decides what is sorted, even
    // when the WITH projects a name alike.
    const ql::Expression* item = return_item_named(ret_, *name);
    const auto* alias = item != nullptr ? std::get_if<ql::Alias>(&item->node) : nullptr;
    if (alias == nullptr) {
      // Without an alias the key keeps its meaning only if the WITH projects that very name; both
      // places then sort on the same column.
      if (!names_.names.contains(*name)) return false;
      out_.order_by.push_back(key);
      return true;
    }
    const ql::Expression& value = *alias->expr;
    if (!reads_only(value, names_.names)) return false;
    if (const std::string* passed = bare_name(value)) {
      out_.order_by.push_back(ql::SortItem{ql::Expression(ql::VarE{*passed}), key.order});
      return true;
    }
    if (names_.aggregates) return false;
    // For WITH n.x AS a RETURN a + 1 AS b ORDER BY b DESC LIMIT 5, value is a + 1. The hidden item
    // becomes n.x + 1 under the prefix followed by 0, and the WITH sorts by that name DESC with
    // LIMIT 5.
    ql::Expression hidden_value = engine::ir::substitute_bound_vars_in_expr(value, names_.aliases);
    // The item gets its own alias below, so one left on top by the substitution is taken off
    // first.
    if (auto* top = std::get_if<ql::Alias>(&hidden_value.node)) hidden_value = ql::Expression(*top->expr);
    std::string hidden = std::string(kTopKOrderPrefix) + std::to_string(position);
    out_.exprs.emplace_back(ql::Alias{ql::Box<ql::Expression>(std::move(hidden_value)), hidden});
    out_.order_by.push_back(ql::SortItem{ql::Expression(ql::VarE{std::move(hidden)}), key.order});
    return true;
  }

  const ql::ReturnClause& ret_;
  WithNames names_;
  ql::WithClause out_;
};

}  // namespace top_k_rewrite_detail

std::optional<ql::WithClause> top_k_with(const engine::StatementBlock& block, const engine::StatementBlock& next) {
  using namespace top_k_rewrite_detail;
  if (!block.with_clause || block.return_clause || !returns_only(next)) return std::nullopt;
  const ql::WithClause& with = *block.with_clause;
  if (with.distinct || with.where_ || !with.order_by.empty() || with.skip || with.limit) return std::nullopt;
  const ql::ReturnClause& ret = *next.return_clause;
  if (ret.distinct || ret.order_by.empty() || !ret.limit || ret.skip) return std::nullopt;
  const auto aggregates = [](const ql::Expression& e) { return engine::expr_has_aggregate(e); };
  if (std::any_of(ret.exprs.begin(), ret.exprs.end(), aggregates)) return std::nullopt;
  if (std::any_of(ret.order_by.begin(), ret.order_by.end(),
                  [&](const ql::SortItem& key) { return aggregates(key.expr); }))
    return std::nullopt;
  return TopKWith(with, ret).build();
}

void apply_top_k_rewrite(std::vector<engine::StatementBlock>& blocks) {
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    // A rewritten pair ends at a block without a WITH, so the next round cannot rewrite that block
    // too.
    if (auto with = top_k_with(blocks[i], blocks[i + 1])) blocks[i].with_clause = std::move(*with);
  }
}

}  // namespace zarn::runtime
