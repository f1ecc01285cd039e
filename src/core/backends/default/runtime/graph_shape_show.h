#pragma once
// SHOW CURRENT GRAPH SHAPE: the graph-shape counters (nodes per label,
// relationships per type and label pair, properties per observed value type)
// as one row per counter. With YIELD alone the plan is one SELECT over the
// counters. With WHERE or a RETURN part the rows are read when the statement
// is planned (its turn in the text) and fed as a constant list to an ordinary
// UNWIND ... WITH ... [WITH ... WHERE] RETURN pipeline of the staged script.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/statement.h"

namespace zarn::runtime {

// A requested column: the shape column and the name it is yielded under.
struct ShapeYieldColumn {
  std::string column;
  std::string output;
  friend bool operator==(const ShapeYieldColumn&, const ShapeYieldColumn&) = default;
};

// The 18 shape columns, in table order.
const std::vector<std::string_view>& graph_shape_columns();

// No YIELD: the seven default columns; YIELD *: all 18; a list in its order
// (names compared exactly). Throws EngineError InvalidQuery "unknown SHOW
// CURRENT GRAPH SHAPE yield column '{}'; available columns are: {}".
std::vector<ShapeYieldColumn> graph_shape_yield_columns(const ql::ShowYield& yield);

// The shape rows with the given select list, in the fixed row order (kind,
// then names, types, storage class and tag).
std::string graph_shape_rows_sql(std::string_view select_list);

// The value type a storage class and blob tag stand for, as an SQL CASE.
std::string observed_type_sql(std::string_view storage_class, std::string_view tag);

// Throws EngineError InvalidQuery on a schema older than version 5 ("SHOW
// CURRENT GRAPH SHAPE requires Zarn database schema version 5; ...") and for
// an unknown yield column; the pipeline's errors pass through unchanged.
engine::StatementPlan plan_show_graph_shape(const backend::Store& db, const ql::ShowCommand& show);

}  // namespace zarn::runtime
