#pragma once
// Where the rows of a row-driven write come from, and the step that makes
// them readable as a table during the plan. The statement must start with
// UNWIND over host rows bound under a name (BIND('name')), over a list
// parameter of maps (which the driver hands over unbound, see
// ParameterRows), or over a list literal of maps with constant values;
// optionally followed by WITH row.k AS a, ... that only renames row keys.
//
// Scripts read the rows as temp.<quoted table> aliased b; b.rowid is the
// row's one-based position in the list.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_shapes.h"
#include "core/engine/bound_rows.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"
#include "types/stored_cell.h"

namespace zarn::runtime::bulk {

// The table through which scripts read parameter and literal rows.
inline constexpr const char* kBulkRowsTable = "__zarn_bulk_param_rows";
// The one column of a row table whose script reads no row key.
inline constexpr const char* kDummyColumn = "__zarn_dummy";

// The rows of the parameter that the statement's first UNWIND reads. The
// driver leaves that parameter unbound in the statement and offers its rows
// here, checked to be maps of storable values; `with_columns` gives them with
// exactly the named columns (a key missing from a row reads NULL).
struct ParameterRows {
  std::string parameter;  // without the $
  std::function<engine::SharedBoundRows(const std::vector<std::string>& columns)> with_columns;
};

struct BoundSourceRows {
  std::string name;
};
struct LiteralRows {
  std::vector<std::vector<std::pair<std::string, types::StoredCell>>> rows;  // written key order
};
using BulkRowSource = std::variant<BoundSourceRows, LiteralRows, ParameterRows>;

struct DetectedRowSource {
  BulkRowSource source;
  RowContext context;
  std::size_t consumed = 0;  // leading clauses: UNWIND, or UNWIND and WITH
};

// None when the statement does not start that way. `parameter_rows` are the
// unbound rows of the driver, if any.
std::optional<DetectedRowSource> detect_bulk_row_source(const std::vector<ql::Clause>& clauses,
                                                        const ParameterRows* parameter_rows);

// "temp.<quoted name>" of the source's table.
std::string source_table_sql(const BulkRowSource& source);

// The step that binds the rows with the given columns (the dummy column when
// none): EnsureBindSource, BindRowsSource for literal rows, or
// BindRowsMaterializedSource for parameter rows.
engine::Op bulk_source_op(const BulkRowSource& source, const std::vector<std::string>& columns);

// BeginImmediate, the row step, the steps given, Commit. With no steps the
// rows are bound and nothing is written (a write that can match no node).
engine::StatementPlan bulk_write_plan(const BulkRowSource& source, const std::vector<std::string>& columns,
                                      std::vector<engine::Op> steps);

}  // namespace zarn::runtime::bulk
