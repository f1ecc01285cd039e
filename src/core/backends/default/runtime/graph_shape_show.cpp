/*
 * Turns the stored graph-shape counters into SHOW CURRENT GRAPH SHAPE rows. Four arm builders
 * render one SELECT each over the same column list, graph_shape_rows_sql unions them in a fixed
 * order, and a caller's select list picks and renames what comes out. A plain YIELD becomes that
 * single SELECT. With WHERE or a RETURN part, the SELECT runs during planning, its rows become a
 * literal list of maps, and a clause pipeline over that list goes to plan_read_write_script. The
 * column list in graph_shape_columns ties the arms, the yield check and YIELD * together, so a
 * change there reaches all three.
 */
#include "core/backends/default/runtime/graph_shape_show.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/plan_wrappers.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/sql/quote.h"
#include "types/overload.h"

namespace zarn::runtime {

namespace graph_shape_show_detail {

// Graph-shape counters exist from this stored schema version on.
constexpr std::int32_t kShapeCountersVersion = 5;
// The UNWIND clause binds this name and row_field reads it, so both go through this constant. The
// first WITH projects only the output names, which puts this variable out of scope for the user's
// WHERE and RETURN parts.
constexpr std::string_view kRowVariable = "zarn_graph_shape_row";

// These names skip the check that a written yield list gets, so each must also stand in
// graph_shape_columns. Otherwise the SELECT would name a column the union does not have.
constexpr std::array<std::string_view, 7> kDefaultColumns{"element_kind",  "element_name",  "property_name",
                                                           "observed_type", "owner_count",   "present_count",
                                                           "missing_count"};

// Blob tag bytes (as the writers record them: two upper-case hex digits) and
// the value types they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kBlobTagTypes{{
    {"00", "BOOLEAN"},        {"01", "BOOLEAN"},      {"02", "BYTES"},         {"03", "JSON"},
    {"10", "DATE"},           {"11", "LOCAL_TIME"},   {"12", "ZONED_TIME"},    {"13", "LOCAL_DATETIME"},
    {"14", "ZONED_DATETIME"}, {"15", "DURATION"},     {"20", "POINT"},         {"21", "GEOMETRY"},
    {"22", "GEOGRAPHY"},      {"30", "LIST"},         {"31", "LIST<STRING>"},  {"36", "LIST<BOOLEAN>"},
    {"37", "LIST<INTEGER>"},  {"38", "LIST<FLOAT>"},  {"32", "MAP"},           {"40", "VECTOR"},
}};

// One arm of the shape union: the columns it fills (the rest are NULL) and
// its FROM part.
std::string shape_arm_sql(const std::map<std::string_view, std::string>& filled, std::string_view from) {
  // The loop walks the full column list and not the filled map, because UNION ALL matches columns
  // by position: each arm needs the same columns in the same order. A key in the map that is not a
  // shape column is never looked up, so a misspelt one would leave its column NULL without an
  // error.
  std::string items;
  for (std::string_view column : graph_shape_columns()) {
    const auto found = filled.find(column);
    items += fmt::format("{}\n    {} AS {}", items.empty() ? "" : ",", found == filled.end() ? "NULL" : found->second,
                         sql::quote_ident(column));
  }
  return fmt::format("  SELECT{}\n  {}", items, from);
}

// Label id 0 has no name and reads as NULL. For "noc.label_id" and "lt" the text is CASE WHEN
// noc.label_id = 0 THEN NULL ELSE lt.type END. With the LEFT JOINs used by the arms, an id without
// a label_type row also comes out as NULL and does not lose its counter row.
std::string label_name_sql(std::string_view label_id, std::string_view label_alias) {
  return fmt::format("CASE WHEN {} = 0 THEN NULL ELSE {}.type END", label_id, label_alias);
}

// One row per node scope. The LEFT JOIN matters for label id 0: an inner join would drop that
// counter when label_type holds no such id.
std::string node_arm_sql() {
  return shape_arm_sql({{"surface", "'shape'"},
                        {"element_kind", "'node'"},
                        {"element_name", label_name_sql("noc.label_id", "lt")},
                        {"owner_count", "noc.owner_count"}},
                       "FROM graph_shape_node_scope AS noc\n  LEFT JOIN label_type AS lt ON lt.id = noc.label_id");
}

