// Query parameter exports: each setter reads its value, then stores it
// copy-on-write under the name.

#include <string>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "core/params/required_columns.h"
#include "core/query_params.h"
#include "ffi/guard.h"
#include "ffi/query_params_handle.h"
#include "ffi/row_map_input.h"
#include "types/json_value.h"

using zarn::ParamValue;
using zarn::argument_error;
using zarn::ffi::guarded;
using zarn::ffi::PackedColumns;
using zarn::ffi::require;
using zarn::ffi::text_arg;

namespace {

// The value is prepared first; only then are the handle and the name looked
// at. Every refusal of the value is an argument failure.
template <class Prepare>
int32_t set_value(zarn_query_params* params, const char* name, size_t name_len, char** err, Prepare&& prepare) {
  // Prepare runs inside the guard, so whatever a conversion throws becomes a status, and the
  // stored parameters are not touched.
  return guarded(err, [&] {
    // This order decides which error wins: a call with both a malformed value and a null handle
    // reports the value.
    ParamValue value = prepare();
    require(params != nullptr, "null query params");
    // A null name with length 0 turns into an empty key here, and set_query_param decides whether
    // to take it. A null name with a non-zero length fails with ZARN_EUTF, the default of
    // text_arg.
    std::string key = text_arg(name, name_len, "query parameter name");
    try {
      zarn::set_query_param(params->rep, std::move(key), std::move(value));
    } catch (const zarn::EngineError& e) {
      // Errors that is_bare_refusal does not accept go on unchanged. The accepted ones are
      // rethrown with the same message as argument errors, because guarded would otherwise return
      // ZARN_EERR for any other kind.
      if (!zarn::is_bare_refusal(e)) throw;
      throw argument_error(ZARN_EARG, e.message());
    }
  });
}

// Common path of the packed exports, which differ in the widths of their type tags and offsets.
// Capturing the descriptor by reference works because the conversion finishes before set_value
// returns, while the caller's temporary is still alive.
template <class Type, class Offset>
int32_t set_packed(zarn_query_params* params, const char* name, size_t name_len, char** err,
                   const PackedColumns<Type, Offset>& in) {
  return set_value(params, name, name_len, err, [&] { return zarn::ffi::row_maps_from_packed(in); });
}

}  // namespace

