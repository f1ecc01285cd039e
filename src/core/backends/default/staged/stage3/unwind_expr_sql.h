#pragma once
// Expressions Stage 3 evaluates per row while it fills a binds table: the
// list of an UNWIND that depends on the row, and the pieces that open such
// a list as rows. Names of the row resolve through a column map (name ->
// SQL reading it in the current row); values follow the binds conventions.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::staged {

using ColumnSqlMap = std::map<std::string, std::string>;

// The entry of a column map that holds the key of the current row in the
// block's path tables (path_tables.h); without it an expression over a
// named path is refused.
inline constexpr std::string_view kPathRowKeyColumn = "__path_row_key";

// The SQL of `expr` over the current row. A Var indexes the block's
// scalar names; a name resolves to its own entry or its "{name}__value"
// column; a row field to "{alias}__{field}" or the member of the alias's
// value; a node or relationship of the block's MATCH to a reference over
// its "{name}__id" column; a named path (as its value, never a reference:
// the row value it becomes may reach any later expression), nodes(p),
// relationships(p) and length(p) read the path table by kPathRowKeyColumn,
// or the path's value when an earlier block handed it over.
// Throws
// InvalidQuery: "unsupported Stage3 shape: dynamic UNWIND expression var id
// out of bounds" (and the other shape errors for graph values, pattern
// counts), "dynamic UNWIND expression cannot reference scalar alias '{}' in
// this Stage3 path" for a name the row does not hold.
std::string unwind_expr_sql(const Stage3Analysis& analysis, const ColumnSqlMap& columns,
                            const engine::ir::ResolvedIRExpr& expr);

// The rows of an UNWIND of a list literal whose elements read the row,
// joined under `alias`: each element keeps its own value, so nodes,
// relationships, paths and NaN stay what they are (a JSON list could not
// hold them). Nothing for any other expression.
std::optional<PathElementRows> list_literal_rows_sql(const Stage3Analysis& analysis, const ColumnSqlMap& columns,
                                                     const engine::ir::ResolvedIRExpr& expr, std::string_view alias);

// The rows of an UNWIND of nodes(p) or relationships(p), joined under
// `alias`, when the column map keys the path tables: each element a
// reference to its entity, which the writes and projections resolve.
// Nothing for any other list, and for a path an earlier block handed over
// (its value is opened as any list is).
std::optional<PathElementRows> path_elements_source_sql(const Stage3Analysis& analysis, const ColumnSqlMap& columns,
                                                        const engine::ir::ResolvedIRExpr& expr, std::string_view alias);

// The id of a property key in the block's snapshot (may be null) as an SQL
// literal; -1, which no property row carries, for a key without one.
std::string snapshot_key_id_sql(const BlockIds* block_ids, const std::string& key);

// The field `field` of a row value: the member of a map, the property of a
// node or relationship (a reference, a value or its JSON object) by its
// key id (snapshot_key_id_sql), read when the SQL runs; NULL for a NULL
// value.
std::string row_value_field_sql(std::string_view value, std::string_view field, const BlockIds* block_ids);

// The JSON array text of a list value: '[]' for NULL, and any other value
// that is not a list as the one-element list of itself (UNWIND of a scalar
// or a map gives one row, and so does a path, whose JSON is an array).
std::string value_list_json_sql(std::string_view value);

}  // namespace zarn::staged