// One row per scope of relationship type, source label and target label. The type is inner joined
// because its name is the element name, while the two endpoint labels may be id 0 and are left
// joined. label_type appears under two aliases since the endpoints can differ.
std::string edge_arm_sql() {
  return shape_arm_sql({{"surface", "'shape'"},
                        {"element_kind", "'relationship'"},
                        {"element_name", "et.type"},
                        {"source_label", label_name_sql("eoc.source_label_id", "src_lt")},
                        {"target_label", label_name_sql("eoc.target_label_id", "dst_lt")},
                        {"owner_count", "eoc.owner_count"}},
                       "FROM graph_shape_edge_scope AS eoc\n"
                       "  JOIN edge_type AS et ON et.id = eoc.type_id\n"
                       "  LEFT JOIN label_type AS src_lt ON src_lt.id = eoc.source_label_id\n"
                       "  LEFT JOIN label_type AS dst_lt ON dst_lt.id = eoc.target_label_id");
}

// One row per label, key, storage class and tag, while required and missing_count are judged per
// key over all its types. With 10 nodes of a label, 6 holding an integer and 4 a text under the
// same key, the two rows have present_count 6 and 4, yet both report missing_count 10 - 10 = 0 and
// required X'01'. Using the row's own count would call both incomplete. The per-key sums come from
// node_prop_key_counts, a CTE of graph_shape_rows_sql, so this arm cannot run alone.
std::string node_property_arm_sql() {
  return shape_arm_sql(
      {{"surface", "'shape'"},
       {"element_kind", "'node_property'"},
       {"element_name", label_name_sql("noc.label_id", "lt")},
       {"property_name", "kd.name"},
       {"observed_type", observed_type_sql("nptc.storage_class", "nptc.tag")},
       {"required", "CASE WHEN npkc.key_present_count = noc.owner_count THEN X'01' ELSE X'00' END"},
       {"owner_count", "noc.owner_count"},
       {"present_count", "nptc.present_count"},
       {"missing_count", "noc.owner_count - npkc.key_present_count"},
       {"storage_class", "nptc.storage_class"},
       {"tag", "NULLIF(nptc.tag, '')"}},
      "FROM graph_shape_node_property AS nptc\n"
      "  JOIN node_prop_key_counts AS npkc ON npkc.label_id = nptc.label_id AND npkc.key_id = nptc.key_id\n"
      "  JOIN graph_shape_node_scope AS noc ON noc.label_id = nptc.label_id\n"
      "  JOIN key_dict AS kd ON kd.id = nptc.key_id\n"
      "  LEFT JOIN label_type AS lt ON lt.id = nptc.label_id");
}

// The relationship form of node_property_arm_sql, with a scope of type, source label and target
// label in place of one label. Both count joins must compare all three ids: leaving one out would
// pair a row with the totals of other endpoint labels and multiply the output.
std::string edge_property_arm_sql() {
  return shape_arm_sql(
      {{"surface", "'shape'"},
       {"element_kind", "'relationship_property'"},
       {"element_name", "et.type"},
       {"source_label", label_name_sql("eoc.source_label_id", "src_lt")},
       {"target_label", label_name_sql("eoc.target_label_id", "dst_lt")},
       {"property_name", "kd.name"},
       {"observed_type", observed_type_sql("eptc.storage_class", "eptc.tag")},
       {"required", "CASE WHEN epkc.key_present_count = eoc.owner_count THEN X'01' ELSE X'00' END"},
       {"owner_count", "eoc.owner_count"},
       {"present_count", "eptc.present_count"},
       {"missing_count", "eoc.owner_count - epkc.key_present_count"},
       {"storage_class", "eptc.storage_class"},
       {"tag", "NULLIF(eptc.tag, '')"}},
      "FROM graph_shape_edge_property AS eptc\n"
      "  JOIN edge_prop_key_counts AS epkc ON epkc.type_id = eptc.type_id\n"
      "   AND epkc.source_label_id = eptc.source_label_id AND epkc.target_label_id = eptc.target_label_id\n"
      "   AND epkc.key_id = eptc.key_id\n"
      "  JOIN graph_shape_edge_scope AS eoc ON eoc.type_id = eptc.type_id\n"
      "   AND eoc.source_label_id = eptc.source_label_id AND eoc.target_label_id = eptc.target_label_id\n"
      "  JOIN edge_type AS et ON et.id = eptc.type_id\n"
      "  JOIN key_dict AS kd ON kd.id = eptc.key_id\n"
      "  LEFT JOIN label_type AS src_lt ON src_lt.id = eptc.source_label_id\n"
      "  LEFT JOIN label_type AS dst_lt ON dst_lt.id = eptc.target_label_id");
}

