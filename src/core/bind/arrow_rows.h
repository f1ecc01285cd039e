#pragma once
// The row store of the zarn_bind_arrow module: Arrow arrays kept as they
// came, one list of chunks per column (a whole array is one chunk). A row is
// found by a binary search over its column's cumulative chunk ends and
// converted only when read.

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/bound_rows.h"
#include "types/arrow/arrow_array.h"

namespace zarn::bind {

class ArrowRows final : public engine::BoundRows {
 public:
  using Chunks = std::vector<types::arrow::SharedArrowArray>;

  // REQUIRES: one non-empty chunk list per column, every column's chunk
  // lengths summing to the same total.
  ArrowRows(std::vector<std::string> columns, std::vector<Chunks> chunks);

  const std::vector<std::string>& columns() const noexcept override { return columns_; }
  std::uint64_t row_count() const noexcept override { return row_count_; }
  types::StoredCell cell(std::uint64_t row, std::size_t column) const override;

 private:
  std::vector<std::string> columns_;
  std::vector<Chunks> chunks_;
  std::vector<std::vector<std::uint64_t>> ends_;  // per column: cumulative chunk ends
  std::uint64_t row_count_ = 0;
};

}  // namespace zarn::bind
