#include "core/backends/default/staged/row_fields_after_writes.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"
#include "types/json_value.h"

namespace zarn::staged {

namespace row_fields_after_writes_detail {

bool has_column(const BindsSchema& schema, const std::string& name) {
  return std::any_of(schema.columns.begin(), schema.columns.end(),
                     [&name](const BindsColumn& column) { return column.name == name; });
}

std::string column_sql(std::string_view row, const std::string& name) {
  return std::string(row) + "." + sql::requote_ident(name);
}

// The JSON path of the kind marker, after `prefix`, as a SQL literal.
std::string marker_path_sql(std::string_view prefix) {
  return sql::sql_quote_string(fmt::format("{}.\"{}\"", prefix, types::kTypeMarkerKey));
}

// The kind ('node' or 'relationship') of the object json_tree row `jt` of
// the JSON text `json` stands for, NULL when it is no entity: a kind-marked
// object (an element of a list or map), the whole text of a node or
// relationship payload (tag `tag`), or an element of a path's array, which
// starts with an unmarked node and has an odd length. An unmarked object
// needs every member an entity's object has, so that a map a query built
// is not taken for one.
std::string held_entity_kind_sql(std::string_view json, std::string_view tag) {
  return fmt::format(
      "(CASE\n"
      "  WHEN json_extract(jt.value, {2}) IN ('node', 'relationship') THEN json_extract(jt.value, {2})\n"
      "  WHEN json_extract(jt.value, {2}) IS NOT NULL THEN NULL\n"
      "  WHEN json_type(jt.value, '$.elementId') IS NOT 'text'\n"
      "    OR json_type(jt.value, '$.properties') IS NOT 'object' THEN NULL\n"
      "  WHEN jt.parent IS NULL THEN (CASE {1} WHEN X'33' THEN 'node' WHEN X'34' THEN 'relationship' END)\n"
      "  WHEN json_type({0}, jt.path) = 'array' AND json_array_length({0}, jt.path) % 2 = 1\n"
      "   AND json_type({0}, jt.path || '[0].labels') = 'array'\n"
      "   AND json_type({0}, jt.path || '[0].identity') = 'integer'\n"
      "   AND json_type({0}, jt.path || {3}) IS NULL\n"
      "  THEN (CASE WHEN json_type(jt.value, '$.labels') = 'array' THEN 'node'\n"
      "             WHEN json_type(jt.value, '$.type') = 'text' THEN 'relationship' END)\n"
      "END)",
      json, tag, marker_path_sql("$"), marker_path_sql("[0]"));
}

// The object the graph has for the held entity k (k.kind, k.eid, k.marked),
// marked as it was; NULL when the entity no longer exists.
std::string held_entity_now_sql() {
  const std::string node = fmt::format("(CASE WHEN EXISTS (SELECT 1 FROM node n WHERE n.id = k.eid) THEN {} END)",
                                       sql::node_json_by_id_sql("k.eid"));
  const std::string edge = sql::edge_json_by_id_sql("k.eid");
  return fmt::format(
      "(CASE WHEN k.kind = 'node' THEN (CASE WHEN k.marked THEN {} ELSE {} END)\n"
      "      ELSE (CASE WHEN k.marked THEN {} ELSE {} END) END)",
      sql::tag_entity_json_sql(node, "node"), node, sql::tag_entity_json_sql(edge, "relationship"), edge);
}

}  // namespace row_fields_after_writes_detail

bool writes_row_entity_properties(const engine::ir::HybridPlan& plan) {
  using namespace engine::ir;
  return std::any_of(plan.writes.begin(), plan.writes.end(), [](const WriteOp& write) {
    if (const auto* merge = std::get_if<MergeWrite>(&write)) return !merge->on_create.empty() || !merge->on_match.empty();
    return std::holds_alternative<SetWrite>(write) || std::holds_alternative<RemoveWrite>(write);
  });
}

bool row_may_hold_entities(const std::unordered_map<std::string, std::string>& bind_sources,
                           const std::string& alias) {
  return !bind_sources.contains(alias);
}

std::string row_field_after_writes_sql(const BindsSchema& schema, std::string_view row, const std::string& alias,
                                       const std::string& field, const BlockIds* block_ids) {
  using namespace row_fields_after_writes_detail;
  const std::string value = alias + "__value";
  const std::string own = alias + "__" + field;
  if (!field_has_own_column(field) || !has_column(schema, value) || !has_column(schema, own)) return {};
  return row_value_field_sql(column_sql(row, value), field, block_ids);
}

std::string row_value_after_writes_sql(std::string_view value) {
  using namespace row_fields_after_writes_detail;
  // Each held entity's object is replaced in turn; a value with nothing
  // replaced keeps its bytes. Values that are not JSON (numbers, text,
  // stored lists, references, which are read from the graph anyway) and
  // JSON without an "identity" member hold no entity object.
  const std::string v = "__zarn_held.v";
  const std::string tag = fmt::format("substr({}, 1, 1)", v);
  const std::string json = fmt::format("CAST(substr({}, 2) AS TEXT)", v);
  return fmt::format(
      "(SELECT CASE\n"
      "  WHEN typeof({0}) <> 'blob' OR {1} NOT IN (X'03', X'32', X'33', X'34', X'35')\n"
      "    OR instr({0}, CAST('\"identity\"' AS BLOB)) = 0 THEN {0}\n"
      "  ELSE (WITH RECURSIVE\n"
      "    __zarn_now(n, at, obj) AS (\n"
      "      SELECT row_number() OVER (ORDER BY e.id), e.at, e.obj FROM (\n"
      "        SELECT k.id, k.at, {3} AS obj FROM (\n"
      "          SELECT jt.id AS id, jt.fullkey AS at, json_extract(jt.value, '$.identity') AS eid,\n"
      "                 {4} AS kind, json_extract(jt.value, {5}) IS NOT NULL AS marked\n"
      "          FROM json_tree({2}) AS jt WHERE jt.type = 'object') AS k\n"
      "        WHERE k.kind IS NOT NULL) AS e\n"
      "      WHERE e.obj IS NOT NULL),\n"
      "    __zarn_fold(i, doc) AS (\n"
      "      SELECT 0, {2}\n"
      "      UNION ALL\n"
      "      SELECT f.i + 1, json_replace(f.doc, h.at, json(h.obj))\n"
      "      FROM __zarn_fold AS f JOIN __zarn_now AS h ON h.n = f.i + 1)\n"
      "    SELECT CASE WHEN f.i = 0 THEN {0} ELSE CAST({1} || f.doc AS BLOB) END\n"
      "    FROM __zarn_fold AS f ORDER BY f.i DESC LIMIT 1)\n"
      "END FROM (SELECT ({6}) AS v) AS __zarn_held)",
      v, tag, json, held_entity_now_sql(), held_entity_kind_sql(json, tag), marker_path_sql("$"), value);
}

std::string projected_after_writes_sql(const engine::ir::HybridPlan& plan, std::string value) {
  if (!writes_row_entity_properties(plan)) return value;
  return row_value_after_writes_sql(value);
}

}  // namespace zarn::staged
