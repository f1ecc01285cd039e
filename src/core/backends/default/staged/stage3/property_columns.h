#pragma once
// The binds columns "{var}__{key}" of node and relationship variables: an
// expression that reads a property of a variable the previous block handed
// over keeps it in such a column, which the row fills through the
// variable's id.

#include <functional>
#include <string>

#include "core/backends/default/staged/binds_schema.h"

namespace zarn::staged {

// The SQL of the binds column `column` (by name) in the row being built;
// empty when the row has nothing for it.
using RowColumnSql = std::function<std::string(const std::string& column)>;

// The property subquery of `column` when it is "{var}__{key}" of a node or
// relationship variable of `schema` and `row_column` gives the variable's
// "{var}__id"; empty otherwise. A key the block dictionary lacks is an
// internal error "missing key_id for key '{key}'".
std::string property_column_sql(const std::string& column, const BindsSchema& schema, const RowColumnSql& row_column,
                                 const BlockIds* block_ids);

}  // namespace zarn::staged
