/*
 * Stores distinct sets of labels as groups and answers which groups hold given labels. Writing
 * goes through label_group_ensure, which reduces the ids to a signature, looks that up and inserts
 * the group with its members when it is new. Reading goes through the catalog cache: both lookups
 * first call label_group_cache_refresh, which loads the groups above the highest id seen so far.
 * The lookups rely on the group lists per label being ascending and free of duplicates, which the
 * refresh maintains.
 */
#include "core/backends/default/catalog/label_groups.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/transaction_scope.h"
#include "types/json_value.h"

namespace zarn::backend::catalog {
namespace {

constexpr const char* kLabelGroupSavepoint = "label_group_ensure";

// Steps a statement expected to yield one row; no row is SQLite's no-row
// failure.
void step_expect_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) throw sqlite_error(SQLITE_NOTFOUND, "Query returned no rows");
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
}

// Takes a single step and accepts a row as well as the end, so just a real failure throws.
void step_expect_done(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw sqlite::error(db, rc);
}

// Builds the JSON list of label names in the order of the ids, so ids 3 and 7 named A and B give
// ["A","B"]. An id without a label_type row throws.
std::string labels_json_of(sqlite3* db, const std::vector<std::int64_t>& ids) {
  const sqlite::KeptStatement stmt(db, "SELECT type FROM label_type WHERE id = ?1");
  std::string json = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset must
    // come before the bind on each round.
    sqlite3_reset(stmt.get());
    sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, ids[i]));
    step_expect_row(db, stmt.get());
    if (i > 0) json += ',';
    types::append_json_writer_string(json, sqlite::column_text(stmt.get(), 0));
  }
  return json + "]";
}

// The id of the group of the signature, when it is stored.
std::optional<std::int64_t> stored_group(sqlite3* db, const std::string& signature) {
  const sqlite::KeptStatement select(db, "SELECT id FROM label_group WHERE signature = +?1");
  sqlite::check(db, sqlite3_bind_text(select.get(), 1, signature.data(), static_cast<int>(signature.size()),
                                      SQLITE_TRANSIENT));
  const int rc = sqlite3_step(select.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  return sqlite3_column_int64(select.get(), 0);
}

// Must run inside the caller's savepoint, since the group row and its member rows are separate
// inserts and a group without its members would be taken as complete later.
std::int64_t insert_group(sqlite3* db, const std::vector<std::int64_t>& ids, const std::string& signature,
                          const std::string& labels_json) {
  {
    const sqlite::KeptStatement insert(db, "INSERT OR IGNORE INTO label_group(signature, labels_json) VALUES (?1, ?2)");
    sqlite::check(db, sqlite3_bind_text(insert.get(), 1, signature.data(), static_cast<int>(signature.size()),
                                        SQLITE_TRANSIENT));
    sqlite::check(db, sqlite3_bind_text(insert.get(), 2, labels_json.data(), static_cast<int>(labels_json.size()),
                                        SQLITE_TRANSIENT));
    step_expect_done(db, insert.get());
  }
  // The id is read back by signature instead of taken from the last insert, because an ignored
  // insert adds no row and would leave an older row id there.
  const std::optional<std::int64_t> group_id = stored_group(db, signature);
  if (!group_id) throw sqlite_error(SQLITE_NOTFOUND, "Query returned no rows");
  const sqlite::KeptStatement member(
      db, "INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal) VALUES (?1, ?2, ?3)");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sqlite3_reset(member.get());
    sqlite::check(db, sqlite3_bind_int64(member.get(), 1, *group_id));
    sqlite::check(db, sqlite3_bind_int64(member.get(), 2, ids[i]));
    // The ordinal is the position in the sorted ids: 3, 7 and 12 get 0, 1 and 2. The refresh reads
    // members back in this order.
    sqlite::check(db, sqlite3_bind_int64(member.get(), 3, static_cast<std::int64_t>(i)));
    step_expect_done(db, member.get());
  }
  return *group_id;
}

// Holds a group row in memory so that the query over label_group can end before the members are
// read.
struct GroupRow {
  std::int64_t id;
  std::string signature;
  std::string labels_json;
};

}  // namespace