// "a AS b, ..." of shape columns under output names.
std::string select_list_sql(const std::vector<ShapeYieldColumn>& columns) {
  // The output name may be an alias from the statement, so it is quoted like the column. A column
  // "tag" yielded as "t" gives one item that selects tag under the name t. The order of the input
  // is the order of the result columns, which shape_rows_literal relies on.
  std::string list;
  for (const ShapeYieldColumn& c : columns) {
    list += fmt::format("{}{} AS {}", list.empty() ? "" : ", ", sql::quote_ident(c.column), sql::quote_ident(c.output));
  }
  return list;
}

// Every shape column the yield names, once, in order of first mention.
std::vector<ShapeYieldColumn> distinct_shape_columns(const std::vector<ShapeYieldColumn>& yielded) {
  // The output name is set to the column name because these become map keys. YIELD tag AS a, tag
  // AS b needs only one entry, tag, and the pipeline later reads it twice under the two aliases.
  std::vector<ShapeYieldColumn> columns;
  for (const ShapeYieldColumn& c : yielded) {
    const bool seen = std::any_of(columns.begin(), columns.end(),
                                  [&](const ShapeYieldColumn& other) { return other.column == c.column; });
    if (!seen) columns.push_back(ShapeYieldColumn{c.column, c.column});
  }
  return columns;
}

// A counter cell as a Cypher literal: the flag blobs X'00' / X'01' are the
// stored form of false / true.
ql::Expression shape_cell_literal(sqlite3_stmt* stmt, int column) {
  // Each SQLite storage class maps to the literal of the same kind, and NULL takes the default
  // branch to a default-constructed expression. A blob is accepted only as a flag, so one longer
  // than a byte or above 1 is an internal error.
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return ql::Expression(ql::PrimV(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column))));
    case SQLITE_FLOAT: return ql::Expression(ql::PrimV(sqlite3_column_double(stmt, column)));
    case SQLITE_TEXT: return ql::Expression(ql::PrimV(std::string(sqlite::column_text(stmt, column))));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      // The length is tested first because sqlite3_column_blob returns a null pointer for an empty
      // blob, and the short circuit keeps bytes[0] from being read then.
      if (sqlite3_column_bytes(stmt, column) == 1 && bytes[0] <= 1) return ql::Expression(ql::PrimV(bytes[0] == 1));
      throw internal_error("graph-shape row holds an unexpected blob");
    }
    default: return ql::Expression();
  }
}

// The shape rows as a list of maps, one entry per distinct shape column.
ql::Expression shape_rows_literal(const backend::Store& db, const std::vector<ShapeYieldColumn>& columns) {
  // The select list is built from the same vector that the inner loop indexes, so result column i
  // belongs to columns[i].
  sqlite::StmtHandle stmt = sqlite::prepare(db.connection, graph_shape_rows_sql(select_list_sql(columns)));
  ql::ListV rows;
  // The loop ends only on SQLITE_DONE; any code other than SQLITE_ROW is thrown as an error, so a
  // failed read cannot pass for a shorter list. With no rows the list is empty and the UNWIND over
  // it produces nothing.
  for (int rc = sqlite3_step(stmt.get()); rc != SQLITE_DONE; rc = sqlite3_step(stmt.get())) {
    if (rc != SQLITE_ROW) throw sqlite::error(db.connection, rc);
    ql::MapE row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row.entries.push_back(ql::MapEntry{columns[i].column, shape_cell_literal(stmt.get(), static_cast<int>(i))});
    }
    rows.elements.emplace_back(std::move(row));
  }
  return ql::Expression(std::move(rows));
}

ql::Expression variable(std::string_view name) { return ql::Expression(ql::VarE{std::string(name)}); }

ql::Expression aliased(ql::Expression expr, std::string name) {
  return ql::Expression(ql::Alias{types::Box<ql::Expression>(std::move(expr)), std::move(name)});
}

// Builds zarn_graph_shape_row.<column>. The column must be one of the map keys written by
// shape_rows_literal, which are shape column names and not aliases.
ql::Expression row_field(std::string_view column) {
  return ql::Expression(ql::GeneralExpr(ql::PropertyAccess{types::Box<ql::Expression>(variable(kRowVariable)),
                                                           types::Box<ql::Expression>(variable(column))}));
}

