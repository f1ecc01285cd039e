/*
 * Keeps name-to-id maps in step with the SQLite dictionary tables and undoes their changes when a
 * transaction or savepoint rolls back. Lookups try the map first and then load the rows above the
 * high-water mark; the ensure path also inserts what is still missing and reads the assigned ids
 * back with another refresh. Changes to the cached rows made here go through edit_state, which
 * fills pending snapshots first. The snapshot calls must mirror the BEGIN, SAVEPOINT, RELEASE,
 * ROLLBACK and COMMIT run on the connection, or the maps could keep ids whose rows are gone.
 */
#include "core/backends/default/catalog/catalog_cache.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/transaction_scope.h"

namespace zarn::backend::catalog {
namespace {

constexpr const char* kEnsureSavepoint = "dictcache_ensure";

// Keeps the first occurrence of each name, in input order. The set's views refer to the caller's
// strings, which outlive it.
std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& name : names)
    if (seen.insert(name).second) out.push_back(name);
  return out;
}

void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the text need not outlive this call.
  sqlite::check(db, sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

void step_done(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw sqlite::error(db, rc);
}

// The rows of a dictionary above a high-water mark (?1), by id.
const char* refresh_sql(Dictionary dictionary) noexcept {
  switch (dictionary) {
    case Dictionary::Key: return "SELECT id, name FROM key_dict WHERE id > +?1 ORDER BY id";
    case Dictionary::EdgeType: return "SELECT id, type FROM edge_type WHERE id > +?1 ORDER BY id";
    case Dictionary::Label: return "SELECT id, type FROM label_type WHERE id > +?1 ORDER BY id";
  }
  // Reached only for a value outside the enumerators; it falls back to the key dictionary, as the
  // other switches over Dictionary do.
  return "SELECT id, name FROM key_dict WHERE id > +?1 ORDER BY id";
}

// The cache is not touched while the savepoint is open. Ids are loaded by the caller's refresh
// after release, so a failed insert leaves nothing to undo in memory.
void insert_missing(sqlite3* db, const DictionaryTable& target, const std::vector<std::string>& missing) {
  SavepointScope savepoint(db, kEnsureSavepoint);
  for (std::size_t start = 0; start < missing.size(); start += kDictionaryInsertChunk) {
    // The last chunk may be shorter: 1100 missing names give chunks of 500, 500 and 100. The SQL
    // is therefore built anew for each chunk, with one placeholder per name.
    const std::size_t count = std::min(kDictionaryInsertChunk, missing.size() - start);
    std::string sql = fmt::format("INSERT OR IGNORE INTO {}({}) VALUES ", target.table, target.column);
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "(?)" : ",(?)";
    sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
    // SQLite numbers parameters from 1, while i counts from 0 within the chunk.
    for (std::size_t i = 0; i < count; ++i) bind_text(db, stmt.get(), static_cast<int>(i + 1), missing[start + i]);
    step_done(db, stmt.get());
  }
  savepoint.release();
}

}  // namespace

DictionaryTable dictionary_table(Dictionary dictionary) noexcept {
  switch (dictionary) {
    case Dictionary::Key: return {"key_dict", "name"};
    case Dictionary::EdgeType: return {"edge_type", "type"};
    case Dictionary::Label: return {"label_type", "type"};
  }
  return {"key_dict", "name"};
}

namespace {

// Being a template over the state type, one switch serves both the const accessors and the
// refresh: the returned reference is const exactly when the state is.
template <typename State>
auto& state_dictionary_ids(State& state, Dictionary dictionary) noexcept {
  switch (dictionary) {
    case Dictionary::Key: return state.key_ids;
    case Dictionary::EdgeType: return state.edge_type_ids;
    case Dictionary::Label: return state.label_ids;
  }
  return state.key_ids;
}

template <typename State>
auto& state_dictionary_max_id(State& state, Dictionary dictionary) noexcept {
  switch (dictionary) {
    case Dictionary::Key: return state.key_max_id;
    case Dictionary::EdgeType: return state.edge_type_max_id;
    case Dictionary::Label: return state.label_max_id;
  }
  return state.key_max_id;
}

}  // namespace

