#pragma once
// The rows of a bound host source as SQL reads them: named columns, a row
// count and one cell at a time, converted only when asked. A backing is
// immutable once built and shared: by the step or registry that bound it and
// by every virtual-table instance reading it, so it lives as long as any of
// them does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/stored_cell.h"

namespace zarn::engine {

class BoundRows {
 public:
  virtual ~BoundRows() = default;

  virtual const std::vector<std::string>& columns() const noexcept = 0;
  virtual std::uint64_t row_count() const noexcept = 0;
  // Throws EngineError (Message) "row index out of range", "column index out
  // of range" or the conversion's own failure.
  virtual types::StoredCell cell(std::uint64_t row, std::size_t column) const = 0;
};

using SharedBoundRows = std::shared_ptr<const BoundRows>;

}  // namespace zarn::engine
