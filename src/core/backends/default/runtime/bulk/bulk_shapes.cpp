/*
 * Decides whether parts of a parsed statement have a form the bulk scripts can express, and
 * translates them into small descriptions of endpoints and values. row_column_of and constant_cell
 * are the two basic tests: an expression is read from the row or is known beforehand.
 * bulk_value_of, the SET readers and the endpoint readers are built on them. A result of none
 * means the form is not covered, and one such part rejects the whole clause, so no partial
 * description comes out. The add_..._columns functions then collect which row keys the accepted
 * parts read.
 */
#include "core/backends/default/runtime/bulk/bulk_shapes.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/constant_args.h"
#include "core/engine/ir/internal_names.h"
#include "types/property_codec.h"

namespace zarn::runtime::bulk {
namespace {

// Keeps first-seen order, so the same statement gives the same column list each time.
void push_unique_column(std::vector<std::string>& columns, const std::string& name) {
  if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
}

// The operands of a left-nested chain of `+`, left to right; one operand for
// anything that is not an addition.
void collect_plus_operands(const ql::Expression& e, std::vector<const ql::Expression*>& out) {
  // Iterative on the left spine: a long chain must not recurse deeply.
  std::vector<const ql::Expression*> rights;
  // a + b + c is parsed as (a + b) + c. The walk collects c, then b, and stops at a; the output is
  // a followed by the collected operands in reverse, so a, b, c. In a + (b + c) the right side
  // stays a single operand, which keeps the written grouping.
  const ql::Expression* left = &e;
  for (;;) {
    const auto* arith = std::get_if<ql::ArithmeticExpr>(&left->node);
    if (arith == nullptr || arith->op != ql::ArithmeticOp::Plus || !arith->right) break;
    rights.push_back(&**arith->right);
    left = &*arith->left;
  }
  out.push_back(left);
  for (auto it = rights.rbegin(); it != rights.rend(); ++it) out.push_back(*it);
}

// The target key of `var.key = value`, with the value; none for other items.
std::optional<std::pair<std::string, const ql::Expression*>> assignment_to(const ql::Expression& item,
                                                                           const std::string& var) {
  // Other SET items, and assignments to a different variable, give none. The returned pointer
  // refers into the item, which must outlive it.
  const auto* general = std::get_if<ql::GeneralExpr>(&item.node);
  const auto* assign = general != nullptr ? std::get_if<ql::Assign>(general) : nullptr;
  if (assign == nullptr) return std::nullopt;
  const auto target = property_access_ref(*assign->target);
  if (!target || target->first != var) return std::nullopt;
  return std::make_pair(target->second, &*assign->value);
}

// coalesce(var.key, <row column>) for the same var and key.
std::optional<BulkKeepExisting> keep_existing_of(const ql::Expression& value, const std::string& var,
                                                 const std::string& key, const RowContext& rows) {
  const auto* call = std::get_if<ql::FunctionE>(&value.node);
  // The first argument must be the very property being set: n.a = coalesce(n.b, row.v) would
  // depend on another key, and the keep-existing form has no place for that. The second must come
  // from the row, so a constant fallback is not covered.
  if (call == nullptr || call->distinct || call->args.size() != 2 || !engine::ir::ascii_iequals(call->name, "coalesce"))
    return std::nullopt;
  const auto first = property_access_ref(call->args[0]);
  if (!first || first->first != var || first->second != key) return std::nullopt;
  auto column = row_column_of(call->args[1], rows);
  if (!column) return std::nullopt;
  return BulkKeepExisting{BulkColumn{std::move(*column)}};
}

// id(var) = <row column> (either side): the variable and the column.
std::optional<std::pair<std::string, std::string>> id_binding(const ql::Expression& condition, const RowContext& rows) {
  const auto* cmp = std::get_if<ql::ComparisonExpr>(&condition.node);
  if (cmp == nullptr || cmp->op != ql::ComparisonOp::Equals || !cmp->right) return std::nullopt;
  const ql::Expression& left = *cmp->left;
  const ql::Expression& right = **cmp->right;
  // Both orders are tried, so row.x = id(n) works like id(n) = row.x. Once one side is an id call,
  // the other must be a row column, or the search ends with none.
  for (const auto& [call, column] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
    auto bound = id_call_var(*call);
    if (!bound) continue;
    auto row_column = row_column_of(*column, rows);
    if (!row_column) return std::nullopt;
    return std::make_pair(std::move(*bound), std::move(*row_column));
  }
  return std::nullopt;
}

// The id bindings of a WHERE that is one binding or an AND of them, by
// variable; none when a conjunct is anything else or a variable is bound
// twice. Iterative on the left spine: a long chain must not recurse deeply.
std::optional<std::map<std::string, std::string>> id_bindings(const ql::Expression& where, const RowContext& rows) {
  // id(a) = row.x AND id(b) = row.y gives {a: x, b: y}. An OR, or any other comparison, ends up as
  // a conjunct that id_binding refuses.
  std::vector<const ql::Expression*> conjuncts;
  const ql::Expression* left = &where;
  for (;;) {
    const auto* conjunction = std::get_if<ql::BooleanExpr>(&left->node);
    if (conjunction == nullptr || conjunction->op != ql::BooleanOp::And || !conjunction->right) break;
    conjuncts.push_back(&**conjunction->right);
    left = &*conjunction->left;
  }
  conjuncts.push_back(left);
  std::map<std::string, std::string> bindings;
  for (const ql::Expression* conjunct : conjuncts) {
    auto binding = id_binding(*conjunct, rows);
    // emplace fails on a variable already bound, which rejects two conditions on the same node.
    if (!binding || !bindings.emplace(std::move(*binding)).second) return std::nullopt;
  }
  return bindings;
}

// Splits a node's property map into the one key looked up from the row and constant filters. (n:A
// {k: row.v, f: 1}) gives label A, key k, column v and a filter f = 1. At least one property must
// come from the row, since otherwise nothing ties the node to it.
std::optional<BulkNodeByKey> node_by_key(const ql::NodePattern& node, const RowContext& rows) {
  BulkNodeByKey found;
  found.labels = distinct_labels(node.labels);
  std::set<std::string> seen;
  bool has_key = false;
  for (const ql::MapEntry& entry : node.properties) {
    if (!seen.insert(entry.key).second) return std::nullopt;
    if (auto column = row_column_of(entry.value, rows)) {
      // A second row-driven property is refused, because the description has room for one lookup
      // key.
      if (has_key) return std::nullopt;
      has_key = true;
      found.key = entry.key;
      found.column = std::move(*column);
      continue;
    }
    auto cell = constant_cell(entry.value);
    // A NULL constant is refused as well, so each filter holds a real value to compare with.
    if (!cell || std::holds_alternative<std::monostate>(*cell)) return std::nullopt;
    found.filters.push_back(BulkNodeFilter{entry.key, std::move(*cell)});
  }
  if (!has_key) return std::nullopt;
  return found;
}

}  // namespace

std::optional<std::string> row_column_of(const ql::Expression& e, const RowContext& rows) {
  // With aliases {x: a}, the bare name x resolves to key a. The row variable on its own is not an
  // alias and gives none, since it stands for the whole map.
  if (const auto* var = std::get_if<ql::VarE>(&e.node)) {
    const auto alias = rows.aliases.find(var->name);
    if (alias == rows.aliases.end()) return std::nullopt;
    return alias->second;
  }
  auto access = property_access_ref(e);
  // After a leading WITH only its aliases are in scope.
  if (!access || access->first != rows.unwind_var || !rows.aliases.empty()) return std::nullopt;
  return std::move(access->second);
}

std::optional<types::StoredCell> constant_cell(const ql::Expression& e) {
  // Two things can fail: the expression does not fold to a constant, or the result cannot be
  // stored as a property. A NULL constant is neither; it returns a cell holding monostate, so
  // callers must not confuse it with none.
  const std::optional<ql::PrimV> folded = engine::ir::fold_arith_or_const(e);
  if (!folded) return std::nullopt;
  auto encoded = types::encode_property_value(engine::ir::prim_to_property_value(*folded));
  if (!encoded) return std::nullopt;
  return std::move(encoded.value());
}

std::optional<BulkValue> bulk_value_of(const ql::Expression& e, const RowContext& rows) {
  // The tests run from the narrowest form to the widest: a row column, a chain of + that reads the
  // row, then a constant.
  if (auto column = row_column_of(e, rows)) return BulkValue{BulkColumn{std::move(*column)}};
  std::vector<const ql::Expression*> operands;
  collect_plus_operands(e, operands);
  // row.a + '-' + row.b becomes the parts a, '-', b. Each operand must itself be a row column or a
  // constant; a single other one rejects the value. Constants inside a mixed chain stay separate
  // parts.
  if (operands.size() >= 2) {
    BulkConcat concat;
    bool reads_row = false;
    for (const ql::Expression* operand : operands) {
      if (auto column = row_column_of(*operand, rows)) {
        concat.parts.emplace_back(BulkColumn{std::move(*column)});
        reads_row = true;
      } else if (auto cell = constant_cell(*operand)) {
        concat.parts.emplace_back(std::move(*cell));
      } else {
        return std::nullopt;
      }
    }
    // A chain of constants alone is folded whole below.
    if (reads_row) return BulkValue{std::move(concat)};
  }
  if (auto cell = constant_cell(e)) return BulkValue{std::move(*cell)};
  return std::nullopt;
}

bool is_null_constant(const BulkValue& value) {
  // True only for a NULL known while planning. A row column may turn out NULL at run time, yet
  // counts as a value here.
  const auto* cell = std::get_if<types::StoredCell>(&value);
  return cell != nullptr && std::holds_alternative<std::monostate>(*cell);
}

void add_value_columns(const BulkValue& value, std::vector<std::string>& columns) {
  // The variant holds one alternative, so at most one of these branches acts. A constant matches
  // none of them and adds no column.
  if (const auto* column = std::get_if<BulkColumn>(&value)) push_unique_column(columns, column->name);
  if (const auto* keep = std::get_if<BulkKeepExisting>(&value)) push_unique_column(columns, keep->column.name);
  if (const auto* concat = std::get_if<BulkConcat>(&value)) {
    for (const auto& part : concat->parts)
      if (const auto* column = std::get_if<BulkColumn>(&part)) push_unique_column(columns, column->name);
  }
}

std::optional<std::vector<BulkSetItem>> set_clause_items(const ql::SetClause& set, const RowContext& rows,
                                                         const std::string& var, bool allow_keep_existing) {
  std::vector<BulkSetItem> items;
  for (const ql::Expression& item : set.items) {
    const auto assignment = assignment_to(item, var);
    if (!assignment) return std::nullopt;
    const auto& [key, value] = *assignment;
    if (allow_keep_existing) {
      // Tried before bulk_value_of, which has no form for coalesce over a node property. With the
      // flag off, such an item goes straight to bulk_value_of.
      if (auto keep = keep_existing_of(*value, var, key, rows)) {
        items.push_back(BulkSetItem{key, BulkValue{std::move(*keep)}});
        continue;
      }
    }
    auto bulk = bulk_value_of(*value, rows);
    if (!bulk) return std::nullopt;
    items.push_back(BulkSetItem{key, std::move(*bulk)});
  }
  return items;
}

std::optional<std::vector<BulkSetItem>> bulk_set_items(const std::vector<ql::Clause>& clauses, std::size_t first,
                                                       const RowContext& rows, const std::string& var,
                                                       bool allow_keep_existing) {
  // All clauses from first to the end must be SET; their items are joined in written order, so SET
  // n.a = 1 SET n.b = 2 reads like one clause with two items. If first is past the end the list is
  // empty, not none, so the caller has to check for that.
  std::vector<BulkSetItem> items;
  for (std::size_t i = first; i < clauses.size(); ++i) {
    const auto* set = std::get_if<ql::SetClause>(&clauses[i]);
    if (set == nullptr) return std::nullopt;
    auto clause_items = set_clause_items(*set, rows, var, allow_keep_existing);
    if (!clause_items) return std::nullopt;
    items.insert(items.end(), std::make_move_iterator(clause_items->begin()),
                 std::make_move_iterator(clause_items->end()));
  }
  return items;
}

bool keys_distinct(const std::vector<std::string>& keys) {
  std::set<std::string> seen;
  // insert reports whether the key was new, and all_of stops at the first repeat. An empty list
  // counts as distinct.
  return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return seen.insert(key).second; });
}

