/*
 * Recognises one fixed query shape, a vector node search followed by MATCH, WITH and RETURN, and
 * plans it as a single filtered search. Each helper checks one clause, and an empty result
 * declines the route so that the statement can be planned another way. The filter read from MATCH
 * is completed by the WITH check, and then moves into the query that a callback runs. That
 * callback fills the results table from which the final select reads, so the order of the plan's
 * operations matters.
 */
#include "core/backends/default/runtime/filtered_vector_plan.h"

#include <set>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/catalog/catalog_cache.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/literal_projection.h"
#include "core/backends/default/runtime/procedure_query.h"
#include "core/backends/default/runtime/procedure_steps.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/vector/filtered_vector_query.h"
#include "core/engine/ir/constant_args.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/lower_procedure_calls.h"

namespace zarn::runtime {

namespace filtered_vector_plan_detail {

// The filter the MATCH, WHERE and WITH clauses ask for.
struct TargetFilter {
  std::string relationship_type;
  std::string target_var;
  std::string target_label;
  std::string target_key;
  // Texts of the IN list in written order, duplicates included.
  std::vector<std::string> target_names;
  // Set only by the counting form of WITH; it stays empty for WITH DISTINCT, where any matching
  // target will do.
  std::optional<std::uint64_t> required_match_count;
};

// Exactly the variable, without an alias that would rename it.
bool is_plain_var(const ql::Expression& e, const std::string& name) {
  // `node AS node` passes, while `node AS n` fails because later clauses would know the variable
  // by another name.
  if (const auto* alias = std::get_if<ql::Alias>(&e.node); alias != nullptr && alias->name != name) return false;
  return item_var_name(e) == name;
}

// (node)-[:T]->(target:L) WHERE target.key IN [<texts>]; the target is
// another variable than the two the call yields.
std::optional<TargetFilter> match_filter(const ql::MatchClause& match, const ql::VectorQueryNodesClause& call) {
  // Three atoms mean exactly one hop. A path variable, a second pattern or a missing WHERE
  // declines.
  if (!match.where_ || match.pattern.size() != 1 || match.pattern[0].var || match.pattern[0].pattern.size() != 3) {
    return std::nullopt;
  }
  const auto& atoms = match.pattern[0].pattern;
  const auto* start = std::get_if<ql::NodePattern>(&atoms[0]);
  const auto* edge = std::get_if<ql::RelationPattern>(&atoms[1]);
  const auto* target = std::get_if<ql::NodePattern>(&atoms[2]);
  if (start == nullptr || edge == nullptr || target == nullptr) return std::nullopt;
  // A label or property on the start node would be a further condition, and the filter has no
  // field to carry it.
  if (start->var != call.node_var || !start->labels.empty() || !start->properties.empty()) return std::nullopt;
  // Likewise for the relationship: one type, left to right, with no variable, length range or
  // properties.
  if (edge->var || edge->range || !edge->properties.empty() || edge->type_.size() != 1 ||
      edge->direction != ql::Direction::RightD) {
    return std::nullopt;
  }
  if (!target->var || *target->var == call.node_var || *target->var == call.score_var ||
      target->labels.size() != 1 || !target->properties.empty()) {
    return std::nullopt;
  }
  // The IN test must be the whole predicate; joined to another condition by AND, it is no longer
  // the top node and the route declines.
  const auto* in = std::get_if<ql::BooleanExpr>(&match.where_->predicate.node);
  if (in == nullptr || in->op != ql::BooleanOp::In || !in->right) return std::nullopt;
  const auto access = property_access_ref(*in->left);
  std::optional<std::vector<std::string>> names = string_list_values(**in->right);
  if (!access || access->first != *target->var || !names) return std::nullopt;
  // The count stays unset here, since only the WITH clause can tell whether one is required.
  return TargetFilter{edge->type_[0], *target->var, target->labels[0], access->second, std::move(*names), {}};
}

// count(DISTINCT <target>.<key>) AS <alias>: the alias.
std::optional<std::string> distinct_key_count_alias(const ql::Expression& item, const TargetFilter& filter) {
  // The alias is needed because the WHERE of the WITH can refer to the count only by that name.
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  const auto* call = alias != nullptr ? std::get_if<ql::FunctionE>(&alias->expr->node) : nullptr;
  if (call == nullptr || !call->distinct || call->args.size() != 1 ||
      !engine::ir::ascii_iequals(call->name, "count")) {
    return std::nullopt;
  }
  // For an item that is no property access the left side is an empty optional, which never equals
  // the pair. The counted key must be the very one the IN list tests.
  if (property_access_ref(call->args[0]) != std::make_pair(filter.target_var, filter.target_key)) return std::nullopt;
  return alias->name;
}

// <alias> = N or N = <alias>, N a non-negative integer literal.
std::optional<std::uint64_t> required_count(const ql::Expression& predicate, const std::string& alias) {
  const auto* equals = std::get_if<ql::ComparisonExpr>(&predicate.node);
  if (equals == nullptr || equals->op != ql::ComparisonOp::Equals || !equals->right) return std::nullopt;
  const ql::Expression& left = *equals->left;
  const ql::Expression& right = **equals->right;
  std::optional<std::int64_t> n;
  // Both sides are tried, so c = 2 and 2 = c each give 2. With c = c neither side is a literal,
  // and nothing is found.
  if (is_plain_var(left, alias)) n = int_literal_value(right);
  if (is_plain_var(right, alias)) n = int_literal_value(left);
  // The sign is checked before the cast, as a negative number would turn into a huge unsigned one.
  // Zero passes.
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// WITH DISTINCT node, score (any target), or WITH node, score,
// count(DISTINCT target.key) AS c WHERE c = N; no ORDER BY or paging.
bool with_fits(const ql::WithClause& with, const ql::VectorQueryNodesClause& call, TargetFilter& filter) {
  // Changes `filter` only in the counting form, by storing the required count. Paging or sorting
  // at this point would choose among the hits before RETURN, which this plan does not model.
  if (!with.order_by.empty() || with.skip || with.limit || with.exprs.size() < 2) return false;
  if (!is_plain_var(with.exprs[0], call.node_var) || !is_plain_var(with.exprs[1], call.score_var)) return false;
  if (with.distinct) return with.exprs.size() == 2 && !with.where_;
  if (with.exprs.size() != 3 || !with.where_) return false;
  const std::optional<std::string> alias = distinct_key_count_alias(with.exprs[2], filter);
  if (!alias) return false;
  filter.required_match_count = required_count(with.where_->predicate, *alias);
  return filter.required_match_count.has_value();
}

// The stored property `key` of the hit, NULL for a key no node has.
std::optional<std::string> hit_property_sql(const backend::Store& db, const std::string& key) {
  // Three outcomes: a subquery for a known key, the text NULL for an unknown one, and none when
  // the lookup throws, which declines the route. The subquery expects the hits table under the
  // alias r, and only the numeric id enters the SQL, so nothing needs quoting.
  std::optional<std::int64_t> key_id;
  try {
    key_id = backend::catalog::key_id_lookup(db.connection, db.catalog, key);
  } catch (const EngineError&) {
    return std::nullopt;
  }
  if (!key_id) return "NULL";
  return "(SELECT np.value FROM node_property AS np WHERE np.node_id = r.node_id AND np.key_id = " +
         std::to_string(*key_id) + ")";
}

// node.key items read from the hit's stored property, score items from the
// hits table, ordered (if at all) by the score descending; anything else
// leaves the RETURN to the staged pipeline, as do repeated column names.
std::optional<ProcedureProjection> filtered_projection(const backend::Store& db, const ql::ReturnClause& ret,
                                                       const ql::VectorQueryNodesClause& call) {
  if (ret.distinct || ret.exprs.empty() || ret.order_by.size() > 1) return std::nullopt;
  ProcedureProjection out;
  std::set<std::string> score_columns;
  std::set<std::string> property_columns;
  std::set<std::string> names;
  for (const ql::Expression& item : ret.exprs) {
    std::string name;
    std::string value;
    // The alias is looked through here, so `score AS s` is a score item whose column is named s.
    if (item_var_name(item) == call.score_var) {
      const auto* alias = std::get_if<ql::Alias>(&item.node);
      name = alias != nullptr ? alias->name : call.score_var;
      value = "r.score";
      score_columns.insert(name);
    } else {
      const auto parts = projection_item_parts(item);
      const auto access = parts ? property_access_ref(*parts->second) : std::nullopt;
      if (!access || access->first != call.node_var) return std::nullopt;
      std::optional<std::string> read = hit_property_sql(db, access->second);
      if (!read) return std::nullopt;
      name = parts->first;
      value = std::move(*read);
      property_columns.insert(name);
    }
    // The set spans score and property columns alike: `score AS x, node.title AS x` declines.
    if (!names.insert(name).second) return std::nullopt;
    if (!out.select_list.empty()) out.select_list += ", ";
    out.select_list += value + " AS " + sql::quote_ident(name);
    out.column_flags.push_back(engine::kColumnPlain);
  }
  if (ret.order_by.size() == 1) {
    // A column named like the score variable hides it.
    const ql::SortItem& order = ret.order_by[0];
    const std::optional<std::string> sorted = item_var_name(order.expr);
    // With `score AS s`, sorting by s or by score is accepted. With `node.title AS score` and no
    // score column of that name, ORDER BY score means the title, so the route declines.
    const bool by_score = sorted && (score_columns.contains(*sorted) ||
                                     (*sorted == call.score_var && !property_columns.contains(*sorted)));
    // Ascending order and an aliased sort key decline as well.
    if (order.order != ql::SortOrder::Desc || std::holds_alternative<ql::Alias>(order.expr.node) || !by_score) {
      return std::nullopt;
    }
  }
  const std::string_view procedure = engine::ir::procedure_name(true, false);
  // A count that is not a non-negative integer literal throws here; the planner catches that and
  // declines instead of reporting it.
  if (ret.skip) out.skip = engine::ir::require_nonneg_int_literal(ret.skip->count, "SKIP", procedure);
  if (ret.limit) out.limit = engine::ir::require_nonneg_int_literal(ret.limit->count, "LIMIT", procedure);
  return out;
}

}  // namespace filtered_vector_plan_detail

std::optional<engine::StatementPlan> plan_filtered_vector_query(const backend::Store& db,
                                                                const std::vector<ql::Clause>& clauses) {
  using namespace filtered_vector_plan_detail;
  // The shape checks come first and have no side effects outside this function, so an unsuitable
  // statement is turned away before anything is lowered or looked up.
  if (clauses.size() != 4) return std::nullopt;
  const auto* call = std::get_if<ql::VectorQueryNodesClause>(&clauses[0]);
  const auto* match = std::get_if<ql::MatchClause>(&clauses[1]);
  const auto* with = std::get_if<ql::WithClause>(&clauses[2]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[3]);
  if (call == nullptr || call->target != ql::EntityKind::Node || call->where_ || match == nullptr ||
      with == nullptr || ret == nullptr) {
    return std::nullopt;
  }
  std::optional<TargetFilter> filter = match_filter(*match, *call);
  // The right-hand test runs only once a filter exists, and it writes the required count into it.
  if (!filter || !with_fits(*with, *call, *filter)) return std::nullopt;
  // Stands outside the try below, so an error raised while lowering the call reaches the caller
  // instead of declining the route.
  const engine::ir::ProcedureCallPlan search = engine::ir::lower_procedure_call(*call);
  const auto& vector = std::get<engine::ir::VectorQuery>(search);
  // By now the shape is known to fit, so a database without a vector root is an error for the user
  // and not a reason to decline.
  if (!db.vector_root) {
    throw invalid_query(std::string(engine::ir::procedure_name(search)) +
                        " requires a file-backed database with a usearch sidecar");
  }
  std::optional<ProcedureProjection> projection;
  try {
    projection = filtered_projection(db, *ret, *call);
  } catch (const EngineError&) {
    return std::nullopt;  // SKIP or LIMIT the staged pipeline judges
  }
  if (!projection) return std::nullopt;
  if (!db.embedders) throw internal_error("vector query planned without an embedder registry");

  backend::vector::FilteredVectorQuery query;
  query.required_match_count = filter->required_match_count;
  query.index_name = vector.index_name;
  query.values.push_back(backend::vector::SourceValue{vector.query, std::nullopt});
  // Must name the same table as the select below, which reads what the search writes.
  query.result_table = std::string(kVectorResultsTable);
  query.relationship_type = std::move(filter->relationship_type);
  query.target_label = std::move(filter->target_label);
  query.target_key = std::move(filter->target_key);
  query.target_names = std::move(filter->target_names);
  // Two separate limits: `k` as given to the procedure, and the number of rows to fetch, worked
  // out from the search and the projection.
  query.procedure_limit = vector.k;
  query.output_limit = procedure_fetch_count(search, false, *projection);
  engine::StatementPlan out;
  // The search runs inside the transaction opened here, and the commit comes only after the rows
  // have been selected.
  out.ops.emplace_back(engine::op::BeginDeferred{});
  out.ops.emplace_back(engine::op::CallbackFn{
      [root = *db.vector_root, registry = db.embedders, query = std::move(query)](sqlite3* connection) {
        backend::vector::run_vector_query(connection, root, *registry, query);
      }});
  // Braced initialisers are evaluated left to right, so the select text is built from the
  // projection before its flags are moved out.
  out.ops.emplace_back(engine::op::YieldSelect{procedure_results_select_sql(*projection, kVectorResultsTable),
                                               std::move(projection->column_flags)});
  out.ops.emplace_back(engine::op::Commit{});
  return out;
}

}  // namespace zarn::runtime
