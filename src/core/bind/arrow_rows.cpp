/*
 * Serves single cells out of chunked Arrow columns by turning a global row number into a chunk and
 * an offset, using chunk ends summed once at construction.
 */
#include "core/bind/arrow_rows.h"

#include <algorithm>

#include "base/engine_error.h"
#include "types/arrow/arrow_value.h"

namespace zarn::bind {

ArrowRows::ArrowRows(std::vector<std::string> columns, std::vector<Chunks> chunks)
    : columns_(std::move(columns)), chunks_(std::move(chunks)) {
  ends_.reserve(chunks_.size());
  for (const Chunks& column : chunks_) {
    std::vector<std::uint64_t> ends;
    std::uint64_t total = 0;
    for (const auto& chunk : column) ends.push_back(total += chunk->length);
    ends_.push_back(std::move(ends));
  }
  row_count_ = ends_.empty() || ends_.front().empty() ? 0 : ends_.front().back();
}

types::StoredCell ArrowRows::cell(std::uint64_t row, std::size_t column) const {
  if (row >= row_count_) throw internal_error("row index out of range");
  if (column >= chunks_.size()) throw internal_error("column index out of range");
  // Columns may be chunked differently, so each has its own ends. Lengths 3, 0, 2 give ends 3, 3,
  // 5: row 3 skips the empty chunk, lands in the third and reads its offset 0.
  const auto& ends = ends_[column];
  // The first chunk whose end lies past the row holds it.
  const auto k = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), row) - ends.begin());
  if (k >= ends.size()) throw internal_error("row index out of range");
  const std::uint64_t start = k == 0 ? 0 : ends[k - 1];
  return types::arrow::arrow_value_to_sql(*chunks_[column][k], row - start);
}

}  // namespace zarn::bind