const std::unordered_map<std::string, std::int64_t>& CatalogCache::ids(Dictionary dictionary) const noexcept {
  return state_dictionary_ids(state_, dictionary);
}

std::int64_t CatalogCache::max_id(Dictionary dictionary) const noexcept {
  return state_dictionary_max_id(state_, dictionary);
}

// Call this for each change instead of keeping the reference: a write through a reference held
// across a later snapshot would skip the copy, and a rollback would then not undo it.
CatalogState& CatalogCache::edit_state() {
  if (transaction_snapshot_held_ && !transaction_snapshot_) transaction_snapshot_ = state_;
  // Walks outwards from the innermost savepoint and stops at the first filled snapshot. With a
  // filled one followed by two pending ones, the two receive the current state and the older copy
  // stays untouched.
  for (auto it = savepoint_snapshots_.rbegin(); it != savepoint_snapshots_.rend() && !*it; ++it) *it = state_;
  return state_;
}

void CatalogCache::transaction_snapshot_take() {
  // A repeated call keeps the older snapshot, so a rollback still returns to the first BEGIN.
  if (transaction_snapshot_held_) return;
  transaction_snapshot_held_ = true;
  transaction_snapshot_.reset();
  savepoint_snapshots_.clear();  // savepoints never outlive their transaction
}

void CatalogCache::transaction_snapshot_discard() noexcept {
  transaction_snapshot_held_ = false;
  transaction_snapshot_.reset();
  savepoint_snapshots_.clear();
}

void CatalogCache::transaction_snapshot_restore() noexcept {
  savepoint_snapshots_.clear();
  // An empty snapshot means the state has not changed since BEGIN, so there is nothing to put back
  // and restores_ does not move.
  if (transaction_snapshot_) {
    state_ = std::move(*transaction_snapshot_);
    ++restores_;
  }
  transaction_snapshot_held_ = false;
  transaction_snapshot_.reset();
}

void CatalogCache::savepoint_snapshot_push() {
  // Pushes an empty slot, not a copy; edit_state fills it if something changes.
  if (transaction_snapshot_held_) savepoint_snapshots_.emplace_back();
}

void CatalogCache::savepoint_snapshot_pop_restore() noexcept {
  if (savepoint_snapshots_.empty()) return;
  // A filled innermost snapshot implies that the outer ones are filled too, so moving the state
  // back here leaves their older copies correct.
  if (savepoint_snapshots_.back()) {
    state_ = std::move(*savepoint_snapshots_.back());
    ++restores_;
  }
  savepoint_snapshots_.pop_back();
}

// Outer snapshots keep their own copies, so a later outer rollback also undoes changes made inside
// the released savepoint.
void CatalogCache::savepoint_snapshot_pop_discard() noexcept {
  if (!savepoint_snapshots_.empty()) savepoint_snapshots_.pop_back();
}

// Works in id order from the mark: with mark 7 and new rows 8 and 9, both are stored, the mark
// becomes 9 and 2 is returned.
std::size_t dictcache_refresh(sqlite3* db, CatalogCache& cache, Dictionary dictionary) {
  const std::int64_t mark = cache.max_id(dictionary);
  // Kept prepared: every write refreshes the dictionaries it names.
  const sqlite::KeptStatement stmt(db, refresh_sql(dictionary));
  sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, mark));
  std::int64_t new_mark = mark;
  std::size_t rows = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
    const std::int64_t id = sqlite3_column_int64(stmt.get(), 0);
    // Only a row read changes the state: a refresh that finds none leaves
    // the pending snapshots uncopied.
    state_dictionary_ids(cache.edit_state(), dictionary).insert_or_assign(std::string(sqlite::column_text(stmt.get(), 1)), id);
    new_mark = std::max(new_mark, id);
    ++rows;
  }
  // The mark moves only after the whole scan. If a step fails after row 8, the mark stays 7 and
  // the next refresh reads row 8 again, which insert_or_assign absorbs.
  if (rows > 0) state_dictionary_max_id(cache.edit_state(), dictionary) = new_mark;
  return rows;
}

