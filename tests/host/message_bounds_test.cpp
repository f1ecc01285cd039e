// What a failing statement tells the host: SQLite's error and where it
// happened, never the SQL the engine generated nor the values the query was
// given, and never more than a few kilobytes, whatever the input.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <string>

#include "bulk_write_switch.h"
#include "owned_text.h"
#include "zarn.h"

namespace message_bounds_test {

using zarn_test::SwitchScope;
using zarn_test::take;

constexpr std::size_t kMessageLimit = 8 * 1024;
// Long enough that no write of it fits in the pages the file already has.
const std::string kSecret = "hunter2-" + std::string(3000, 's');

// A message the host may show anyone: short, and free of the statement's
// SQL, the engine's temporary tables and the parameter's value.
void expect_clean(const std::string& message, const std::string& what) {
  EXPECT_FALSE(message.empty()) << what;
  EXPECT_LT(message.size(), kMessageLimit) << what;
  for (const char* leak : {"hunter2", "SELECT ", "INSERT ", "UPDATE ", "CREATE TEMP", "--- SQL", "__binds", "__merge"}) {
    EXPECT_EQ(message.find(leak), std::string::npos) << what << " shows " << leak << ": " << message.substr(0, 400);
  }
}

class SecretDb {
 public:
  SecretDb() {
    char* err = nullptr;
    EXPECT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << take(err);
    params_ = zarn_query_params_new();
    EXPECT_EQ(zarn_query_params_set_text(params_, "secret", 6, kSecret.data(), kSecret.size(), &err), ZARN_OK);
    EXPECT_EQ(zarn_query_params_set_null(params_, "nothing", 7, &err), ZARN_OK);
    const std::string rows = "[{\"v\": \"" + kSecret + "\"}, {\"v\": \"" + kSecret + "\"}]";
    EXPECT_EQ(zarn_query_params_set_json(params_, "rows", 4, rows.data(), rows.size(), &err), ZARN_OK);
  }
  ~SecretDb() {
    zarn_query_params_free(params_);
    zarn_close(db_);
  }
  SecretDb(const SecretDb&) = delete;
  SecretDb& operator=(const SecretDb&) = delete;

  // "ok" or the message.
  std::string run(const char* cypher) {
    zarn_exec_options options{0, 0, params_};
    char* err = nullptr;
    return zarn_run_with_options(db_, cypher, &options, &err) == ZARN_OK ? "ok" : take(err);
  }

  std::string count(const char* cypher) {
    char* err = nullptr;
    zarn_table* table = nullptr;
    if (zarn_exec_one(db_, cypher, &table, &err) != ZARN_OK) return take(err);
    uint8_t* ptr = nullptr;
    size_t len = 0;
    std::string out = zarn_table_json_rows_malloc(table, 1, &ptr, &len, &err) == ZARN_OK
                          ? std::string(reinterpret_cast<const char*>(ptr), len)
                          : take(err);
    zarn_free(ptr, len);
    zarn_table_close(table);
    return out;
  }

