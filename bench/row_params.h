#pragma once
// Parameter rows for the benchmarks: `$rows` as a list of maps given column
// by column.

#include <cstddef>
#include <vector>

#include "zarn.h"

// `$rows` of row-major `cells` under `columns`; none on failure.
inline zarn_query_params* rows_param(const std::vector<zarn_str_view>& columns, const std::vector<zarn_cell>& cells) {
  const std::size_t row_count = columns.empty() ? 0 : cells.size() / columns.size();
  zarn_query_params* params = zarn_query_params_new();
  if (zarn_query_params_set_row_map_columns(params, "rows", 4, row_count, columns.data(), columns.size(),
                                            cells.data(), nullptr, nullptr) != ZARN_OK) {
    zarn_query_params_free(params);
    return nullptr;
  }
  return params;
}