namespace {

// The endpoints of the MATCH's node patterns `nodes`, in order.
std::optional<std::vector<BulkNodeEndpoint>> endpoints_of_nodes(const ql::MatchClause& match,
                                                                const std::vector<const ql::PatternAtom*>& nodes,
                                                                const RowContext& rows) {
  // Bindings from the WHERE are used up as their nodes are found; whatever is left at the end
  // belongs to no node here.
  std::map<std::string, std::string> by_id;
  if (match.where_) {
    auto bindings = id_bindings(match.where_->predicate, rows);
    if (!bindings) return std::nullopt;
    by_id = std::move(*bindings);
  }
  std::vector<BulkNodeEndpoint> endpoints;
  for (const ql::PatternAtom* atom : nodes) {
    const auto* node = std::get_if<ql::NodePattern>(atom);
    // A node needs a variable, and that may not be the row variable or an alias, because the name
    // would then refer to a value that already exists.
    if (node == nullptr || !node->var || *node->var == rows.unwind_var || rows.aliases.count(*node->var) != 0)
      return std::nullopt;
    if (const auto column = by_id.find(*node->var); column != by_id.end()) {
      // A node found by id must be bare: BulkNodeById carries only a column, so labels or
      // properties would be silently lost.
      if (!node->labels.empty() || !node->properties.empty()) return std::nullopt;
      endpoints.push_back(BulkNodeEndpoint{*node->var, BulkNodeById{column->second}});
      by_id.erase(column);
      continue;
    }
    // Without an id binding the node must be found through a property read from the row.
    auto by_key = node_by_key(*node, rows);
    if (!by_key) return std::nullopt;
    endpoints.push_back(BulkNodeEndpoint{*node->var, std::move(*by_key)});
  }
  // Every binding must name a node of the pattern, each node once.
  if (!by_id.empty()) return std::nullopt;
  std::vector<std::string> vars;
  for (const BulkNodeEndpoint& endpoint : endpoints) vars.push_back(endpoint.var);
  // Repeats are checked across both kinds: MATCH (a {k: row.x}), (a {k: row.y}) passes each node
  // on its own and is refused here.
  if (!keys_distinct(vars)) return std::nullopt;
  return endpoints;
}

}  // namespace