// Used where the names must pass through unchanged: in the filtering WITH and in the RETURN made
// up for a statement without its own.
std::vector<ql::Expression> output_variables(const std::vector<ShapeYieldColumn>& yielded) {
  std::vector<ql::Expression> items;
  for (const ShapeYieldColumn& c : yielded) items.push_back(variable(c.output));
  return items;
}

// UNWIND rows AS zarn_graph_shape_row WITH row.col AS out, ... [WITH out, ...
// WHERE ...] RETURN ...
std::vector<ql::Clause> shape_pipeline(ql::Expression rows, const std::vector<ShapeYieldColumn>& yielded,
                                       const ql::ShowCommand& show) {
  std::vector<ql::Clause> clauses;
  clauses.emplace_back(ql::UnwindClause{std::move(rows), std::string(kRowVariable)});
  ql::WithClause fields;
  // Renaming happens here, before any user expression is placed, so WHERE and RETURN refer to the
  // yielded names. For YIELD owner_count AS n the item is zarn_graph_shape_row.owner_count AS n.
  for (const ShapeYieldColumn& c : yielded) fields.exprs.push_back(aliased(row_field(c.column), c.output));
  clauses.emplace_back(std::move(fields));
  // The filter gets a WITH of its own, after the renaming one, and lists each output name again
  // because a WITH drops what it does not project.
  if (show.where_) {
    ql::WithClause filter;
    filter.exprs = output_variables(yielded);
    filter.where_ = ql::Where{*show.where_};
    clauses.emplace_back(std::move(filter));
  }
  ql::ReturnClause result;
  // A written RETURN part replaces the default projection entirely, including its order, SKIP and
  // LIMIT. Without one, the yielded columns are returned in yield order.
  if (show.projection) {
    const ql::ShowProjection& part = *show.projection;
    result.exprs = part.exprs;
    result.distinct = part.distinct;
    result.order_by = part.order_by;
    if (part.skip) result.skip = ql::Skip{*part.skip};
    if (part.limit) result.limit = ql::Limit{*part.limit};
  } else {
    result.exprs = output_variables(yielded);
  }
  clauses.emplace_back(std::move(result));
  return clauses;
}

}  // namespace graph_shape_show_detail

// The order is the column order of the union and of YIELD *. No arm fills declared_type, unique,
// key, status or detail, so these five are NULL in each row. The list is a function-local static,
// which keeps the returned reference valid after the call.
const std::vector<std::string_view>& graph_shape_columns() {
  static const std::vector<std::string_view> columns{
      "surface",       "element_kind",  "element_name",  "source_label", "target_label", "property_name",
      "declared_type", "observed_type", "required",      "unique",       "key",          "owner_count",
      "present_count", "missing_count", "status",        "detail",       "storage_class", "tag"};
  return columns;
}

std::vector<ShapeYieldColumn> graph_shape_yield_columns(const ql::ShowYield& yield) {
  const auto named = [](auto&& names) {
    std::vector<ShapeYieldColumn> out;
    for (std::string_view name : names) out.push_back(ShapeYieldColumn{std::string(name), std::string(name)});
    return out;
  };
  // The three yield forms are told apart by the variant type. Only the written list can hold an
  // unknown name, so only that branch checks and throws; it keeps repeated columns, since each may
  // carry another alias.
  return std::visit(
      types::Overload{
          [&](const ql::NoYield&) { return named(graph_shape_show_detail::kDefaultColumns); },
          [&](const ql::YieldAll&) { return named(graph_shape_columns()); },
          [](const std::vector<ql::YieldItem>& items) {
            const std::vector<std::string_view>& known = graph_shape_columns();
            std::vector<ShapeYieldColumn> out;
            for (const ql::YieldItem& item : items) {
              if (std::find(known.begin(), known.end(), item.name) == known.end()) {
                throw invalid_query(fmt::format(
                    "unknown SHOW CURRENT GRAPH SHAPE yield column '{}'; available columns are: {}", item.name,
                    fmt::join(known, ", ")));
              }
              out.push_back(ShapeYieldColumn{item.name, item.alias ? *item.alias : item.name});
            }
            return out;
          },
      },
      yield);
}

