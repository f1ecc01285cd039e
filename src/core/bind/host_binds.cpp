/*
 * Checks the shape of the host's data and binds it as a named source. Each function validates
 * names and row counts, moves the data into a shared constant row store and hands that to
 * BoundSources::bind, which creates the table. A failed check throws before bind is called, so a
 * table already using the name is untouched.
 */
#include "core/bind/host_binds.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/bind/arrow_rows.h"

namespace zarn::bind {

void bind_cells(const BindTarget& target, std::string name, std::vector<std::string> columns,
                std::vector<std::vector<BoundCell>> rows) {
  if (columns.empty())
    throw message_error("no columns to bind");
  // Checked up front because CellRows would otherwise report a short row only when a query reached
  // the absent cell.
  for (const auto& row : rows)
    if (row.size() != columns.size()) throw internal_error("bound cell rows must be as wide as the columns");
  // The store takes a copy of columns because bind still needs the list to declare the table.
  auto backing = std::make_shared<const CellRows>(columns, std::move(rows));
  target.sources.bind(target.db, target.modules, BindModule::Rows, std::move(name), columns, std::move(backing));
}

void bind_arrow_arrays(const BindTarget& target, std::string name, std::vector<std::string> columns,
                       std::vector<types::arrow::SharedArrowArray> arrays) {
  if (columns.empty()) throw message_error("no columns to bind");
  if (arrays.size() != columns.size())
    throw message_error(
        fmt::format("{} Arrow arrays for {} column names", arrays.size(), columns.size()));
  // Element 0 exists: columns is not empty and the sizes match.
  const std::uint64_t rows = arrays[0]->length;
  for (std::size_t i = 0; i < arrays.size(); ++i)
    if (arrays[i]->length != rows)
      throw message_error(
          fmt::format("Arrow column {} has {} rows, column 0 has {}", i, arrays[i]->length, rows));
  std::vector<ArrowRows::Chunks> chunks;
  chunks.reserve(arrays.size());
  // Each array becomes a one-chunk column, so ArrowRows serves both whole and chunked input.
  for (auto& array : arrays) chunks.push_back(ArrowRows::Chunks{std::move(array)});
  auto backing = std::make_shared<const ArrowRows>(columns, std::move(chunks));
  target.sources.bind(target.db, target.modules, BindModule::Arrow, std::move(name), columns, std::move(backing));
}

void bind_arrow_chunks(const BindTarget& target, std::string name, std::vector<std::string> columns,
                       std::vector<std::vector<types::arrow::SharedArrowArray>> chunks) {
  if (columns.empty()) throw message_error("no columns to bind");
  if (chunks.size() != columns.size())
    throw message_error(fmt::format("{} column names for {} columns of chunks", columns.size(), chunks.size()));
  std::uint64_t rows = 0;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    // A column without rows still needs one chunk, of length zero.
    if (chunks[c].empty()) throw message_error(fmt::format("Arrow column {} has no chunks", c));
    std::uint64_t total = 0;
    // Only the totals must agree, not the chunk boundaries: chunks of 3 and 2 rows match a single
    // chunk of 5.
    for (const auto& chunk : chunks[c]) total += chunk->length;
    if (c == 0) rows = total;
    else if (total != rows)
      throw message_error(fmt::format("Arrow column {} has {} rows in its chunks, column 0 has {}", c, total, rows));
  }
  auto backing = std::make_shared<const ArrowRows>(columns, std::move(chunks));
  target.sources.bind(target.db, target.modules, BindModule::Arrow, std::move(name), columns, std::move(backing));
}

}  // namespace zarn::bind
