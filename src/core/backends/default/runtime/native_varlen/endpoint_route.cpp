/*
 * Plans and runs a MATCH of one pattern followed by RETURN DISTINCT of one endpoint value. The
 * planner gives none at the first shape that does not fit; otherwise it builds the SELECT text and
 * a callback that owns the pattern. The callback has to run before the SELECT, since it creates
 * and fills the temporary table the SELECT reads, and both sit between the begin and the commit.
 */
#include "core/backends/default/runtime/native_varlen/endpoint_route.h"

#include <sqlite3.h>

#include <memory>
#include <set>

#include <fmt/format.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/chain_sql.h"
#include "core/backends/default/runtime/native_varlen/endpoint_reader.h"
#include "core/backends/default/runtime/native_varlen/final_select.h"
#include "core/backends/default/runtime/native_varlen/item_recognisers.h"
#include "core/backends/default/runtime/native_varlen/pattern_forms.h"
#include "core/backends/default/runtime/native_varlen/varlen_walk.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::runtime::native_varlen {

std::optional<engine::StatementPlan> plan_native_varlen_distinct_endpoint(const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[0]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[1]);
  if (match == nullptr || ret == nullptr || match->pattern.size() != 1 || !ret->distinct || ret->exprs.size() != 1)
    return std::nullopt;
  const auto projection = endpoint_projection(ret->exprs[0]);
  if (!projection) return std::nullopt;
  auto walk = match_native_varlen_pattern(match->pattern, match->where_ ? &*match->where_ : nullptr, projection->var);
  if (!walk) return std::nullopt;
  // These aliases must match the ones in the SELECT text below; np exists only in the form with a
  // key.
  const std::string value = projection->key ? "np.value" : "ep.node_id";
  std::string order;
  for (const ql::SortItem& sort : ret->order_by) {
    // DISTINCT merges rows, so a sort on anything but the output would have no single value per
    // row.
    if (!expr_matches_var_ref(sort.expr, *projection)) return std::nullopt;
    order += (order.empty() ? "" : ", ") + sort_term(value, sort.order == ql::SortOrder::Desc);
  }
  const auto paging =
      const_paging_sql(ret->skip ? &ret->skip->count : nullptr, ret->limit ? &ret->limit->count : nullptr);
  if (!paging) return std::nullopt;
  // The key test sits in the ON clause of a LEFT JOIN, so a reached node without the property
  // still yields a row. DISTINCT then folds all such nodes into one NULL. An unknown key name
  // makes the subquery NULL, which matches nothing and gives the same NULL.
  std::string sql =
      projection->key
          ? fmt::format("SELECT DISTINCT np.value AS {}\n               FROM temp.{} ep\n"
                        "               LEFT JOIN node_property np\n                 ON np.node_id = ep.node_id\n"
                        "                AND np.key_id = (SELECT id FROM key_dict WHERE name = {})",
                        sql::quote_ident(projection->column), sql::quote_ident(kEndpointTable),
                        sql::sql_quote_string(*projection->key))
          : fmt::format("SELECT DISTINCT ep.node_id AS {} FROM temp.{} ep", sql::quote_ident(projection->column),
                        sql::quote_ident(kEndpointTable));
  if (!order.empty()) sql += "\nORDER BY " + order;
  if (!paging->empty()) sql += "\n" + *paging;
  // Shared ownership lets the callback outlive this function and still reach the pattern.
  auto pattern = std::make_shared<const NativeVarlenPattern>(std::move(*walk));
  engine::StatementPlan plan;
  plan.ops.emplace_back(engine::op::BeginDeferred{});
  plan.ops.emplace_back(engine::op::CallbackFn{[pattern](sqlite3* db) { varlen_endpoint_op(*pattern, db); }});
  plan.ops.emplace_back(engine::op::YieldSelect{std::move(sql), {engine::kColumnPlain}});
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

void varlen_endpoint_op(const NativeVarlenPattern& pattern, sqlite3* db) {
  // Recreating the table clears the rows an earlier run left on the same connection.
  sqlite::exec_batch(db, fmt::format("DROP TABLE IF EXISTS temp.{0};\n"
                                     "         CREATE TEMP TABLE {0}(node_id INTEGER PRIMARY KEY) WITHOUT ROWID;",
                                     kEndpointTable)
                             .c_str());
  // Several paths may end in one node; the set keeps it once and hands the ids to the insert in
  // ascending order.
  std::set<std::int64_t> reached;
  walk_native_paths(db, pattern, false,
                    [&](std::int64_t, std::int64_t node, const WalkedPath&) { reached.insert(node); });
  // The table already exists here, so the SELECT finds it empty and returns no rows.
  if (reached.empty()) return;
  auto insert = sqlite::prepare(db, fmt::format("INSERT OR IGNORE INTO temp.{}(node_id) VALUES (?1)", kEndpointTable));
  for (const std::int64_t node : reached) insert_row(db, insert.get(), {types::StoredCell{node}});
}

}  // namespace zarn::runtime::native_varlen
