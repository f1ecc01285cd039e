/*
 * Turns the RETURN of an index procedure call into select-list text with matching column flags,
 * then wraps that text in a SELECT over a hits table. The projection struct links the two
 * functions: one fills it from the syntax tree, the other reads it back as SQL. Nothing here
 * touches the database.
 */
#include "core/backends/default/runtime/procedure_projection.h"

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "core/engine/ir/constant_args.h"
#include "core/engine/op.h"

namespace zarn::runtime {

// Ordering ties by node_id keeps the row order fixed, so SKIP and LIMIT cut the same page each
// time. SKIP 5 LIMIT 10 ends in LIMIT 10 OFFSET 5.
std::string procedure_results_select_sql(const ProcedureProjection& projection, std::string_view table) {
  std::string sql = "SELECT " + projection.select_list + "\n           FROM " + sql::quote_ident(table) +
                    " AS r\n          ORDER BY r.score DESC, r.node_id";
  if (projection.limit) sql += " LIMIT " + std::to_string(*projection.limit);
  if (projection.skip.value_or(0) > 0) {
    // SQLite accepts OFFSET only after a LIMIT, and a negative LIMIT means no bound.
    if (!projection.limit) sql += " LIMIT -1";
    sql += " OFFSET " + std::to_string(*projection.skip);
  }
  return sql + ";";
}

ProcedureProjection procedure_return_projection(const ql::ReturnClause* ret, bool relationships,
                                                const std::string& entity_var, const std::string& score_var,
                                                std::string_view label) {
  // The entity value every other route yields, so the host reads a node or
  // relationship cell.
  const std::string entity_sql =
      relationships ? staged::edge_value_sql("r.node_id") : staged::node_value_sql("r.node_id");
  const std::uint8_t entity_flag = relationships ? engine::kColumnRelationship : engine::kColumnNode;
  const std::string label_text(label);
  ProcedureProjection out;
  if (ret == nullptr) {
    out.select_list =
        entity_sql + " AS " + sql::quote_ident(entity_var) + ", r.score AS " + sql::quote_ident(score_var);
    out.column_flags = {entity_flag, engine::kColumnPlain};
    return out;
  }
  // The generated SELECT has one fixed order and no DISTINCT, so both are refused rather than
  // ignored.
  if (ret->distinct || !ret->order_by.empty()) {
    throw invalid_query(label_text + " RETURN currently does not support DISTINCT or ORDER BY");
  }
  if (ret->exprs.empty()) throw invalid_query(label_text + " RETURN must project entity and/or score");
  // Flags are pushed in step with the select list, since they match columns by position. RETURN
  // score AS s, node gives r.score as s with the plain flag, then the entity with its own flag.
  for (const ql::Expression& item : ret->exprs) {
    const ql::Expression* expr = &item;
    std::optional<std::string> alias;
    if (const auto* aliased = std::get_if<ql::Alias>(&item.node)) {
      alias = aliased->name;
      expr = &*aliased->expr;
    }
    const auto* var = std::get_if<ql::VarE>(&expr->node);
    if (var == nullptr || (var->name != entity_var && var->name != score_var)) {
      throw invalid_query(label_text + " RETURN currently supports only the yielded entity and score variables");
    }
    const std::string name = sql::quote_ident(alias.value_or(var->name));
    if (!out.select_list.empty()) out.select_list += ", ";
    if (var->name == entity_var) {
      out.select_list += entity_sql + " AS " + name;
      out.column_flags.push_back(entity_flag);
    } else {
      out.select_list += "r.score AS " + name;
      out.column_flags.push_back(engine::kColumnPlain);
    }
  }
  if (ret->skip) {
    out.skip = static_cast<std::uint64_t>(engine::ir::require_nonneg_int_literal(ret->skip->count, "SKIP", label));
  }
  if (ret->limit) {
    out.limit = static_cast<std::uint64_t>(engine::ir::require_nonneg_int_literal(ret->limit->count, "LIMIT", label));
  }
  return out;
}

}  // namespace zarn::runtime
