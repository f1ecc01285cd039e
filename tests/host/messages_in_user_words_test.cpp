// Messages speak the user's language: a refused expression is quoted as the
// query wrote it, never as the engine's tree, and every message begins with
// the prefix of its kind, so a host can tell a refused query from a busy or
// read-only file without parsing sentences.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace zarn_test {
namespace messages_in_user_words_test {

struct WordsCase {
  const char* cypher;
  const char* message;
};

TEST_F(MemoryDbTest, RefusalsQuoteTheQueryAsWritten) {
  ASSERT_EQ(run("CREATE (:P {v: 1, l: [1]})"), "ok");
  const WordsCase cases[] = {
      {"RETURN toLowercase('A') AS x", "Invalid query: Unknown function in RETURN: toLowercase('A')"},
      {"RETURN point({x: 1, y: 2}) AS p", "Invalid query: Unknown function in RETURN: point({x: 1, y: 2})"},
      {"MATCH (n:P) CREATE (:Q {x: {a: n.v}})", "Invalid query: unsupported dynamic expr: {a: n.v}"},
      {"MATCH (n) WHERE n.a = 1 XOR n.b = 2 RETURN n",
       "Invalid query: unsupported WHERE expression: XOR in WHERE not supported yet"},
      {"MATCH (n) WHERE 5 RETURN n", "Invalid query: InvalidArgumentType: WHERE expects boolean operands, got 5"},
      {"MATCH (n) RETURN [(n)-->(m) | m.v] AS vs",
       "Invalid query: Unsupported expression in RETURN/WITH projection: [(n)-->(m) | m.v]"},
      {"UNWIND BIND('nope') AS r RETURN r",
       "Invalid query: BIND('nope') not provided (table/view not found). Visible objects: []"},
      {"RETURN sqrt('a') AS s", "TypeError: sqrt() argument must be numeric"},
      // A known function's own failure is not an unknown function.
      {"RETURN range(1, 'x') AS r", "TypeError: range() end argument must be an integer"},
      {"UNWIND range(1, 2, 1.5) AS i RETURN i", "TypeError: range() step argument must be an integer"},
      {"RETURN split('a') AS r", "Invalid query: split() expects exactly 2 arguments"},
      {"RETURN trim(1, 2) AS r", "Invalid query: trim() expects exactly 1 argument"},
      {"UNWIND [{y: 1}] AS r MATCH (n) WHERE EXISTS { MATCH (k) WHERE k.y = r.y } RETURN n",
       "Invalid query: unsupported expression in existential subquery WHERE: r.y"},
      {"RETURN 1 AS a; RETURN 2 AS b",
       "Usage error: query produced multiple tables; stream them with zarn_exec_start and zarn_stream_next_table"},
  };
  for (const WordsCase& c : cases) {
    EXPECT_EQ(cells(c.cypher), std::vector<std::string>{"error: " + std::string(c.message)}) << c.cypher;
  }
}

// A write the file refuses is an I/O failure, not a refused query and not
// a failure "to resolve" an internal id.
TEST(MessagesInUserWords, WritesToAReadOnlyFileAreIoErrors) {
  ScratchDir dir;
  const std::string path = dir.file("graph.db");
  char* err = nullptr;
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  ASSERT_EQ(run_text(db, "CREATE (:P {k: 1})"), "ok");
  zarn_close(db);
  ASSERT_EQ(zarn_open_existing_readonly(path.c_str(), &db, &err), ZARN_OK) << take(err);
  for (const char* write : {"CREATE INDEX i FOR (n:P) ON (n.fresh)", "CREATE (:P {fresh: 2})"}) {
    const std::string message = run_text(db, write);
    EXPECT_EQ(message.rfind("I/O error: ", 0), 0u) << write << ": " << message;
    EXPECT_EQ(message.find("key_id"), std::string::npos) << message;
  }
  zarn_close(db);
}

// A file with a table of its own under a name of Zarn's is a file Zarn
// cannot use, not an internal fault, and the failed open adds no table to it.
TEST(MessagesInUserWords, AFileWhoseTableClashesIsIncompatible) {
  ScratchDir dir;
  const std::string path = dir.file("host.db");
  RawDb(path).exec("CREATE TABLE label_group (x)");
  char* err = nullptr;
  zarn_db* db = nullptr;
  EXPECT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_EERR);
  EXPECT_EQ(take(err), "Incompatible database: a table of the file clashes with Zarn's: table label_group has no "
                       "column named id");
  if (db != nullptr) zarn_close(db);
  EXPECT_EQ(RawDb(path).rows("SELECT name FROM sqlite_master ORDER BY name"), "label_group");
  EXPECT_EQ(RawDb(path).rows("PRAGMA user_version"), "0");
}

}  // namespace messages_in_user_words_test
}  // namespace zarn_test
