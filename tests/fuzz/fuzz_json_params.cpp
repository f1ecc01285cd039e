// Query parameters from host values: JSON text, row maps from entries, and
// the row-map column probe. A value the setters accept must also bind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"

namespace {

zarn_db* json_params_handle() {
  static zarn_db* db = zarn_fuzz::open_or_abort(":memory:");
  return db;
}

// Consumes bytes from the front of the input; zero once it is used up.
struct ParamBytes {
  std::string_view rest;
  uint8_t byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::string_view text() {
    const std::size_t wanted = byte() % 16;  // read before rest.size(): it shrinks rest
    const std::size_t n = std::min<std::size_t>(wanted, rest.size());
    const std::string_view out = rest.substr(0, n);
    rest.remove_prefix(n);
    return out;
  }
};

// Entries of a row-map list built from the input: row, key and cell each.
int32_t set_row_maps(zarn_query_params* params, ParamBytes in, char*& err) {
  const std::size_t row_count = in.byte() % 5;
  std::vector<zarn_row_map_entry> entries;
  while (!in.rest.empty() && entries.size() < 64) {
    zarn_row_map_entry e{};
    e.row = in.byte() % 6;  // sometimes past row_count
    const std::string_view key = in.text();
    e.key = {key.data(), key.size()};
    e.cell.type = in.byte() % 7;  // 6 is no cell type
    e.cell.i = static_cast<int8_t>(in.byte());
    e.cell.f = e.cell.i / 3.0;
    const std::string_view bytes = in.text();
    e.cell.ptr = reinterpret_cast<const uint8_t*>(bytes.data());
    e.cell.len = bytes.size();
    entries.push_back(e);
  }
  return zarn_query_params_set_row_maps(params, "p", 1, row_count, entries.data(), entries.size(), &err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  int32_t status = ZARN_EERR;
  const char* query = "RETURN $p AS p";
  switch (data[0] % 3) {
    case 0:
      status = zarn_fuzz::checked(zarn_query_params_set_json(params, "p", 1, body.data(), body.size(), &err), err);
      break;
    case 1:
      status = zarn_fuzz::checked(set_row_maps(params, ParamBytes{body}, err), err);
      query = "UNWIND $p AS r RETURN r";
      break;
    default: {
      char* columns = nullptr;
      if (zarn_fuzz::checked(zarn_query_param_row_map_required_columns(body.data(), body.size(), "p", 1, &columns, &err),
                             err) == ZARN_OK &&
          columns != nullptr && !zarn::is_utf8(columns)) {
        zarn_fuzz::broken_promise("columns are not UTF-8", columns);
      }
      zarn_string_free(columns);
    }
  }
  if (status == ZARN_OK && zarn_fuzz::run_and_drain(json_params_handle(), query, params) != ZARN_OK) {
    zarn_fuzz::broken_promise("an accepted parameter does not bind", body);
  }
  zarn_query_params_free(params);
  return 0;
}
