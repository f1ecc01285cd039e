/*
 * Reads endpoint values and key ids from SQLite and writes result rows through a prepared insert.
 * A reader looks a key name up on first use, then keeps the id, or the fact that there is none,
 * beside a memo for later nodes. A key added to the dictionary afterwards therefore stays unseen
 * by that reader.
 */
#include "core/backends/default/runtime/native_varlen/endpoint_reader.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/sqlite_handle.h"
#include "types/sqlite_cell.h"

namespace zarn::runtime::native_varlen {

std::optional<std::int64_t> key_id_by_name(sqlite3* db, const std::string& name) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, "SELECT id FROM key_dict WHERE name=?1");
  sqlite::check(db, sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT));
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  return sqlite3_column_int64(stmt.get(), 0);
}

types::StoredCell EndpointReader::value(const EndpointProjection& projection, std::int64_t node) {
  if (!projection.key) return node;
  auto found = keys_.find(*projection.key);
  if (found == keys_.end())
    found = keys_.emplace(*projection.key, KeyColumn{key_id_by_name(db_, *projection.key), {}}).first;
  KeyColumn& column = found->second;
  // The 0 is only a filler for a missing key; the has_value() flag passed beside it carries the
  // absence.
  return endpoint_value(db_, true, column.key_id.has_value(), node, column.key_id.value_or(0), column.memo);
}

void insert_row(sqlite3* db, sqlite3_stmt* insert, const std::vector<types::StoredCell>& values) {
  // The previous row leaves the statement stepped, and SQLite refuses new bindings until a reset.
  // A reset keeps old bindings, so every call must pass the full set of values.
  sqlite3_reset(insert);
  for (std::size_t i = 0; i < values.size(); ++i)
    sqlite::check(db, types::bind_stored_cell(insert, static_cast<int>(i + 1), values[i]));
  const int rc = sqlite3_step(insert);
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
}

EngineError native_varlen_failure(std::string_view detail) {
  return sqlite_error(/*SQLITE_ERROR*/ 1, fmt::format("native varlen JSON encoding failed: {}", detail));
}

const NativeOrderKey& hidden_order_key_at(const std::vector<NativeOrderKey>& keys, std::size_t h) {
  for (const NativeOrderKey& key : keys)
    if (key.kind != NativeOrderKey::Kind::Projected && key.index == h) return key;
  throw native_varlen_failure(fmt::format("native varlen hidden order value h{} not found", h));
}

}  // namespace zarn::runtime::native_varlen
