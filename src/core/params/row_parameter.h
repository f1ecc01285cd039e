#pragma once
// The row parameter of a bulk write: a statement that starts with
// UNWIND $rows AS r, where $rows holds maps of plain values, keeps that one
// parameter unbound while it is prepared, so that the bulk-write route can
// read the rows as a table instead of a literal list of every row. When no
// bulk shape takes the statement, the rows are bound at its turn like any
// parameter.

#include <memory>
#include <string>
#include <vector>

#include "core/engine/bound_rows.h"
#include "core/engine/cypher_normalize.h"
#include "core/query_params.h"

namespace zarn {

struct RowParameter {
  std::string name;  // without the $
  SharedQueryParams params;  // keeps the value alive
  const ParamValue* value = nullptr;
};

// Binds every parameter of the statement but the rows of its first UNWIND,
// when the statement is a plain query starting with UNWIND $name and the
// value is a list of maps (or a row batch) whose values are null, booleans,
// numbers, texts or non-empty lists of one scalar kind; those rows are
// returned. Otherwise binds the whole statement and returns null. Throws as
// check_statement_params.
std::shared_ptr<const RowParameter> bind_all_but_row_parameter(engine::EngineStatement& statement,
                                                               const SharedQueryParams& params);

// Binds the rows left out above into the statement's first UNWIND.
void bind_row_parameter(engine::EngineStatement& statement, const RowParameter& rows);

// The rows with exactly these columns, a key missing from a row reading NULL.
engine::SharedBoundRows row_parameter_rows(const RowParameter& rows, const std::vector<std::string>& columns);

}  // namespace zarn