std::optional<std::int64_t> dictcache_lookup(sqlite3* db, CatalogCache& cache, Dictionary dictionary,
                                             std::string_view name) {
  const std::string key(name);
  // The reference stays valid across the refresh, which changes the same map in place, so the
  // second find sees the new rows.
  auto& ids = cache.ids(dictionary);
  if (const auto it = ids.find(key); it != ids.end()) return it->second;
  dictcache_refresh(db, cache, dictionary);
  if (const auto it = ids.find(key); it != ids.end()) return it->second;
  // An unknown name is not remembered, so asking for it again costs another refresh; that is how a
  // row added later gets found.
  return std::nullopt;
}

std::optional<std::int64_t> key_id_lookup(sqlite3* db, CatalogCache& cache, std::string_view name) {
  return dictcache_lookup(db, cache, Dictionary::Key, name);
}
std::optional<std::int64_t> edge_type_id_lookup(sqlite3* db, CatalogCache& cache, std::string_view name) {
  return dictcache_lookup(db, cache, Dictionary::EdgeType, name);
}
std::optional<std::int64_t> label_type_id_lookup(sqlite3* db, CatalogCache& cache, std::string_view name) {
  return dictcache_lookup(db, cache, Dictionary::Label, name);
}

NameIds dictcache_lookup_names(sqlite3* db, CatalogCache& cache, Dictionary dictionary,
                               const std::vector<std::string>& names) {
  NameIds found;
  // Pointers into the caller's list, used only during this call.
  std::vector<const std::string*> missing;
  const auto& ids = cache.ids(dictionary);
  for (const auto& name : names) {
    if (const auto it = ids.find(name); it != ids.end()) found.emplace(name, it->second);
    else missing.push_back(&name);
  }
  if (missing.empty()) return found;
  dictcache_refresh(db, cache, dictionary);
  for (const auto* name : missing)
    if (const auto it = ids.find(*name); it != ids.end()) found.emplace(*name, it->second);
  return found;
}

// An empty list counts as fully cached and runs no SQL.
NameIds dictcache_ensure_names(sqlite3* db, CatalogCache& cache, Dictionary dictionary,
                               const std::vector<std::string>& names) {
  const std::vector<std::string> distinct = distinct_names(names);
  const auto& ids = cache.ids(dictionary);
  const auto cached = [&](const std::string& name) { return ids.contains(name); };
  // Rows are never removed from a dictionary and a rollback restores the
  // cache to ids that survived, so cached names need no refresh.
  if (std::all_of(distinct.begin(), distinct.end(), cached)) return dictcache_lookup_names(db, cache, dictionary, distinct);
  // Loads rows added since the last refresh, possibly by another connection, so that only names
  // really absent go to the insert.
  dictcache_refresh(db, cache, dictionary);
  std::vector<std::string> missing;
  for (const auto& name : distinct)
    if (!cached(name)) missing.push_back(name);
  if (!missing.empty()) insert_missing(db, dictionary_table(dictionary), missing);
  // Ids are read back from the table because INSERT OR IGNORE may have skipped a name that was
  // added in the meantime; its existing row is picked up here as well.
  dictcache_refresh(db, cache, dictionary);
  return dictcache_lookup_names(db, cache, dictionary, distinct);
}

NameIds key_ids_ensure(sqlite3* db, CatalogCache& cache, const std::vector<std::string>& names) {
  return dictcache_ensure_names(db, cache, Dictionary::Key, names);
}
NameIds edge_type_ids_ensure(sqlite3* db, CatalogCache& cache, const std::vector<std::string>& names) {
  return dictcache_ensure_names(db, cache, Dictionary::EdgeType, names);
}
NameIds label_ids_ensure(sqlite3* db, CatalogCache& cache, const std::vector<std::string>& names) {
  return dictcache_ensure_names(db, cache, Dictionary::Label, names);
}

}  // namespace zarn::backend::catalog
