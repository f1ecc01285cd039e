#pragma once
// The host's forms of a parameter value read into a ParamValue: cells, JSON
// text and the three row-map layouts (entries, row-major cells, packed
// columns). Every read checks what it reads; nothing is stored here.
//
// Failures throw argument errors: ZARN_EUTF for text that is not UTF-8,
// ZARN_EARG for anything else.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/query_params.h"
#include "zarn.h"

namespace zarn::ffi {

// JSON text (UTF-8 checked by the reader) as a Cypher value; the reader's
// message or the conversion's on failure (ZARN_EARG).
ParamValue json_text_value(std::string_view text);

// One host cell: types 0..5; 4 is UTF-8 text, 5 JSON text.
ParamValue host_cell_value(const zarn_cell& cell);

ParamValue row_maps_from_entries(std::size_t row_count, const zarn_row_map_entry* entries,
                                 std::size_t entry_count);

ParamValue row_maps_from_cells(std::size_t row_count, const zarn_str_view* columns, std::size_t column_count,
                               const zarn_cell* cells, const std::uint8_t* present);

// Packed columns; Type is int32_t or uint8_t, Offset uint64_t or uint32_t.
template <class Type, class Offset>
struct PackedColumns {
  std::size_t row_count;
  const zarn_str_view* columns;
  std::size_t column_count;
  const Type* types;
  const std::int64_t* i64_values;
  const double* f64_values;
  const Offset* byte_offsets;
  const Offset* byte_lengths;
  const std::uint8_t* bytes;
  std::size_t bytes_len;
  const std::uint8_t* present;
};

template <class Type, class Offset>
ParamValue row_maps_from_packed(const PackedColumns<Type, Offset>& in);

extern template ParamValue row_maps_from_packed(const PackedColumns<std::int32_t, std::uint64_t>&);
extern template ParamValue row_maps_from_packed(const PackedColumns<std::int32_t, std::uint32_t>&);
extern template ParamValue row_maps_from_packed(const PackedColumns<std::uint8_t, std::uint32_t>&);

}  // namespace zarn::ffi
