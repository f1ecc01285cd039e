/*
 * Converts the cells of three row stores into the values SQLite receives. CellRows passes host
 * cells through bound_cell_to_sql, while ParamRows and BatchRows pass parameter values to
 * param_value_to_sql. The cell methods check the row before the column and throw an internal error
 * when either is out of range; an absent value within range reads as NULL.
 */
#include "core/bind/bound_cells.h"

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"

namespace zarn::bind {
namespace {

constexpr const char* kBoundRowOutOfRange = "row index out of range";
constexpr const char* kBoundColumnOutOfRange = "column index out of range";

// The tag takes one byte ahead of the payload, so five bytes of text become a six-byte blob.
types::CellBlob bound_tagged_blob(std::uint8_t tag, std::string_view text) {
  std::string bytes(1, static_cast<char>(tag));
  bytes.append(text);
  return types::CellBlob{std::move(bytes)};
}

}  // namespace

// A boolean becomes a blob and not an integer, so true stays distinct from the number 1.
types::StoredCell bound_cell_to_sql(const BoundCell& cell) {
  return std::visit(types::Overload{
                        [](std::monostate) -> types::StoredCell { return std::monostate{}; },
                        [](bool b) -> types::StoredCell { return types::CellBlob{std::string(1, b ? '\1' : '\0')}; },
                        [](std::int64_t i) -> types::StoredCell { return i; },
                        [](double f) -> types::StoredCell { return f; },
                        [](const std::string& text) -> types::StoredCell { return types::CellText{text}; },
                        [](const BoundBytes& b) -> types::StoredCell {
                          return bound_tagged_blob(types::kBytesTag, b.bytes);
                        },
                        [](const BoundJson& json) -> types::StoredCell {
                          return bound_tagged_blob(types::kJsonValueTag, json.text);
                        },
                    },
                    cell);
}

types::StoredCell CellRows::cell(std::uint64_t row, std::size_t column) const {
  if (row >= rows_.size()) throw internal_error(kBoundRowOutOfRange);
  const auto& cells = rows_[row];
  if (column >= cells.size()) throw internal_error(kBoundColumnOutOfRange);
  return bound_cell_to_sql(cells[column]);
}

types::StoredCell ParamRows::cell(std::uint64_t row, std::size_t column) const {
  if (row >= rows_.size()) throw internal_error(kBoundRowOutOfRange);
  const Row& values = rows_[row];
  if (column >= values.size()) throw internal_error(kBoundColumnOutOfRange);
  if (values[column] == nullptr) return std::monostate{};
  return param_value_to_sql(*values[column]);
}

types::StoredCell BatchRows::cell(std::uint64_t row, std::size_t column) const {
  if (row >= batch_->rows.size()) throw internal_error(kBoundRowOutOfRange);
  if (column >= column_map_.size()) throw internal_error(kBoundColumnOutOfRange);
  const auto& cells = batch_->rows[row];
  const auto& source = column_map_[column];
  // The tests run in this order because each makes the next access valid. With column_map {2,
  // none}, bound column 0 reads batch column 2, or NULL in a row of two cells, and bound column 1
  // reads NULL in every row.
  if (!source || *source >= cells.size() || !cells[*source]) return std::monostate{};
  return param_value_to_sql(*cells[*source]);
}

}  // namespace zarn::bind
