// Hostile input a host may pass on: damaged database files whose bytes reach
// messages, PRAGMAs that would reach every connection of the process or
// break the file.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace {

using zarn_test::ScratchDir;
using zarn_test::take;

// Well-formed UTF-8 by the byte ranges of RFC 3629.
bool hostile_message_is_utf8(const std::string& text) {
  // Walks the text one character at a time: the lead byte gives the width, the second byte is held
  // to a range that depends on the lead, and later bytes to the plain continuation range. Empty
  // text passes.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    std::size_t width = 1;
    // lo and hi bound the second byte alone. After E0 it must be at least A0, which shuts out
    // overlong forms; after ED at most 9F, which shuts out surrogates; after F4 at most 8F, which
    // stops at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // A lead of 80 to C1 or above F4 matches no branch and fails, so a lone 0x85, the byte planted
    // in the damaged file below, is rejected.
    if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b >= 0xE0 && b <= 0xEF) width = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) width = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    else return false;
    // The length is tested first so that the bytes after it are not read past the end: E2 82 at
    // the end of the text has width 3 but two bytes left, and fails here.
    if (i + width > n || s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < width; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += width;
  }
  return true;
}

// EXPECT does not stop the test, so a failed open still returns to the caller, who owns the handle
// and has to close it.
zarn_db* hostile_open(const std::string& path) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(path.c_str(), &db, &err), ZARN_OK) << take(err);
  return db;
}

// Gives "" for success and the engine's message otherwise, so one EXPECT_EQ can check both whether
// a statement ran and the exact wording of its refusal.
std::string hostile_run_error(zarn_db* db, const char* cypher) {
  char* err = nullptr;
  const int32_t status = zarn_run(db, cypher, &err);
  const std::string message = take(err);
  return status == ZARN_OK ? "" : message;
}

TEST(HostileInput, MessagesQuotingDamagedSchemaAreUtf8) {
  ScratchDir dir;
  const std::string path = dir.file("damaged.db");
  // Opening a new path writes the schema. The handle is closed before the bytes are read because
  // SQLite moves the write-ahead log into the main file when the last connection closes.
  zarn_close(hostile_open(path));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The space after CREATE in every copy of the text (the schema record and
  // stale copies in free space) becomes a byte that is not UTF-8.
  const std::string needle = "CREATE TABLE label_group_member";
  // CREATE fills offsets 0 to 5 of a match, so offset 6 is the space. One byte replaces another,
  // which keeps the file's size and every page offset as they were.
  std::size_t copies = 0;
  for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1), ++copies)
    bytes[at + 6] = '\x85';
  // Without a damaged copy the open below would succeed, and the test would fail for the wrong
  // reason.
  ASSERT_GT(copies, 0u);
  {
    // The block ends the stream's life, so the bytes are flushed before the database is opened
    // again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The open reads the full-text catalog, so it is the first to meet the damage.
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_NE(zarn_open(path.c_str(), &db, &err), ZARN_OK);
  EXPECT_EQ(db, nullptr);
  const std::string message = take(err);
  EXPECT_NE(message, "");
  EXPECT_TRUE(hostile_message_is_utf8(message)) << message;
  // EF BF BD is U+FFFD, the replacement character. Finding it shows that the message does quote
  // the damaged text; a message that left the text out would pass the UTF-8 check as well.
  EXPECT_NE(message.find("\xEF\xBF\xBD"), std::string::npos) << message;
}

TEST(HostileInput, ProcessWidePragmasAreRefused) {
  ScratchDir dir;
  zarn_db* db = hostile_open(dir.file("g.db"));
  struct Case {
    const char* cypher;
    const char* name;
  };
  const Case cases[] = {
      {"PRAGMA hard_heap_limit = 1000", "hard_heap_limit"},
      {"PRAGMA SOFT_HEAP_LIMIT = 1000", "soft_heap_limit"},
      {"PRAGMA main.hard_heap_limit", "hard_heap_limit"},
      {"PRAGMA temp_store_directory = '/tmp'", "temp_store_directory"},
      {"PRAGMA data_store_directory = '/tmp'", "data_store_directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostile_run_error(db, c.cypher), "Invalid query: PRAGMA " + std::string(c.name) +
                                           " changes state shared by the whole process and cannot run from a query")
        << c.cypher;
  }
  // Per-connection PRAGMAs still run, and the heap stays unlimited for others.
  EXPECT_EQ(hostile_run_error(db, "PRAGMA cache_size = -2000"), "");
  // Opened after the refused statements and while the first handle is still open. Had the hard
  // limit of 1000 bytes taken effect, SQLite would lack the memory for this open and for ANALYZE.
  zarn_db* other = hostile_open(dir.file("other.db"));
  EXPECT_EQ(hostile_run_error(other, "ANALYZE"), "");
  zarn_close(other);
  zarn_close(db);
}