std::vector<std::int64_t> sorted_unique_ids(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Does not sort, so the caller must pass sorted, distinct ids or one set could get two signatures.
// The comma keeps sets apart: {1, 23} gives "1,23" and {12, 3}, once sorted, gives "3,12".
std::string label_group_signature(const std::vector<std::int64_t>& sorted_ids) {
  return fmt::format("{}", fmt::join(sorted_ids, ","));
}

std::int64_t label_group_ensure(sqlite3* db, const std::vector<std::int64_t>& label_ids) {
  const std::vector<std::int64_t> ids = sorted_unique_ids(label_ids);
  const std::string signature = label_group_signature(ids);
  // A group is stored with its members in one savepoint: a stored group is
  // complete.
  if (const std::optional<std::int64_t> stored = stored_group(db, signature)) return *stored;
  // The names are looked up before the savepoint opens, so an id without a label row fails before
  // a write begins.
  const std::string labels_json = labels_json_of(db, ids);
  SavepointScope savepoint(db, kLabelGroupSavepoint);
  const std::int64_t group_id = insert_group(db, ids, signature, labels_json);
  savepoint.release();
  return group_id;
}

// The mark moves in the last step. If a read fails halfway, the next refresh loads the same rows
// again, and the updates below give the same result when repeated.
std::size_t label_group_cache_refresh(CatalogCache& cache, sqlite3* db) {
  std::vector<GroupRow> rows;
  {
    const sqlite::KeptStatement stmt(db, "SELECT id, signature, labels_json FROM label_group WHERE id > +?1 ORDER BY id");
    sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, cache.state().label_group_max_id));
    for (;;) {
      const int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
      rows.push_back(GroupRow{sqlite3_column_int64(stmt.get(), 0), std::string(sqlite::column_text(stmt.get(), 1)),
                              std::string(sqlite::column_text(stmt.get(), 2))});
    }
  }
  if (rows.empty()) return 0;
  // The editable state is requested once there is something to add, so a refresh that finds no new
  // group never asks for it.
  CatalogState& state = cache.edit_state();
  const sqlite::KeptStatement members(db,
                                      "SELECT type_id FROM label_group_member WHERE group_id = +?1 ORDER BY ordinal");
  std::int64_t max_id = state.label_group_max_id;
  for (auto& row : rows) {
    sqlite3_reset(members.get());
    sqlite::check(db, sqlite3_bind_int64(members.get(), 1, row.id));
    std::vector<std::int64_t> member_ids;
    for (;;) {
      const int rc = sqlite3_step(members.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
      member_ids.push_back(sqlite3_column_int64(members.get(), 0));
    }
    state.label_group_by_signature.insert_or_assign(std::move(row.signature), row.id);
    state.label_group_labels_json.insert_or_assign(row.id, std::move(row.labels_json));
    for (const std::int64_t label : member_ids) {
      auto& groups = state.label_groups_by_label[label];
      // Keeps the list ascending and free of duplicates. With {2, 5} stored, group 9 goes to the
      // end, while group 5 loaded a second time is found and skipped.
      const auto at = std::lower_bound(groups.begin(), groups.end(), row.id);
      if (at == groups.end() || *at != row.id) groups.insert(at, row.id);
    }
    // The member ids are moved away here, after the loop above has read them.
    state.label_group_members.insert_or_assign(row.id, std::move(member_ids));
    max_id = std::max(max_id, row.id);
  }
  state.label_group_max_id = max_id;
  return rows.size();
}

// Returns a copy of the cached list, so a later refresh does not change what the caller holds.
std::vector<std::int64_t> label_group_id_lookup(CatalogCache& cache, sqlite3* db, std::int64_t label_id) {
  label_group_cache_refresh(cache, db);
  const auto& by_label = cache.state().label_groups_by_label;
  const auto it = by_label.find(label_id);
  return it == by_label.end() ? std::vector<std::int64_t>() : it->second;
}

std::vector<std::int64_t> label_groups_with_all_labels(CatalogCache& cache, sqlite3* db,
                                                       const std::vector<std::int64_t>& label_ids) {
  label_group_cache_refresh(cache, db);
  const std::vector<std::int64_t> ids = sorted_unique_ids(label_ids);
  if (ids.empty()) return {};
  // Taken after the refresh, so that the groups just loaded are included.
  const auto& by_label = cache.state().label_groups_by_label;
  std::vector<std::int64_t> result;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto it = by_label.find(ids[i]);
    // A label that no loaded group holds rules out a match, whatever the other labels are.
    if (it == by_label.end()) return {};
    if (i == 0) {
      result = it->second;
    } else {
      // The intersection needs both lists ascending. If label 3 is in groups {2, 4, 5} and label 7
      // in {4, 5, 9}, the result is {4, 5}.
      std::vector<std::int64_t> both;
      std::set_intersection(result.begin(), result.end(), it->second.begin(), it->second.end(),
                            std::back_inserter(both));
      result = std::move(both);
    }
    if (result.empty()) return {};
  }
  return result;
}

}  // namespace zarn::backend::catalog
