#pragma once
// The host's forms of a parameter value read into a ParamValue: cells, JSON
// text and the three row-map layouts (entries, row-major cells, packed
// columns). Every read checks what it reads; nothing is stored here.
//
// Failures throw ParamInputError: the message the host sees and whether it
// is a bad argument or text that is not UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine_error.h"
#include "core/query_params.h"
#include "zarn.h"

namespace zarn {

enum class InputFault : std::uint8_t { Argument, Utf8 };

class ParamInputError : public MessageError {
 public:
  ParamInputError(InputFault fault, std::string message) : MessageError(std::move(message)), fault_(fault) {}
  InputFault fault() const noexcept { return fault_; }

 private:
  InputFault fault_;
};

// A pointer-and-length text named by label: "{label} is not utf-8" (Utf8),
// "{label} pointer is null with non-zero length" (null_fault).
std::string read_host_text(const char* ptr, std::size_t len, std::string_view label,
                           InputFault null_fault = InputFault::Utf8);

// JSON text (UTF-8 checked by the reader) as a Cypher value; the reader's
// message or the conversion's on failure (Argument).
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

}  // namespace zarn