extern "C" {

ZARN_API zarn_query_params* zarn_query_params_new(void) {
  try {
    return new zarn_query_params();
  } catch (...) {
    return nullptr;  // out of memory: NULL rather than an exception into the host
  }
}

// Freeing null does nothing.
ZARN_API void zarn_query_params_free(zarn_query_params* params) { delete params; }

ZARN_API int32_t zarn_query_params_set_null(zarn_query_params* params, const char* name, size_t name_len,
                                            char** err) {
  // A default-constructed ParamValue is the null value.
  return set_value(params, name, name_len, err, [] { return ParamValue{}; });
}

ZARN_API int32_t zarn_query_params_set_bool(zarn_query_params* params, const char* name, size_t name_len,
                                            int32_t value, char** err) {
  // Any non-zero value counts as true, so 2 and -1 both store true. The comparison also makes the
  // stored value a bool rather than an integer.
  return set_value(params, name, name_len, err, [&] { return ParamValue{value != 0}; });
}

ZARN_API int32_t zarn_query_params_set_i64(zarn_query_params* params, const char* name, size_t name_len,
                                           int64_t value, char** err) {
  return set_value(params, name, name_len, err, [&] { return ParamValue{static_cast<std::int64_t>(value)}; });
}

ZARN_API int32_t zarn_query_params_set_f64(zarn_query_params* params, const char* name, size_t name_len,
                                           double value, char** err) {
  // NaN and infinities are not filtered here; they reach set_query_param as given.
  return set_value(params, name, name_len, err, [&] { return ParamValue{value}; });
}

// A null pointer with length 0 sets an empty text, not a null value; zarn_query_params_set_null is
// the call for that. A null pointer with a non-zero length is ZARN_EUTF here, while the JSON
// setter answers ZARN_EARG.
ZARN_API int32_t zarn_query_params_set_text(zarn_query_params* params, const char* name, size_t name_len,
                                            const char* text, size_t text_len, char** err) {
  return set_value(params, name, name_len, err,
                   [&] { return ParamValue{text_arg(text, text_len, "query parameter text value")}; });
}

ZARN_API int32_t zarn_query_params_set_json(zarn_query_params* params, const char* name, size_t name_len,
                                            const char* json, size_t json_len, char** err) {
  return set_value(params, name, name_len, err, [&] {
    // Only a null pointer that claims bytes is refused at this point; with length 0 it continues
    // as empty text, which json_text_value judges.
    if (json == nullptr && json_len != 0)
      throw argument_error(ZARN_EARG, "query parameter JSON value pointer is null with non-zero length");
    const std::string_view text = json == nullptr ? std::string_view() : std::string_view(json, json_len);
    // Checked ahead of the JSON conversion so that badly encoded input is reported as ZARN_EUTF,
    // with the checker's own message, rather than as a JSON failure.
    if (const auto bad = zarn::check_utf8(text)) throw argument_error(ZARN_EUTF, bad->message());
    return zarn::ffi::json_text_value(text);
  });
}

ZARN_API int32_t zarn_query_params_set_row_maps(zarn_query_params* params, const char* name, size_t name_len,
                                                size_t row_count, const zarn_row_map_entry* entries,
                                                size_t entry_count, char** err) {
  return set_value(params, name, name_len, err,
                   [&] { return zarn::ffi::row_maps_from_entries(row_count, entries, entry_count); });
}

ZARN_API int32_t zarn_query_params_set_row_map_columns(zarn_query_params* params, const char* name,
                                                       size_t name_len, size_t row_count,
                                                       const zarn_str_view* columns, size_t column_count,
                                                       const zarn_cell* cells, const uint8_t* present, char** err) {
  // The conversion of all rows comes before the check of params, so a null handle is reported only
  // after the cells have converted without error.
  return set_value(params, name, name_len, err, [&] {
    return zarn::ffi::row_maps_from_cells(row_count, columns, column_count, cells, present);
  });
}

ZARN_API int32_t zarn_query_params_set_row_map_packed_columns(
    zarn_query_params* params, const char* name, size_t name_len, size_t row_count, const zarn_str_view* columns,
    size_t column_count, const int32_t* types, const int64_t* i64_values, const double* f64_values,
    const uint64_t* byte_offsets, const uint64_t* byte_lengths, const uint8_t* bytes, size_t bytes_len,
    const uint8_t* present, char** err) {
  // The descriptor is filled by position, so the arguments must follow the field order of
  // PackedColumns. byte_offsets and byte_lengths share a type, and swapping them would still
  // compile.
  return set_packed(params, name, name_len, err,
                    PackedColumns<int32_t, uint64_t>{row_count, columns, column_count, types, i64_values,
                                                           f64_values, byte_offsets, byte_lengths, bytes, bytes_len,
                                                           present});
}

// Takes 32-bit offsets and lengths, so an offset can be at most 4294967295; data reaching further
// needs the 64-bit export. The arrays are passed on in their own width, without widening them
// first.
ZARN_API int32_t zarn_query_params_set_row_map_packed_columns_u32(
    zarn_query_params* params, const char* name, size_t name_len, size_t row_count, const zarn_str_view* columns,
    size_t column_count, const int32_t* types, const int64_t* i64_values, const double* f64_values,
    const uint32_t* byte_offsets, const uint32_t* byte_lengths, const uint8_t* bytes, size_t bytes_len,
    const uint8_t* present, char** err) {
  return set_packed(params, name, name_len, err,
                    PackedColumns<int32_t, uint32_t>{row_count, columns, column_count, types, i64_values,
                                                           f64_values, byte_offsets, byte_lengths, bytes, bytes_len,
                                                           present});
}

// Combines 32-bit offsets with type tags of one byte instead of four. The tag width is part of the
// descriptor's type, so the host's array must really hold bytes; an int32_t array read this way
// would yield wrong tags.
ZARN_API int32_t zarn_query_params_set_row_map_packed_columns_u8_u32(
    zarn_query_params* params, const char* name, size_t name_len, size_t row_count, const zarn_str_view* columns,
    size_t column_count, const uint8_t* types, const int64_t* i64_values, const double* f64_values,
    const uint32_t* byte_offsets, const uint32_t* byte_lengths, const uint8_t* bytes, size_t bytes_len,
    const uint8_t* present, char** err) {
  return set_packed(params, name, name_len, err,
                    PackedColumns<uint8_t, uint32_t>{row_count, columns, column_count, types, i64_values,
                                                           f64_values, byte_offsets, byte_lengths, bytes, bytes_len,
                                                           present});
}

// Success has two forms: a JSON array of column names, or a null *out_json when required_columns
// gives no result. Hosts must therefore test the pointer as well as the status.
ZARN_API int32_t zarn_query_param_row_map_required_columns(const char* cypher, size_t cypher_len,
                                                           const char* param_name, size_t param_name_len,
                                                           char** out_json, char** err) {
  return guarded(err, [&] {
    // Checked before *out_json is cleared. Clearing it ahead of the remaining work means that a
    // later failure leaves null there, not a stale pointer the host might free.
    require(out_json != nullptr, "out_json is null");
    *out_json = nullptr;
    const std::string text = text_arg(cypher, cypher_len, "openCypher");
    const std::string name = text_arg(param_name, param_name_len, "query parameter name");
    const auto columns = zarn::required_columns(text, name);
    // Returns ZARN_OK with *out_json still null, which differs from an empty list, delivered as
    // "[]".
    if (!columns) return;
    std::string json = "[";
    for (const auto& column : *columns) {
      // The opening bracket is one byte, so a longer text already holds an element and needs a
      // comma. Columns id and name give ["id","name"].
      if (json.size() > 1) json += ',';
      zarn::types::append_json_writer_string(json, column);
    }
    // The finished text is copied into memory the host releases with zarn_string_free.
    json += ']';
    *out_json = zarn::ffi::to_host_string(json);
  });
}

}  // extern "C"
