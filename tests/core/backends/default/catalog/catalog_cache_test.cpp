// Dictionary caches: refresh, lookups, ensure and the snapshot discipline of
// transactions and savepoints.

#include "core/backends/default/catalog/catalog_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/backends/default/connection.h"
#include "core/backends/default/catalog/catalog_fixture.h"
#include "core/backends/default/catalog/dictionary_conversions.h"
#include "core/statement_stream.h"
#include "core/transaction.h"

namespace zarn::backend::catalog {
namespace {

// Counts the rows of a multi-row insert, as each row binds a single name: "VALUES (?),(?)" gives
// 2.
std::size_t placeholders(const std::string& sql) {
  std::size_t n = 0;
  for (auto at = sql.find("(?)"); at != std::string::npos; at = sql.find("(?)", at + 1)) ++n;
  return n;
}

// Gives distinct names counted from zero: prefix "k" with n = 3 yields k0, k1, k2.
std::vector<std::string> numbered(std::string_view prefix, int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(std::string(prefix) + std::to_string(i));
  return names;
}

using CatalogCacheTest = CatalogFixture;

// 1201 names are split into 500 + 500 + 201, which covers full chunks as well as a partial last
// one. One savepoint spans all three inserts, so they succeed or fail together.
TEST_F(CatalogCacheTest, EnsureInsertsInChunksOfFiveHundredInsideOneSavepoint) {
  const auto names = numbered("k", 1201);
  const NameIds ids = key_ids_ensure(conn(), cache(), names);
  EXPECT_EQ(ids.size(), 1201u);
  const auto inserts = statements_starting("INSERT OR IGNORE INTO key_dict(name) VALUES ");
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(placeholders(inserts[0]), 500u);
  EXPECT_EQ(placeholders(inserts[1]), 500u);
  EXPECT_EQ(placeholders(inserts[2]), 201u);
  EXPECT_EQ(statements_starting(R"(SAVEPOINT "dictcache_ensure")").size(), 1u);
  EXPECT_EQ(statements_starting(R"(RELEASE "dictcache_ensure")").size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM key_dict"), 1201);
  // The cached maximum has to agree with the table after the last chunk, not just the first.
  EXPECT_EQ(cache().state().key_max_id, count("SELECT max(id) FROM key_dict"));

  // The recorder is cleared so that only the second call is seen. Both names are cached by then,
  // the last of the 1201 included, so neither a savepoint nor an insert is expected.
  forget_statements();
  key_ids_ensure(conn(), cache(), {"k5", "k1200"});
  EXPECT_TRUE(statements_starting("SAVEPOINT").empty());
  EXPECT_TRUE(statements_starting("INSERT").empty());
}

// The odd name holds both kinds of quote and SQL text, which would break a statement it was pasted
// into. As a bound value it is stored as it stands and found again.
TEST_F(CatalogCacheTest, DuplicatesAreInsertedOnceAndNamesAreBound) {
  const std::string odd = "it's \"odd\"); DROP TABLE key_dict; --";
  const NameIds ids = key_ids_ensure(conn(), cache(), {"a", odd, "a"});
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM key_dict"), 2);
  EXPECT_EQ(key_id_lookup(conn(), cache(), odd), ids.at(odd));
}

// The row is inserted with plain SQL, behind the cache's back, so the second lookup can succeed
// only by reading the table again. A name that is still unknown is left out of the result map.
TEST_F(CatalogCacheTest, LookupMissRefreshesOnce) {
  EXPECT_FALSE(label_type_id_lookup(conn(), cache(), "Person").has_value());
  exec("INSERT INTO label_type(type) VALUES ('Person')");
  EXPECT_EQ(label_type_id_lookup(conn(), cache(), "Person"), count("SELECT id FROM label_type WHERE type='Person'"));
  const NameIds found = dictcache_lookup_names(conn(), cache(), Dictionary::Label, {"Person", "Nobody"});
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(CatalogCacheTest, FailingInsertLeavesNoRowsAndReportsSqlite) {
  key_ids_ensure(conn(), cache(), {"kept"});
  exec("PRAGMA query_only = 1");
  // 600 names need more than one chunk, yet the refusal must leave only the row that was there
  // before.
  const std::string message = failure_of([&] { key_ids_ensure(conn(), cache(), numbered("new", 600)); });
  exec("PRAGMA query_only = 0");
  EXPECT_NE(message.find("readonly"), std::string::npos) << message;
  EXPECT_EQ(count("SELECT count(*) FROM key_dict"), 1);
  // The ensure ran outside a transaction, where a savepoint opens one; finding none now shows that
  // the failure path closed it.
  EXPECT_FALSE(backend::in_transaction(conn()));
}

TEST_F(CatalogCacheTest, RollbackRestoresCacheAndReusedIdsReload) {
  key_ids_ensure(conn(), cache(), {"before"});
  // A copy taken by value, so the ensures below cannot change what the cache is compared with.
  const CatalogState initial = cache().state();
  {
    auto tx = Transaction::begin(db_);
    key_ids_ensure(conn(), cache(), {"gone"});
    label_ids_ensure(conn(), cache(), {"Gone"});
    // Makes sure the cache did pick up the new name; otherwise its absence after the rollback
    // would show nothing.
    ASSERT_TRUE(cache().state().key_ids.contains("gone"));
    tx->rollback();
  }
  EXPECT_FALSE(cache().state().key_ids.contains("gone"));
  EXPECT_FALSE(cache().state().label_ids.contains("Gone"));
  EXPECT_EQ(cache().state().key_max_id, initial.key_max_id);
  EXPECT_FALSE(cache().has_transaction_snapshot());

  // SQLite may hand the rolled-back id out again; the cache reads it afresh.
  exec("INSERT INTO key_dict(name) VALUES ('other')");
  EXPECT_EQ(key_id_lookup(conn(), cache(), "other"), count("SELECT id FROM key_dict WHERE name='other'"));
  EXPECT_FALSE(key_id_lookup(conn(), cache(), "gone").has_value());
}

// The two ways to end a transaction side by side: letting the object go out of scope must undo the
// cache along with the rows, while a commit keeps the names and drops the snapshot.
TEST_F(CatalogCacheTest, AbandonedTransactionRestoresAndCommitKeeps) {
  {
    auto tx = Transaction::begin(db_);
    key_ids_ensure(conn(), cache(), {"dropped"});
  }  // destroyed without commit: rolled back
  EXPECT_FALSE(cache().state().key_ids.contains("dropped"));
  auto tx = Transaction::begin(db_);
  key_ids_ensure(conn(), cache(), {"kept"});
  tx->commit();
  EXPECT_TRUE(cache().state().key_ids.contains("kept"));
  EXPECT_FALSE(cache().has_transaction_snapshot());
}

// Cache snapshots have to follow SQLite's savepoint stack, or the cache would hold ids for rows
// that were undone. One transaction goes through a rollback to an outer savepoint, a release, a
// direct rollback and a commit with a savepoint still open.
TEST_F(CatalogCacheTest, SavepointsPopAndRestoreInStep) {
  auto tx = Transaction::begin(db_);
  key_ids_ensure(conn(), cache(), {"t"});
  auto a = tx->savepoint("a");
  const CatalogState at_a = cache().state();
  key_ids_ensure(conn(), cache(), {"in_a"});
  auto b = tx->savepoint("b");
  label_ids_ensure(conn(), cache(), {"InB"});
  EXPECT_EQ(cache().savepoint_snapshot_count(), 2u);
  // Rolling back to "a" also ends "b" inside it, so the snapshot count falls from 2 to 0 and the
  // cache equals the copy made right after "a" was opened. The name "t", added earlier, survives.
  tx->rollback_to("a");
  EXPECT_EQ(cache().savepoint_snapshot_count(), 0u);
  EXPECT_EQ(cache().state().key_ids, at_a.key_ids);
  EXPECT_EQ(cache().state().label_ids, at_a.label_ids);
  EXPECT_EQ(cache().state().key_max_id, at_a.key_max_id);

  auto c = tx->savepoint();
  key_ids_ensure(conn(), cache(), {"released"});
  // A release discards the snapshot without restoring it, so the name stays in the cache.
  c->release();
  EXPECT_EQ(cache().savepoint_snapshot_count(), 0u);
  EXPECT_TRUE(cache().state().key_ids.contains("released"));

  auto d = tx->savepoint();
  key_ids_ensure(conn(), cache(), {"rolled"});
  d->rollback();
  EXPECT_FALSE(cache().state().key_ids.contains("rolled"));

  auto e = tx->savepoint();
  key_ids_ensure(conn(), cache(), {"unwound"});
  tx->commit();  // open savepoints are rolled back first
  EXPECT_FALSE(cache().state().key_ids.contains("unwound"));
  // The commit undoes only the savepoint still open; names released earlier in the same
  // transaction are kept.
  EXPECT_TRUE(cache().state().key_ids.contains("released"));
  EXPECT_EQ(count("SELECT count(*) FROM key_dict WHERE name='unwound'"), 0);
}

// A statement outside a host transaction opens its own through its steps; a
// failure rolls it back, and the cache must forget what it loaded meanwhile.
TEST_F(CatalogCacheTest, StatementOwnTransactionRollbackRestoresCache) {
  // Runs the given steps as one statement plan and drains the stream, so a failing step surfaces
  // as an exception.
  const auto run = [&](std::vector<engine::Op> ops) {
    std::vector<engine::StatementPlan> plans(1);
    plans[0].ops = std::move(ops);
    StatementStream stream(db_, std::move(plans), ExecOptions{});
    run_stream(stream);
  };
  // Fills the cache from inside a running statement. The name is captured by value because the
  // callback runs after this lambda has returned.
  const auto ensure = [&](std::string name) {
    return engine::op::CallbackFn{[this, name](sqlite3* db) { key_ids_ensure(db, cache(), {name}); }};
  };
  // The last step fails on a missing table once "lost" is already inserted and cached, so both the
  // row and the cache entry have to be undone.
  EXPECT_NE(failure_of([&] {
              run({engine::op::BeginImmediate{}, ensure("lost"), engine::op::Exec{"SELECT * FROM no_such_table"}});
            }),
            "no failure");
  EXPECT_FALSE(cache().state().key_ids.contains("lost"));
  EXPECT_EQ(count("SELECT count(*) FROM key_dict WHERE name='lost'"), 0);
  EXPECT_FALSE(cache().has_transaction_snapshot());

  run({engine::op::BeginImmediate{}, ensure("kept"), engine::op::Commit{}});
  EXPECT_TRUE(cache().state().key_ids.contains("kept"));
  EXPECT_FALSE(cache().has_transaction_snapshot());
  {
    std::vector<engine::StatementPlan> plans(1);
    plans[0].ops = {engine::op::BeginImmediate{}, ensure("early"), engine::op::YieldSelect{"SELECT 1", {}}};
    StatementStream stream(db_, std::move(plans), ExecOptions{});
    // Taking one table leaves the stream unfinished with its transaction open, and the plan has no
    // Commit step.
    ASSERT_NE(stream.next_table(), nullptr);
  }  // dropped early: its transaction rolls back
  EXPECT_FALSE(cache().state().key_ids.contains("early"));
}

// Outside a transaction a push records nothing, and restoring without a snapshot must leave the
// cache alone rather than empty it.
TEST_F(CatalogCacheTest, SnapshotsOnlyInsideTransactions) {
  cache().savepoint_snapshot_push();
  EXPECT_EQ(cache().savepoint_snapshot_count(), 0u);
  cache().savepoint_snapshot_pop_restore();  // nothing to pop: nothing changes
  key_ids_ensure(conn(), cache(), {"x"});
  cache().transaction_snapshot_restore();
  EXPECT_TRUE(cache().state().key_ids.contains("x"));
}

TEST_F(CatalogCacheTest, DictionaryConversions) {
  const NameIds ids{{"A", 3}, {"k", 9}};
  // Repeats are kept, one id per name given: {"A", "A"} becomes {3, 3}. A name without an id
  // raises an internal error instead of being skipped.
  EXPECT_EQ(resolve_label_ids({"A", "A"}, ids), (std::vector<std::int64_t>{3, 3}));
  EXPECT_EQ(failure_of([&] { resolve_label_ids({"B"}, ids); }),
            "Internal error: failed to resolve label id for 'B'");
  const auto pairs = resolve_property_key_ids({{"k", types::StoredCell(std::int64_t{1})}}, ids);
  EXPECT_EQ(pairs[0].first, 9);
  EXPECT_EQ(failure_of([&] { resolve_property_key_ids({{"z", {}}}, ids); }),
            "Internal error: failed to resolve property key id for 'z'");
  // A single quote is doubled inside the literal, so it's becomes 'it''s'.
  EXPECT_EQ(sql_string_literals({"it's"}), std::vector<std::string>{"'it''s'"});
  EXPECT_EQ(index_meta_upsert_sql("np_txt_full_eq", 4, "ix'1"),
            "INSERT OR REPLACE INTO zarn_index_meta(kind, key_id, index_name) VALUES ('np_txt_full_eq', 4, 'ix''1');");
}

}  // namespace
}  // namespace zarn::backend::catalog