// taken holds keys the caller already writes in other ways and is extended with the items' keys,
// so a clash within the items or with taken gives false. With taken {id}, an item that sets id is
// refused. At least one item must be something other than a NULL constant, so an empty list is
// refused too.
bool set_items_separable(const std::vector<BulkSetItem>& items, std::vector<std::string> taken) {
  bool writes_value = false;
  for (const BulkSetItem& item : items) {
    taken.push_back(item.key);
    writes_value = writes_value || !is_null_constant(item.value);
  }
  return writes_value && keys_distinct(taken);
}

std::optional<std::vector<BulkNodeEndpoint>> bulk_node_endpoints(const ql::MatchClause& match,
                                                                 const RowContext& rows) {
  std::vector<const ql::PatternAtom*> nodes;
  for (const ql::PathPattern& path : match.pattern) {
    // Each comma-separated path must be a single node, so (a), (b) passes and (a)-[r]->(b) does
    // not. A named path is refused, as a description has no place for its name.
    if (path.var || path.pattern.size() != 1) return std::nullopt;
    nodes.push_back(&path.pattern.front());
  }
  return endpoints_of_nodes(match, nodes, rows);
}

std::optional<std::vector<BulkNodeEndpoint>> bulk_path_node_endpoints(const ql::MatchClause& match,
                                                                      const RowContext& rows) {
  if (match.pattern.size() != 1) return std::nullopt;
  const ql::PathPattern& path = match.pattern.front();
  // Three elements are a node, a relationship and a node. Only positions 0 and 2 are read here, in
  // written order; the middle one is not examined.
  if (path.var || path.pattern.size() != 3) return std::nullopt;
  return endpoints_of_nodes(match, {&path.pattern[0], &path.pattern[2]}, rows);
}

std::optional<BulkNodeEndpoint> bulk_node_endpoint(const ql::MatchClause& match, const RowContext& rows) {
  auto endpoints = bulk_node_endpoints(match, rows);
  // Exactly one node is required, so MATCH (a), (b) gives none even when both could be resolved.
  if (!endpoints || endpoints->size() != 1) return std::nullopt;
  return std::move(endpoints->front());
}

void add_endpoint_columns(const BulkNodeEndpoint& endpoint, std::vector<std::string>& columns) {
  // Filters are constants and add nothing, so each endpoint contributes one column at most.
  if (const auto* by_id = std::get_if<BulkNodeById>(&endpoint.find)) push_unique_column(columns, by_id->column);
  if (const auto* by_key = std::get_if<BulkNodeByKey>(&endpoint.find)) push_unique_column(columns, by_key->column);
}

std::vector<std::string> distinct_labels(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  // Labels A, B, A become A, B: a repeat asks for nothing new.
  for (const std::string& label : labels) push_unique_column(out, label);
  return out;
}

}  // namespace zarn::runtime::bulk
