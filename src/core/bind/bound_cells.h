#pragma once
// The row stores of the zarn_bind_rows module: host cells given row-major,
// rows of parameter values picked out of a query's parameters, and the rows
// of a parameter row batch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/bound_rows.h"
#include "core/query_params.h"

namespace zarn::bind {

struct BoundBytes {
  std::string bytes;
};
// JSON text, parsed once when bound to prove it is JSON.
struct BoundJson {
  std::string text;
};

// Alternatives, in order: Null, Bool, Integer, Float, Text, Bytes, Json.
using BoundCell = std::variant<std::monostate, bool, std::int64_t, double, std::string, BoundBytes, BoundJson>;

// Booleans as one-byte blobs, JSON as the runtime's JSON tag and the text.
types::StoredCell bound_cell_to_sql(const BoundCell& cell);

// Host cells, every row as wide as the columns.
class CellRows final : public engine::BoundRows {
 public:
  CellRows(std::vector<std::string> columns, std::vector<std::vector<BoundCell>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}

  const std::vector<std::string>& columns() const noexcept override { return columns_; }
  std::uint64_t row_count() const noexcept override { return rows_.size(); }
  types::StoredCell cell(std::uint64_t row, std::size_t column) const override;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<BoundCell>> rows_;
};

// Values inside a parameter map, which the backing keeps alive; an absent
// entry reads as NULL.
class ParamRows final : public engine::BoundRows {
 public:
  using Row = std::vector<const ParamValue*>;  // null: absent
  ParamRows(std::vector<std::string> columns, SharedQueryParams params, std::vector<Row> rows)
      : columns_(std::move(columns)), params_(std::move(params)), rows_(std::move(rows)) {}

  const std::vector<std::string>& columns() const noexcept override { return columns_; }
  std::uint64_t row_count() const noexcept override { return rows_.size(); }
  types::StoredCell cell(std::uint64_t row, std::size_t column) const override;

 private:
  std::vector<std::string> columns_;
  SharedQueryParams params_;
  std::vector<Row> rows_;
};

// The rows of a shared row batch; column_map gives, per bound column, the
// batch column it reads (none: always NULL).
class BatchRows final : public engine::BoundRows {
 public:
  BatchRows(std::vector<std::string> columns, std::shared_ptr<const RowBatch> batch,
            std::vector<std::optional<std::size_t>> column_map)
      : columns_(std::move(columns)), batch_(std::move(batch)), column_map_(std::move(column_map)) {}

  const std::vector<std::string>& columns() const noexcept override { return columns_; }
  std::uint64_t row_count() const noexcept override { return batch_->rows.size(); }
  types::StoredCell cell(std::uint64_t row, std::size_t column) const override;

 private:
  std::vector<std::string> columns_;
  std::shared_ptr<const RowBatch> batch_;
  std::vector<std::optional<std::size_t>> column_map_;
};

}  // namespace zarn::bind
