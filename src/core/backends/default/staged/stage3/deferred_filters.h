#pragma once
// Filters applied to a filled binds table: the block WHERE and the node and
// relationship filters the base rows did not apply. Each becomes one SQL
// truth expression (1, 0 or NULL) over the binds row "b", reading the stored
// graph through correlated subqueries; orchestration deletes every row for
// which it is not 1. Inside, expressions yield stored values (booleans as
// X'01'/X'00') as everywhere else in Stage 3.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"

namespace zarn::staged {

// What a filter over a binds row reads: the block's dictionary snapshot,
// its scalar names (a Var's slot indexes them), the graph variables by slot
// and the row's columns (name -> SQL). A pattern test naming one of
// `pattern_values` (a value bound before the clause the filter belongs to)
// tests the entity that value holds.
struct BindsRowScope {
  const Stage3Context& context;
  const std::vector<std::string>& scalar_names;
  const std::vector<std::string>& node_names;
  const std::vector<std::string>& rel_names;
  const ColumnSqlMap& columns;
  const std::vector<std::string>* pattern_values = nullptr;
};

// The filter as SQL truth. Throws InvalidQuery "unsupported Stage3 shape:
// ..." for what cannot be decided per binds row (an EXISTS subquery whose
// body is more than one MATCH pattern and a RETURN, labels(), keys() and
// path values of graph variables, pattern counts) and
// for a name no binds column carries; Internal for a graph variable whose
// id column is missing.
std::string deferred_where_filter_sql(const BindsRowScope& scope, const engine::ir::ResolvedWhereIR& filter);

// An expression as a stored value over the binds row; throws as above.
std::string deferred_filter_expr_sql(const BindsRowScope& scope, const engine::ir::ResolvedIRExpr& expr);

// The column that carries a variable or alias: its own column, its value
// column, else the id column of a graph variable of that name.
std::string deferred_bind_column_sql(const BindsRowScope& scope, const std::string& name);

// The id column of the node or relationship variable at `slot`. Throws
// InvalidQuery for a slot out of range or without a name, Internal when
// the binds row lacks the column.
std::string deferred_graph_id_sql(const BindsRowScope& scope, engine::ir::VarKind kind, engine::ir::Slot slot);

// Enters each named variable-length relationship of `edges` whose edge
// path `columns` carries, as the list of its relationship ids in path order
// (NULL for a NULL edge path). Lowering lets such a variable reach a binds
// filter only in null tests, and relationship objects would need the
// dictionary tables.
void add_varlen_list_columns(ColumnSqlMap& columns, const std::vector<engine::ir::VarLenEdgeBinding>& edges);

// Enters length(p) of each named path of `shape`, counted from its fixed
// relationships and the edge paths `columns` carries.
void add_path_length_columns(ColumnSqlMap& columns, const ReadShape& shape);

// The path value, nodes(p) and relationships(p) of each path of the shape
// without variable-length segments whose node and relationship id columns
// the map holds.
void add_fixed_path_columns(ColumnSqlMap& columns, const ReadShape& shape);

// Enters each named path of `shape`, nodes(p) and relationships(p), read
// from its path table at the row whose key is `row_key`.
void add_path_element_columns(ColumnSqlMap& columns, const ReadShape& shape, std::string_view row_key);

// Enters each path an earlier block handed over (index -> name), read from
// its value column: the value itself, its length and its elements.
void add_carried_path_columns(ColumnSqlMap& columns, const std::map<std::uint64_t, std::string>& paths);

// The top conjuncts of a WHERE: the children of a top AND, else the WHERE.
std::vector<const engine::ir::ResolvedWhereIR*> where_top_conjuncts(const engine::ir::ResolvedWhereIR& filter);

// Positions of top conjuncts of the block WHERE that hold on every row the
// base rows made (the disconnected parts dropped the rows failing them):
// the block WHERE leaves them out.
using SettledConjuncts = std::set<std::size_t>;

// Whether a deferred filter of the block reads a named path, nodes(p) or
// relationships(p).
bool deferred_filters_read_path_elements(const Stage3Analysis& analysis);

// Whether the filter reads a named path, nodes(p) or relationships(p).
bool filter_reads_path_elements(const engine::ir::ResolvedWhereIR& filter);

// Whether the WHERE or an element filter of an OPTIONAL MATCH group of a
// block that binds named paths reads a named path, nodes(p) or
// relationships(p): the block's path tables are then filled before the
// groups match, so that their filters read the block's paths.
bool optional_filters_read_path_elements(const Stage3Analysis& analysis);

// The steps that delete the rows failing the block's deferred filters, one
// DELETE per distinct filter, in placement order; preceded by the type-name
// table when a filter reads type names. None without a read shape. The
// filters read nodes(p) and relationships(p) of the block's paths only when
// the path tables are filled already; a path an earlier block handed over
// is read from its value.
// `first_applied`: the INSERT that made the rows applied the first filter
// (first_deferred_filter_sql, with the same `settled`), which gets no DELETE.
std::vector<engine::Op> deferred_filter_steps(const Stage3Context& context, const Stage3Analysis& analysis,
                                              bool path_tables_filled = false, bool first_applied = false,
                                              const SettledConjuncts& settled = {});

// The block's first deferred filter as a condition over the binds row "b"
// whose key is `row_key`, for the INSERT that makes the rows to apply;
// nothing when there is none or it reads the path tables, the type-name
// table, the binds table or the rows' "__rn", which only the filled binds
// table has.
std::optional<std::string> first_deferred_filter_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                                     std::string_view row_key, const SettledConjuncts& settled = {});

// The conjuncts that open the block's first deferred filter and have one
// value on every row (toBoolean('false'), $p = 3), as one condition, for the
// INSERT that makes the rows to test once, on its first row; empty when
// there is none.
std::string first_filter_gate_sql(const Stage3Context& context, const Stage3Analysis& analysis);

}  // namespace zarn::staged
