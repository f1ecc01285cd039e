#include "types/sql_functions/decoded_lists.h"

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/engine_error.h"
#include "types/sql_functions/arguments.h"

namespace zarn::types::sql_functions {

namespace {

constexpr const char* kCacheName = "zarn.decoded_list";

// Below this size parsing costs about what keeping and comparing the bytes
// would, so such values are parsed each time.
constexpr std::size_t kMinCachedBytes = 256;
// A copy of the bytes outlives the statement that read them, so what it may
// hold is bounded. A larger value is kept only while a statement keeps it
// stable at one place, under that place's bytes rather than a copy; any
// other larger value is parsed each time.
constexpr std::size_t kMaxCopiedBytes = std::size_t{16} << 20;

struct DecodedEntry {
  std::string copied;
  // The bytes the entry was parsed from: `copied`, or a stable place's own.
  std::string_view bytes;
  const void* source = nullptr;  // the stable place `bytes` points into, if any
  std::shared_ptr<const JsonValue> json;
  // The stable places found holding `bytes` (each place of a statement
  // keeps its own copy of a value).
  std::unordered_set<const void*> holding;

  void clear() noexcept {
    json.reset();
    holding.clear();
    bytes = {};
    source = nullptr;
  }
};

struct DecodedListCache {
  // The last value read at a stable place and the last read anywhere else:
  // a list each row reads where the statement keeps it stays parsed while
  // the rows read other large values (their entities, say) beside it.
  DecodedEntry kept;
  DecodedEntry other;
  std::unordered_set<const void*> stable;
};

// The entry already parsed from these bytes, if any.
DecodedEntry* parsed_entry(DecodedListCache& cache, std::string_view bytes) {
  const void* at = bytes.data();
  for (DecodedEntry* entry : {&cache.kept, &cache.other}) {
    if (entry->json != nullptr && entry->bytes.size() == bytes.size() && entry->holding.contains(at)) return entry;
  }
  for (DecodedEntry* entry : {&cache.kept, &cache.other}) {
    if (entry->json != nullptr && entry->bytes == bytes) {
      if (cache.stable.contains(at)) entry->holding.insert(at);
      return entry;
    }
  }
  return nullptr;
}

DecodedListCache* connection_cache(sqlite3* db) noexcept {
  return static_cast<DecodedListCache*>(sqlite3_get_clientdata(db, kCacheName));
}

void destroy_cache(void* cache) noexcept { delete static_cast<DecodedListCache*>(cache); }

}  // namespace

void install_decoded_list_cache(sqlite3* db) {
  auto cache = std::make_unique<DecodedListCache>();
  // SQLite calls the destructor itself when it cannot keep the entry.
  const int rc = sqlite3_set_clientdata(db, kCacheName, cache.release(), &destroy_cache);
  if (rc != SQLITE_OK) throw sqlite_error(rc, sqlite3_errstr(rc));
}

std::shared_ptr<const JsonValue> shared_cell_json(sqlite3_context* ctx, const StoredCellRef& cell) {
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  const bool cacheable = blob != nullptr && blob->bytes.size() >= kMinCachedBytes && ctx != nullptr;
  auto* cache = cacheable ? connection_cache(sqlite3_context_db_handle(ctx)) : nullptr;
  if (cache == nullptr) return std::make_shared<const JsonValue>(cell_json_value(cell));
  if (const DecodedEntry* entry = parsed_entry(*cache, blob->bytes)) return entry->json;
  const void* at = blob->bytes.data();
  const bool stable = cache->stable.contains(at);
  auto json = std::make_shared<const JsonValue>(cell_json_value(cell));
  if (blob->bytes.size() > kMaxCopiedBytes && !stable) return json;
  DecodedEntry& entry = stable ? cache->kept : cache->other;
  // Cleared first: should copying the bytes fail, no stale pairing remains.
  entry.clear();
  if (blob->bytes.size() > kMaxCopiedBytes) {
    entry.copied = std::string();  // frees the last copy
    entry.bytes = blob->bytes;
    entry.source = at;
  } else {
    entry.copied.assign(blob->bytes);
    entry.bytes = entry.copied;
  }
  entry.json = json;
  if (stable) entry.holding.insert(at);
  return json;
}

void note_stable_bytes(sqlite3* db, const void* data) {
  DecodedListCache* cache = data == nullptr ? nullptr : connection_cache(db);
  if (cache != nullptr) cache->stable.insert(data);
}

void forget_stable_bytes(sqlite3* db, const void* data) noexcept {
  DecodedListCache* cache = data == nullptr ? nullptr : connection_cache(db);
  if (cache == nullptr) return;
  cache->stable.erase(data);
  for (DecodedEntry* entry : {&cache->kept, &cache->other}) {
    entry->holding.erase(data);
    if (entry->source == data) entry->clear();
  }
}

}  // namespace zarn::types::sql_functions