TEST(HostileInput, PragmasThatBreakTheFileAreRefused) {
  ScratchDir dir;
  const std::string path = dir.file("g.db");
  zarn_db* db = hostile_open(path);
  // The counts at the end of the test build on this graph of two nodes, one relationship and one
  // property on each node.
  ASSERT_EQ(hostile_run_error(db, "CREATE (:Keep {k: 1})-[:R]->(:Keep {k: 2})"), "");
  const std::string kept = " is kept by the engine and can only be read from a query";
  const std::string risky = " from a query; other settings put the database file at risk";
  struct Case {
    const char* cypher;
    std::string message;
  };
  // The same setting comes quoted, as a number, in upper case or behind main., so a check that
  // compared the raw text of the statement would let some of these through.
  const Case refused[] = {
      {"PRAGMA user_version = 99", "Invalid query: PRAGMA user_version" + kept},
      {"PRAGMA main.USER_VERSION = '99'", "Invalid query: PRAGMA user_version" + kept},
      {"PRAGMA schema_version = 1", "Invalid query: PRAGMA schema_version" + kept},
      {"PRAGMA writable_schema = 1", "Invalid query: PRAGMA writable_schema" + kept},
      {"PRAGMA writable_schema = RESET", "Invalid query: PRAGMA writable_schema" + kept},
      {"PRAGMA journal_mode = 'delete'", "Invalid query: PRAGMA journal_mode can only be set to WAL" + risky},
      {"PRAGMA journal_mode = 'off'", "Invalid query: PRAGMA journal_mode can only be set to WAL" + risky},
      {"PRAGMA main.journal_mode = MEMORY", "Invalid query: PRAGMA journal_mode can only be set to WAL" + risky},
      {"PRAGMA synchronous = OFF", "Invalid query: PRAGMA synchronous can only be set to NORMAL, FULL or EXTRA" + risky},
      {"PRAGMA synchronous = 0", "Invalid query: PRAGMA synchronous can only be set to NORMAL, FULL or EXTRA" + risky},
      {"PRAGMA foreign_keys = OFF", "Invalid query: PRAGMA foreign_keys can only be set to ON" + risky},
      {"PRAGMA foreign_keys = 0", "Invalid query: PRAGMA foreign_keys can only be set to ON" + risky},
      {"PRAGMA recursive_triggers = OFF", "Invalid query: PRAGMA recursive_triggers can only be set to ON" + risky},
      {"PRAGMA ignore_check_constraints = 'true'",
       "Invalid query: PRAGMA ignore_check_constraints can only be set to OFF" + risky},
  };
  for (const Case& c : refused) EXPECT_EQ(hostile_run_error(db, c.cypher), c.message) << c.cypher;
  // Reading them, and the safe settings, still run.
  for (const char* allowed : {"PRAGMA user_version", "PRAGMA schema_version", "PRAGMA writable_schema",
                              "PRAGMA journal_mode", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                              "PRAGMA synchronous = 'full'", "PRAGMA foreign_keys = 'on'",
                              "PRAGMA ignore_check_constraints = OFF", "PRAGMA foreign_keys",
                              "PRAGMA recursive_triggers = 1"}) {
    EXPECT_EQ(hostile_run_error(db, allowed), "") << allowed;
  }
  // Deleting a node still takes its properties and relationships with it.
  ASSERT_EQ(hostile_run_error(db, "MATCH (n:Keep {k: 2}) DETACH DELETE n"), "");
  zarn_close(db);

  // A fresh open shows that the file is still usable after all the refused statements.
  db = hostile_open(path);
  ASSERT_NE(db, nullptr);
  int32_t version = 0;
  char* err = nullptr;
  EXPECT_EQ(zarn_schema_version(db, &version, &err), ZARN_OK) << take(err);
  // The refused writes of 99 left no trace: the schema version is still the engine's own.
  EXPECT_EQ(version, 9);
  zarn_close(db);
  // Reads the file through plain SQLite, past the engine. The journal mode is stored in the file,
  // so this connection reports wal without having set it.
  zarn_test::RawDb raw(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.rows("PRAGMA journal_mode"), "wal");
  // Two nodes less the deleted one leave 1; its only relationship went with it, leaving 0, and of
  // the two k values the one on the remaining node is left.
  EXPECT_EQ(raw.rows("SELECT count(*) FROM node"), "1");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM edge"), "0");
  EXPECT_EQ(raw.rows("SELECT count(*) FROM node_property"), "1");
}

}  // namespace
