#pragma once
// The catalog caches: the handle's in-memory copy of the dictionaries of
// property keys, labels and relationship types, and of the label groups.
//
// The caches only grow, by reading rows with an id above the largest id
// already held, so refreshing before every use is cheap. A transaction or
// savepoint can be rolled back after rows were inserted and loaded, so the
// state is snapshotted when a transaction begins and at every savepoint, and
// restored on rollback: afterwards the caches hold only ids that survived.
// A snapshot is copied only when the state first changes after it was taken:
// most statements load nothing new, and their savepoints then cost no copy.
//
// Ids are always assigned by SQLite; names reach SQL bound, never pasted.
// SQLite failures pass through as EngineError (Sqlite).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace zarn::backend::catalog {

// The cached rows; a snapshot is a deep copy of it.
struct CatalogState {
  std::unordered_map<std::string, std::int64_t> key_ids;  // key_dict.name -> id
  std::int64_t key_max_id = 0;
  std::unordered_map<std::string, std::int64_t> edge_type_ids;  // edge_type.type -> id
  std::int64_t edge_type_max_id = 0;
  std::unordered_map<std::string, std::int64_t> label_ids;  // label_type.type -> id
  std::int64_t label_max_id = 0;
  // Label groups (see label_groups.h).
  std::unordered_map<std::string, std::int64_t> label_group_by_signature;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> label_group_members;  // in ordinal order
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> label_groups_by_label;  // ascending, unique
  std::unordered_map<std::int64_t, std::string> label_group_labels_json;
  std::int64_t label_group_max_id = 0;
  // Whether the full-text and the vector index catalog tables exist (an
  // older schema lacks them), and the PRAGMA schema_version they were read
  // at: any schema change, by any connection, changes it.
  struct IndexCatalogTables {
    bool fulltext = false;
    bool vector = false;
    std::int64_t schema_cookie = 0;
  };
  std::optional<IndexCatalogTables> index_catalog_tables;
};

// One of the three dictionaries: its table, name column and cache fields.
enum class Dictionary : std::uint8_t { Key, EdgeType, Label };

struct DictionaryTable {
  const char* table;
  const char* column;
};
DictionaryTable dictionary_table(Dictionary dictionary) noexcept;

class CatalogCache {
 public:
  const CatalogState& state() const noexcept { return state_; }
  // The state to change: first copies it into the snapshots still pending.
  CatalogState& edit_state();

  // The name -> id map and high-water mark of a dictionary.
  const std::unordered_map<std::string, std::int64_t>& ids(Dictionary dictionary) const noexcept;
  std::int64_t max_id(Dictionary dictionary) const noexcept;

  // ---- snapshots, at the seams of transactions and savepoints ----
  // BEGIN: copies the state unless a transaction snapshot is held already.
  void transaction_snapshot_take();
  // COMMIT: drops the transaction snapshot (and any savepoint snapshot left).
  void transaction_snapshot_discard() noexcept;
  // ROLLBACK: restores the transaction snapshot, if one is held, and drops it.
  void transaction_snapshot_restore() noexcept;
  // SAVEPOINT: pushes a copy, only while a transaction snapshot is held.
  void savepoint_snapshot_push();
  // ROLLBACK TO: pops the innermost savepoint snapshot and restores it.
  void savepoint_snapshot_pop_restore() noexcept;
  // RELEASE: pops the innermost savepoint snapshot, keeping the state.
  void savepoint_snapshot_pop_discard() noexcept;

  bool has_transaction_snapshot() const noexcept { return transaction_snapshot_held_; }
  // Counts the rollbacks that took back a state changed since its snapshot:
  // ids read before may be gone.
  std::uint64_t restores() const noexcept { return restores_; }
  std::size_t savepoint_snapshot_count() const noexcept { return savepoint_snapshots_.size(); }

 private:
  // A snapshot not yet copied (nullopt) equals the current state: nothing
  // changed since it was taken. Pending ones are always the innermost.
  CatalogState state_;
  std::vector<std::optional<CatalogState>> savepoint_snapshots_;  // innermost last
  bool transaction_snapshot_held_ = false;
  std::optional<CatalogState> transaction_snapshot_;
  std::uint64_t restores_ = 0;
};

// Loads the rows above the dictionary's high-water mark; returns how many.
// Rows read before a failure stay, but the mark keeps its old value.
std::size_t dictcache_refresh(sqlite3* db, CatalogCache& cache, Dictionary dictionary);

// The id of name: the cache first, then one refresh. None is not an error.
std::optional<std::int64_t> dictcache_lookup(sqlite3* db, CatalogCache& cache, Dictionary dictionary,
                                             std::string_view name);
std::optional<std::int64_t> key_id_lookup(sqlite3* db, CatalogCache& cache, std::string_view name);
std::optional<std::int64_t> edge_type_id_lookup(sqlite3* db, CatalogCache& cache, std::string_view name);
std::optional<std::int64_t> label_type_id_lookup(sqlite3* db, CatalogCache& cache, std::string_view name);

using NameIds = std::unordered_map<std::string, std::int64_t>;

// The names that have an id (others are absent); one refresh at most.
NameIds dictcache_lookup_names(sqlite3* db, CatalogCache& cache, Dictionary dictionary,
                               const std::vector<std::string>& names);

// Inserts the missing names, "INSERT OR IGNORE" in chunks of at most 500
// bound names inside SAVEPOINT dictcache_ensure (rolled back and released on
// failure, so no chunk stays), and returns the ids of all distinct names.
// Names all present run no SAVEPOINT and no INSERT.
NameIds dictcache_ensure_names(sqlite3* db, CatalogCache& cache, Dictionary dictionary,
                               const std::vector<std::string>& names);
NameIds key_ids_ensure(sqlite3* db, CatalogCache& cache, const std::vector<std::string>& names);
NameIds edge_type_ids_ensure(sqlite3* db, CatalogCache& cache, const std::vector<std::string>& names);
NameIds label_ids_ensure(sqlite3* db, CatalogCache& cache, const std::vector<std::string>& names);

inline constexpr std::size_t kDictionaryInsertChunk = 500;

}  // namespace zarn::backend::catalog