// Both arguments are pasted in as SQL text, so they must be column expressions and not values.
// Storage class 'integer' gives INTEGER, 'blob' with tag '31' gives LIST<STRING>, a blob with an
// unlisted tag gives BLOB, and an unlisted storage class comes out in upper case. The outer
// parentheses let the CASE stand inside a larger expression.
std::string observed_type_sql(std::string_view storage_class, std::string_view tag) {
  std::string blob_cases;
  for (const auto& [hex, type] : graph_shape_show_detail::kBlobTagTypes) {
    blob_cases += fmt::format("      WHEN '{}' THEN '{}'\n", hex, type);
  }
  return fmt::format(
      "(CASE\n  WHEN {0} = 'integer' THEN 'INTEGER'\n  WHEN {0} = 'real' THEN 'FLOAT'\n"
      "  WHEN {0} = 'text' THEN 'STRING'\n  WHEN {0} = 'null' THEN 'NULL'\n  WHEN {0} = 'blob' THEN\n"
      "    CASE {1}\n{2}      ELSE 'BLOB'\n    END\n  ELSE upper({0})\nEND)",
      storage_class, tag, blob_cases);
}

// The select list is applied outside the union, so the ORDER BY can use shape columns that were
// not asked for and the row order does not depend on the yield. The two CTEs ahead of the union
// supply the per-key sums that the property arms join. COALESCE turns missing names into '', which
// places them before named ones within a kind.
std::string graph_shape_rows_sql(std::string_view select_list) {
  using namespace graph_shape_show_detail;
  // Columns are qualified in ORDER BY so that an output name equal to
  // another column's name cannot change the row order.
  return fmt::format(
      "WITH node_prop_key_counts AS (\n"
      "  SELECT label_id, key_id, SUM(present_count) AS key_present_count\n"
      "  FROM graph_shape_node_property GROUP BY label_id, key_id\n"
      "),\n"
      "edge_prop_key_counts AS (\n"
      "  SELECT type_id, source_label_id, target_label_id, key_id, SUM(present_count) AS key_present_count\n"
      "  FROM graph_shape_edge_property GROUP BY type_id, source_label_id, target_label_id, key_id\n"
      "),\n"
      "shape AS (\n{}\n  UNION ALL\n{}\n  UNION ALL\n{}\n  UNION ALL\n{}\n)\n"
      "SELECT {}\nFROM shape\n"
      "ORDER BY CASE shape.element_kind WHEN 'node' THEN 0 WHEN 'relationship' THEN 1 WHEN 'node_property' THEN 2 "
      "WHEN 'relationship_property' THEN 3 ELSE 4 END,\n"
      "  COALESCE(shape.element_name, ''), COALESCE(shape.source_label, ''), COALESCE(shape.target_label, ''),\n"
      "  COALESCE(shape.property_name, ''), COALESCE(shape.observed_type, ''), COALESCE(shape.storage_class, ''),\n"
      "  COALESCE(shape.tag, '')",
      node_arm_sql(), edge_arm_sql(), node_property_arm_sql(), edge_property_arm_sql(), select_list);
}

engine::StatementPlan plan_show_graph_shape(const backend::Store& db, const ql::ShowCommand& show) {
  using namespace graph_shape_show_detail;
  // Checked before the yield list, so an old database gets the migration message even when a
  // column name is wrong too.
  if (db.schema_version < kShapeCountersVersion) {
    throw invalid_query(fmt::format(
        "SHOW CURRENT GRAPH SHAPE requires Zarn database schema version {}; current database schema version is {}. "
        "Run MIGRATE DATABASE to upgrade before introspecting graph shape.",
        kShapeCountersVersion, db.schema_version));
  }
  const std::vector<ShapeYieldColumn> yielded = graph_shape_yield_columns(show.yield_);
  // With no user expressions to evaluate, the SELECT can be the whole plan and reads the counters
  // when it runs. One kColumnPlain entry is passed per yielded column, repeats included, to match
  // the select list.
  if (!show.where_ && !show.projection) {
    return single_select_plan(graph_shape_rows_sql(select_list_sql(yielded)),
                              std::vector<std::uint8_t>(yielded.size(), engine::kColumnPlain));
  }
  // The query runs here, during planning, and its rows become constants inside the plan. Running
  // the same plan again therefore shows the same counters, whatever was written in between.
  ql::Expression rows = shape_rows_literal(db, distinct_shape_columns(yielded));
  engine::StatementPlan plan = plan_read_write_script(db, shape_pipeline(std::move(rows), yielded, show));
  prepend_temp_cleanup_op(plan.ops);
  return plan;
}

}  // namespace zarn::runtime