 private:
  zarn_db* db_ = nullptr;
  zarn_query_params* params_ = nullptr;
};

// Writes that carry the secret; on a full database each fails somewhere in
// its steps, on every write route.
const char* const kSecretWrites[] = {
    "UNWIND range(1, 50) AS i CREATE (:S {v: $secret, i: i})",
    "UNWIND range(1, 50) AS i MERGE (:S {v: $secret, i: i})",
    "UNWIND $rows AS r CREATE (:S {v: r.v})",
    "UNWIND $rows AS r MERGE (n:S {v: r.v}) SET n.w = r.v",
    "MATCH (n:Old) SET n.v = $secret",
    "MATCH (n:Old) SET n += {v: $secret, w: $secret}",
    "MATCH (a:Old), (b:Old) CREATE (a)-[:R {v: $secret}]->(b)",
    "CREATE (:S {v: $secret, w: $secret})-[:R {v: $secret}]->(:S {v: $secret})",
    "MERGE (n:S {k: $secret}) ON CREATE SET n.v = $secret",
    "UNWIND range(1, 30) AS i CREATE (:S {v: $secret + toString(i)}) WITH count(*) AS c RETURN c",
};

TEST(MessageBounds, FullDatabaseNamesNeitherSqlNorValues) {
  for (const char* route : {"1", "0"}) {
    SwitchScope writes(route);
    SecretDb db;
    ASSERT_EQ(db.run("UNWIND range(1, 20) AS i CREATE (:Old {i: i})"), "ok");
    // The limit cannot go below the current size: it becomes exactly that.
    ASSERT_EQ(db.run("PRAGMA max_page_count = 1"), "ok");
    for (const char* cypher : kSecretWrites) {
      const std::string message = db.run(cypher);
      ASSERT_NE(message, "ok") << cypher;
      expect_clean(message, std::string(route) + ": " + cypher);
      // The statement left nothing behind and the handle still answers.
      EXPECT_EQ(db.count("MATCH (n) RETURN count(n) AS n"), "[[20]]") << cypher;
    }
  }
}

TEST(MessageBounds, FailingStepsNameNeitherSqlNorValues) {
  struct Case {
    const char* cypher;
    const char* message;  // the message's start
  };
  const Case cases[] = {
      {"UNWIND [$secret] AS s MERGE (n:A {k: null, v: s})", "Invalid query: MERGE cannot match a null property value for 'k'"},
      {"UNWIND [$secret] AS s MERGE (n:A {k: $nothing, v: s})", "Invalid query: MERGE cannot match a null property value for 'k'"},
      {"UNWIND $rows AS r MERGE (n:A {k: r.missing}) SET n.v = r.v", "Invalid query: MERGE cannot match a null property value"},
      {"MATCH (n:Old) CREATE (m:A {v: $secret}) DELETE n", "Invalid query: Cannot delete node<"},
      {"UNWIND [$secret] AS s RETURN s / 0 AS x", ""},
  };
  for (const char* route : {"1", "0"}) {
    SwitchScope writes(route);
    SecretDb db;
    ASSERT_EQ(db.run("CREATE (:Old)-[:R]->(:Old)"), "ok");
    for (const Case& c : cases) {
      const std::string message = db.run(c.cypher);
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << route << ": " << c.cypher << ": " << message.substr(0, 400);
      expect_clean(message, std::string(route) + ": " + c.cypher);
    }
  }
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string joined(const std::string& piece, const std::string& separator, std::size_t times) {
  return piece + repeated(separator + piece, times - 1);
}

// Deep, wide and long texts: each report quotes the text around its caret
// and the whole message stays short.
TEST(MessageBounds, HugeTextsGiveShortMessages) {
  constexpr std::size_t kHuge = 100000;
  struct Case {
    std::string cypher;
    const char* starts;
  };
  const Case cases[] = {
      {"RETURN " + repeated("(", kHuge) + "1" + repeated(")", kHuge), "Error: query nests too deeply"},
      {"RETURN " + repeated("[", kHuge) + "1" + repeated("]", kHuge), "Error: query nests too deeply"},
      {"RETURN " + repeated("(", kHuge) + "1", "Error: Missing group end delimiter"},
      {"RETURN 1" + repeated(")", kHuge), "Error: Superfluous group end delimiter"},
      {"RETURN " + repeated("NOT ", kHuge) + "true", "Error: query nests too deeply"},
      {"RETURN " + joined("true", " AND ", kHuge), "Invalid query: "},
      {"RETURN " + joined("x", " OR ", kHuge), "Invalid query: "},
      {"RETURN " + joined("true", " AND ", kHuge) + " AS x LIMIT 1", "Invalid query: "},
      {"UNWIND [1] AS x WITH " + joined("x", " + ", kHuge) + " AS y LIMIT 1 RETURN y", ""},
      {"RETURN 'abc" + std::string(kHuge, 'a'), "Error: Missing end delimiter"},
      {"RETURN " + std::string(kHuge, 'a') + " +", "Error: "},
      {"MATCH (n) RETURN n." + std::string(kHuge, 'p') + " + ", "Error: "},
      {"RETURN " + std::string(kHuge, 'a') + "(1)", ""},
      {"RETURN 1 AS " + std::string(kHuge, 'a') + ", 2 AS " + std::string(kHuge, 'a'), ""},
      {"RETURN " + repeated("\xCC\x81", kHuge) + " 'x", "Error: "},  // combining marks take no cell
      {"RETURN " + repeated("\xE4\xB8\xAD", kHuge) + " 'x", "Error: Missing end delimiter"},
  };
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  std::size_t longest = 0;
  for (const Case& c : cases) {
    const std::string what = c.cypher.substr(0, 40);
    ASSERT_EQ(zarn_run(db, c.cypher.c_str(), &err), ZARN_EERR) << what;
    const std::string message = take(err);
    EXPECT_EQ(message.rfind(c.starts, 0), 0u) << what << ": " << message.substr(0, 300);
    EXPECT_FALSE(message.empty()) << what;
    EXPECT_LT(message.size(), kMessageLimit) << what;
    // A report still points into the text.
    if (message.starts_with("Error: ")) {
      EXPECT_NE(message.find("╭─[1:"), std::string::npos) << message;
    }
    longest = std::max(longest, message.size());
  }
  RecordProperty("longest_message_bytes", static_cast<int>(longest));
  char* check = nullptr;
  EXPECT_EQ(zarn_run(db, "RETURN 1", &check), ZARN_OK) << take(check);
  zarn_close(db);
}

// A host may run statements on a thread with a small stack: a deep
// expression then fails with a short message instead of overflowing it.
TEST(MessageBounds, DeepExpressionsFailCleanlyOnASmallStack) {
  struct Run {
    std::string cypher;
    int status = ZARN_OK;
    std::string message;
  };
  const auto run = [](void* arg) -> void* {
    auto* r = static_cast<Run*>(arg);
    zarn_db* db = nullptr;
    char* err = nullptr;
    if (zarn_open(":memory:", &db, &err) != ZARN_OK) {
      r->status = -1;
      r->message = take(err);
      return nullptr;
    }
    r->status = zarn_run(db, r->cypher.c_str(), &err);
    r->message = take(err);
    zarn_close(db);
    return nullptr;
  };
  for (const char* glue : {" AND ", " + ", " OR "}) {
    Run r{"RETURN " + joined("1", glue, 1990), ZARN_OK, ""};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run, &r), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    if (r.status == ZARN_OK) continue;
    EXPECT_EQ(r.status, ZARN_EERR) << glue;
    EXPECT_EQ(r.message.rfind("Invalid query: ", 0), 0u) << glue << ": " << r.message.substr(0, 300);
    EXPECT_LT(r.message.size(), kMessageLimit) << glue;
  }
}

}  // namespace message_bounds_test
