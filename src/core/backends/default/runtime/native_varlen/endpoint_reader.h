#pragma once
// Per-run services of the walk step: the value of an endpoint projection
// (the node id, or a property read once per node and key), the insert of one
// result row, and the error every failed rendering of the step reports.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "core/backends/default/runtime/property_lookups.h"
#include "types/stored_cell.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::runtime::native_varlen {

class EndpointReader {
 public:
  explicit EndpointReader(sqlite3* db) : db_(db) {}
  // A key missing from the dictionary reads NULL for every node.
  types::StoredCell value(const EndpointProjection& projection, std::int64_t node);

 private:
  struct KeyColumn {
    std::optional<std::int64_t> key_id;
    EndpointMemo memo;
  };
  sqlite3* db_;
  std::map<std::string, KeyColumn> keys_;
};

// The key's id, none when the name is not in the dictionary.
std::optional<std::int64_t> key_id_by_name(sqlite3* db, const std::string& name);

// Binds the values as ?1, ?2, ... and runs the insert once.
void insert_row(sqlite3* db, sqlite3_stmt* insert, const std::vector<types::StoredCell>& values);

// EngineError (Sqlite) "native varlen JSON encoding failed: {detail}".
EngineError native_varlen_failure(std::string_view detail);

// The endpoint of the order key whose hidden index is h; throws when no key
// has it.
const NativeOrderKey& hidden_order_key_at(const std::vector<NativeOrderKey>& keys, std::size_t h);

}  // namespace zarn::runtime::native_varlen
