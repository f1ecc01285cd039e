// Randomized statement texts through every entry point a host has: whatever
// the text, each call returns a known status, each failure carries a
// non-empty UTF-8 message, and the database stays usable afterwards.
// Deterministic: one fixed seed, a small generator of our own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zarn.h"

namespace {

// splitmix64: the same sequence on every platform and library.
class Rng {
 public:
  // Any seed works, zero included, since next() adds to the state before mixing it.
  explicit Rng(uint64_t seed) : state_(seed) {}
  // Adds a fixed odd constant to the state and returns a mixed copy. Because the constant is odd,
  // the state passes through all 2^64 values before it repeats. The arithmetic relies on unsigned
  // wraparound, so the types must stay uint64_t.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value from 0 to n - 1, or 0 for n = 0 without drawing a number. A caller that uses the
  // result as an index must rule out an empty container first.
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

 private:
  uint64_t state_;
};

// Decodes each sequence to its code point instead of checking only the bit patterns, because
// overlong forms, surrogates and values above 0x10FFFF have well-formed bytes but are not valid
// UTF-8. An empty text is valid.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      // Reached by a continuation byte with no lead before it (0x80 to 0xBF) and by bytes from
      // 0xF8 up.
      return false;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop below
    // from reading past the end.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. For C3 A9 the lead gives 0x03 and the second byte
      // 0x29, so cp becomes 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
    // decodes to 0, which is below 0x80, so it is rejected as overlong.
    const uint32_t min_cp[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_cp[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The full set of statuses these tests accept. A new status in the library has to be added here,
// or each text that triggers it is reported as a problem.
bool known_status(int32_t status) {
  return status == ZARN_OK || status == ZARN_EARG || status == ZARN_EUTF || status == ZARN_ESTATE ||
         status == ZARN_EERR;
}

// Checks one call's outcome; returns "" when it is acceptable.
std::string judge(const char* call, int32_t status, char* err) {
  std::string problem;
  if (!known_status(status)) {
    problem = std::string(call) + " returned unknown status " + std::to_string(status);
  } else if (status != ZARN_OK) {
    // Only failures are checked for a message; text left in err by a successful call is freed
    // without being judged.
    if (err == nullptr) {
      problem = std::string(call) + " failed without a message";
    } else if (*err == '\0') {
      problem = std::string(call) + " failed with an empty message";
    } else if (!valid_utf8(err)) {
      problem = std::string(call) + " failed with a non-UTF-8 message";
    }
  }
  // Frees err on every path, after problem has copied what it needs. Callers must not touch err
  // afterwards and set it back to null before the next call.
  zarn_string_free(err);
  return problem;
}

// Up to this many tables are pulled from one stream; a random text rarely
// holds more, and the rest is undone by closing the stream.
constexpr int kMaxTables = 64;

// Runs `text` through zarn_run, zarn_exec_one and the stream exports.
// Returns the first problem found, or "".
std::string exercise(zarn_db* db, const std::string& text) {
  char* err = nullptr;
  // The same text runs up to three times on one database, here and through the two calls below.
  // What an earlier run created is still there for the later ones, and a refusal for that reason
  // is fine as long as it carries a proper message.
  int32_t status = zarn_run(db, text.c_str(), &err);
  std::string problem = judge("zarn_run", status, err);
  // An empty problem does not mean the text succeeded. It also covers a clean failure, so the next
  // call is tried either way.
  if (!problem.empty()) return problem;

  err = nullptr;
  zarn_table* table = nullptr;
  status = zarn_exec_one(db, text.c_str(), &table, &err);
  problem = judge("zarn_exec_one", status, err);
  if (!problem.empty()) return problem;
  // Only a successful call gives a table to read and close.
  if (status == ZARN_OK) {
    uint8_t* ptr = nullptr;
    size_t len = 0;
    err = nullptr;
    status = zarn_table_json_rows_malloc(table, 1, &ptr, &len, &err);
    problem = judge("zarn_table_json_rows_malloc", status, err);
    // The buffer and the table are released before problem is looked at, so a bad result leaks
    // neither. ptr and len start as null and 0, so they have defined values even if the call fails
    // without setting them.
    zarn_free(ptr, len);
    zarn_table_close(table);
    if (!problem.empty()) return problem;
  }

  err = nullptr;
  zarn_stream* stream = nullptr;
  status = zarn_exec_start(db, text.c_str(), &stream, &err);
  problem = judge("zarn_exec_start", status, err);
  // A text that is refused at the start ends here with an empty problem, and there is no stream to
  // pull from.
  if (!problem.empty() || status != ZARN_OK) return problem;
  for (int i = 0; i < kMaxTables; ++i) {
    err = nullptr;
    table = nullptr;
    int32_t has_table = 0;
    status = zarn_stream_next_table(stream, &table, &has_table, &err);
    problem = judge("zarn_stream_next_table", status, err);
    // Leaves the loop instead of returning, so the stream is closed below in each case: a problem,
    // a clean failure in a later statement, or no more tables.
    if (!problem.empty() || status != ZARN_OK || has_table == 0) break;
    zarn_table_close(table);
  }
  zarn_exec_close(stream);
  return problem;
}

// Runs `text` inside a transaction that is then rolled back.
std::string exercise_in_tx(zarn_db* db, const std::string& text) {
  zarn_tx* tx = nullptr;
  char* err = nullptr;
  int32_t status = zarn_tx_begin(db, &tx, &err);
  std::string problem = judge("zarn_tx_begin", status, err);
  if (!problem.empty()) return problem;
  // judge accepts a clean refusal, but here a transaction is required, so a missing one is a
  // problem whatever the status was.
  if (tx == nullptr) return "zarn_tx_begin gave no transaction";
  err = nullptr;
  status = zarn_tx_run(tx, text.c_str(), &err);
  problem = judge("zarn_tx_run", status, err);
  err = nullptr;
  // Rolls back even when the run failed or was judged bad, since an open transaction would disturb
  // the checks that follow on the same handle.
  status = zarn_tx_rollback(tx, &err);
  const std::string rollback = judge("zarn_tx_rollback", status, err);
  // The problem from the run comes first; the one from the rollback is reported only when the run
  // had none.
  return problem.empty() ? rollback : problem;
}

// "" when the handle still runs a statement.
std::string handle_works(zarn_db* db) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  // The status must be ZARN_OK here. A clean failure, which exercise accepts, counts as a broken
  // handle.
  const int32_t status = zarn_exec_one(db, "ANALYZE", &table, &err);
  zarn_table_close(table);
  // Copied before the free, because the return below still uses the text.
  std::string message = err == nullptr ? "" : err;
  zarn_string_free(err);
  return status == ZARN_OK ? "" : "ANALYZE failed afterwards: " + message;
}

// Returns null when the open fails and drops the message. Callers check for null and close the
// handle themselves.
zarn_db* open_memory() {
  zarn_db* db = nullptr;
  char* err = nullptr;
  const int32_t status = zarn_open(":memory:", &db, &err);
  zarn_string_free(err);
  return status == ZARN_OK ? db : nullptr;
}

bool mentions_pragma(std::string_view text) {
  // Written as i + 6 <= size because size - 6 would wrap around for texts shorter than six bytes.
  for (size_t i = 0; i + 6 <= text.size(); ++i) {
    const std::string_view word = text.substr(i, 6);
    bool same = true;
    // Setting bit 0x20 lowercases an ASCII letter: P is 0x50 and becomes 0x70, p. No other
    // character turns into a letter of the word this way.
    for (size_t k = 0; k < 6 && same; ++k) same = (word[k] | 0x20) == "pragma"[k];
    if (same) return true;
  }
  return false;
}

// Shortens a text for a failure message.
std::string shown(const std::string& text) {
  constexpr size_t kShown = 300;
  std::string out;
  for (const char c : text.substr(0, kShown)) {
    // Without the cast a byte above 0x7F could be negative where char is signed, and b >> 4 would
    // index before the start of kHex.
    const auto b = static_cast<unsigned char>(c);
    // Newlines and tabs are escaped too, so the text stays on one line of the report. The byte
    // 0xC3 is shown as \xc3.
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  // The limit counts bytes of the text, not of the output, and the full size is added so that a
  // cut text can be recognised.
  if (text.size() > kShown) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// One in-memory database fed text after text; reopened now and then so
// that what the texts create stays small.
class Feeder {
 public:
  Feeder() : db_(open_memory()) {}
  ~Feeder() { zarn_close(db_); }
  // A GoogleTest ASSERT cannot be used in a constructor, so the tests assert ok() before the first
  // feed.
  bool ok() const { return db_ != nullptr; }

  // Feeds `text`, then checks that the handle still works.
  void feed(const std::string& text, bool in_tx = false) {
    // One way or the other: a text fed with in_tx goes only through the transaction calls, not
    // through zarn_run, zarn_exec_one or the stream.
    std::string problem = in_tx ? exercise_in_tx(db_, text) : exercise(db_, text);
    if (problem.empty()) problem = handle_works(db_);
    // A non-fatal failure, so the remaining texts still run and one test run can show several bad
    // ones.
    if (!problem.empty()) ADD_FAILURE() << problem << "\n  text: " << shown(text);
    // Reopens after the 300th text, and at once after a problem, so that a damaged database is not
    // blamed on the texts that follow.
    if (++since_open_ >= kReopenEvery || !problem.empty()) reopen();
  }

  void finish() {
    const std::string problem = handle_works(db_);
    if (!problem.empty()) ADD_FAILURE() << problem;
  }

 private:
  static constexpr int kReopenEvery = 300;

  void reopen() {
    zarn_close(db_);
    db_ = open_memory();
    since_open_ = 0;
    ASSERT_NE(db_, nullptr);
  }

  zarn_db* db_;
  int since_open_ = 0;
};

// Statements used as written and as raw material for mutate. Only statuses and messages are
// judged, so a text need not succeed. The tests pick by index from the seeded generator, so
// adding, removing or moving an entry changes which mutated texts come out.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = {
      "RETURN 1",
      "RETURN 1; RETURN 2;",
      "RETURN 1 AS x UNION ALL RETURN 2 AS x",
      "RETURN 1 UNION ALL RETURN 2 UNION RETURN 3",
      "RETURN DISTINCT a, b AS c ORDER BY a ASC, b SKIP 1 LIMIT 2",
      "RETURN [x IN range(1, 5) WHERE x % 2 = 0 | x * x] AS evens",
      "RETURN {a: 1, b: [1, 2.5, 'x', null, true]}.b[1..2] AS s",
      "RETURN CASE WHEN 1 < 2 THEN 'yes' ELSE 'no' END, 'a' + 'b', 2 ^ 3, -7 / 2, 1e3, 0x1F",
      "RETURN date('2020-01-02') + duration('P1D'), toUpper('straße'), $param",
      "UNWIND [1, 2, 3] AS x WITH x WHERE x > 1 RETURN x, count(*) AS c ORDER BY c DESC",
      "UNWIND [1, 2] AS match RETURN match",
      "UNWIND [1] AS x RETURN [y IN [x] WHERE y + 1]",
      "WITH 1 AS a, 'two' AS b RETURN a, b",
      "CREATE (a:P {n: 1})-[:R]->(b)",
      "CREATE (n:L) RETURN n",
      "CREATE (a), (b) RETURN a",
      "CREATE (a) WITH a MATCH (b) RETURN b",
      "CREATE (n) SET match = 1",
      "MERGE (n:K {id: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.c = n.c + 1",
      "MERGE (n) ON MATCH SET n.a = 1, n.b = 2",
      "MATCH (n) SET n:A:B, n = $p, n.a.b = 2",
      "MATCH (n) SET n += {a: 1}",
      "MATCH (n) REMOVE n.x, n:A",
      "MATCH (n) DETACH DELETE n",
      "MATCH (a) DELETE a, b RETURN count(*)",
      "MATCH (a), (b) OPTIONAL MATCH (a)--(b) RETURN *",
      "MATCH (a) WITH a, count(*) AS c WHERE c > 1 RETURN a",
      "MATCH p = (a)-[r*1..3]->(b) WHERE a.x > 1 RETURN a.n AS x ORDER BY x DESC SKIP 1 LIMIT 2",
      "MATCH (a)-[r:R*1..2]->(b) WHERE EXISTS { MATCH (b)-->(c) RETURN c } WITH a, count(*) AS n RETURN n",
      "MATCH (x)<-[:KNOWS]-(y) WHERE x.name STARTS WITH 'A' AND NOT y.age IS NULL RETURN x",
      "MATCH (n) WITH n WHERE n.a AND 'x' RETURN n",
      "OPTIONAL MATCH (n:Person) RETURN n",
      "CALL db.labels",
      "CALL p() YIELD a AS b, c WHERE b > 1 RETURN b",
      "EXPLAIN RETURN 1",
      "EXPLAIN CREATE INDEX FOR (n:L) ON n.p",
      "EXPLAIN MATCH (n:L {p: 1}) RETURN n.p",
      "ANALYZE",
      "MIGRATE DATABASE",
      "SHOW CURRENT GRAPH SHAPE YIELD element_name AS name, present_count WHERE present_count > 0 RETURN name",
      "CREATE INDEX IF NOT EXISTS idx FOR (n:L) ON n.p",
      "CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.email IS UNIQUE",
      "CREATE VECTOR INDEX v FOR (n:Doc) ON (n.e) OPTIONS {indexConfig: {`vector.dimensions`: 3}}",
      "CREATE FULLTEXT INDEX f FOR (n:L) ON EACH [n.a]",
      "DROP CONSTRAINT c IF EXISTS",
      "DROP INDEX idx",
      "PRAGMA cache_size = 100",
      "PRAGMA application_id",
  };
  return texts;
}

// Pieces for soup and for the insert and replace edits in mutate. They include numbers at and
// beyond the 64-bit limit, non-ASCII characters and a quote that is left open. The //c piece ends
// in a newline so that it does not comment out the rest of the text. As with corpus, changing the
// list changes the generated texts.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = {
      "MATCH", "OPTIONAL", "CREATE", "MERGE", "SET", "REMOVE", "DELETE", "DETACH", "UNWIND", "WITH",
      "RETURN", "UNION", "ALL", "DISTINCT", "ORDER", "BY", "SKIP", "LIMIT", "ASC", "DESC", "WHERE",
      "AND", "OR", "XOR", "NOT", "IN", "IS", "NULL", "TRUE", "FALSE", "AS", "CASE", "WHEN", "THEN",
      "ELSE", "END", "EXISTS", "CALL", "YIELD", "EXPLAIN", "ANALYZE", "VACUUM", "DATABASE", "MIGRATE",
      "SHOW", "CURRENT", "GRAPH", "SHAPE", "INDEX", "CONSTRAINT", "FOR", "ON", "EACH", "OPTIONS",
      "REQUIRE", "UNIQUE", "KEY", "NODE", "DROP", "IF", "STARTS", "ENDS", "CONTAINS", "COUNT",
      "VECTOR", "FULLTEXT", "count(*)", "collect", "range", "size", "date", "duration",
      "(", ")", "[", "]", "{", "}", ",", ".", "..", ":", ";", "|", "+", "-", "*", "/", "%", "^", "=",
      "<>", "<", ">", "<=", ">=", "=~", "+=", "->", "<-", "--", "-->", "<--", "$", "$p", "`q`", "::",
      "0", "1", "-1", "42", "1.5", "1e309", "9223372036854775807", "9223372036854775808", "0x7F",
      "0o17", "'s'", "\"d\"", "'\\u00e9'", "'\\'", "''", "n", "m", "r", "x", "a", "b", "p", "L", "R",
      "Person", "KNOWS", "_", "\xC3\xA9", "\xE2\x9F\xA8", "\xE2\x80\x94", "//c\n", "/*c*/", " ", "\n",
      "\t",
  };
  return words;
}

// Splits a text into words and single punctuation characters, keeping
// quoted literals whole, so mutations move meaningful pieces around.
std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  // Bytes from 0x80 up count as word characters, which keeps a multi-byte character in one token.
  auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < text.size()) {
    const char c = text[i];
    size_t end = i + 1;
    // Only the space is dropped. Newlines and tabs become tokens of their own, so a line comment
    // still ends where it did.
    if (c == ' ') {
      ++i;
      continue;
    }
    if (is_word(c)) {
      while (end < text.size() && is_word(text[end])) ++end;
    } else if (c == '\'' || c == '"' || c == '`') {
      while (end < text.size() && text[end] != c) ++end;
      // Takes in the closing quote. An unclosed literal runs to the end of the text, and a
      // backslash before a quote has no special meaning here.
      if (end < text.size()) ++end;
    }
    out.push_back(text.substr(i, end - i));
    // end is at least i + 1, so each round moves forward.
    i = end;
  }
  return out;
}

// Puts a space between all tokens, so a text does not come back exactly as it was split: ->
// returns as - > and 1.5 as 1 . 5. Mutated texts therefore differ from the corpus in more than
// their edits.
std::string join(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& t : tokens) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

// Applies one to four random edits to the token list and joins it again. Deletions can leave
// nothing, so the result may be an empty text, which is fed like any other.
std::string mutate(Rng& rng, const std::string& text) {
  const std::vector<std::string>& vocab = vocabulary();
  std::vector<std::string> tokens = tokens_of(text);
  const size_t edits = 1 + rng.below(4);
  for (size_t e = 0; e < edits; ++e) {
    // Read again for each edit, because the one before may have changed the number of tokens. The
    // cases that need an existing token check n first.
    const size_t n = tokens.size();
    switch (rng.below(6)) {
      case 0:
        if (n > 0) tokens.erase(tokens.begin() + static_cast<long>(rng.below(n)));
        break;
      case 1:
        if (n > 0) {
          const size_t at = rng.below(n);
          tokens.insert(tokens.begin() + static_cast<long>(at), tokens[at]);
        }
        break;
      case 2:
        // Both draws may pick the same token, and then nothing changes. The order in which the two
        // indexes are drawn does not matter, since a swap is symmetric.
        if (n > 1) std::swap(tokens[rng.below(n)], tokens[rng.below(n)]);
        break;
      case 3:
        // n + 1 positions, so the word can also go after the last token, or into an empty list.
        tokens.insert(tokens.begin() + static_cast<long>(rng.below(n + 1)), vocab[rng.below(vocab.size())]);
        break;
      case 4:
        if (n > 0) tokens[rng.below(n)] = vocab[rng.below(vocab.size())];
        break;
      default: {
        // A byte-level edit: any byte but NUL (which would only shorten
        // the C string), possibly breaking UTF-8.
        std::string flat = join(tokens);
        // at may equal the size, which is a valid place to insert but not to erase.
        const size_t at = rng.below(flat.size() + 1);
        // An empty text has no byte to erase, so it always gets an insertion.
        if (rng.below(2) == 0 || flat.empty()) {
          // 1 + below(255) gives 1 to 255, which leaves out only NUL.
          flat.insert(flat.begin() + static_cast<long>(at), static_cast<char>(1 + rng.below(255)));
        } else {
          // The position past the end is moved back to the last byte.
          flat.erase(at == flat.size() ? at - 1 : at, 1);
        }
        // The text is split afresh because one byte can change the tokens around it; a new quote,
        // for example, pulls what follows into one literal.
        tokens = tokens_of(flat);
        // Keep the edit even where the splitter would drop it (a space).
        if (tokens.empty()) tokens.push_back(flat);
        break;
      }
    }
  }
  return join(tokens);
}

// Joins 1 to 24 random words. About one time in four no space goes between two of them, so
// neighbours can fuse into something else, as < and - do into an arrow.
std::string soup(Rng& rng) {
  const std::vector<std::string>& vocab = vocabulary();
  std::string out;
  const size_t n = 1 + rng.below(24);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && rng.below(4) != 0) out += ' ';
    out += vocab[rng.below(vocab.size())];
  }
  return out;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Fixed so that a failing text comes up again on the next run. The tests add 1 and 2 to it to get
// sequences of their own.
constexpr uint64_t kSeed = 0x5A524E2026ull;

TEST(RandomTextTest, CorpusAsWrittenAndInATransaction) {
  for (const std::string& text : corpus()) {
    // Each on a fresh database: a PRAGMA may change the connection.
    Feeder feeder;
    ASSERT_TRUE(feeder.ok());
    feeder.feed(text);
    // The second pass runs on what the first one left behind, so a text that creates something
    // meets it again inside the transaction.
    feeder.feed(text, true);
    if (!mentions_pragma(text)) feeder.finish();
  }
}

TEST(RandomTextTest, MutatedCorpus) {
  Rng rng(kSeed);
  Feeder feeder;
  ASSERT_TRUE(feeder.ok());
  const std::vector<std::string>& texts = corpus();
  constexpr int kTexts = 1500;
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = mutate(rng, texts[rng.below(texts.size())]);
    // Skipped only after mutate has drawn its numbers, so the filter does not shift the texts that
    // follow. A skipped text still counts towards kTexts.
    if (mentions_pragma(text)) continue;
    // Every tenth index goes through a transaction instead of the direct calls.
    feeder.feed(text, i % 10 == 0);
  }
  feeder.finish();
}

TEST(RandomTextTest, MutatedPragmasOnFreshDatabases) {
  // A mutated PRAGMA may legitimately switch the connection to read-only
  // or another journal mode, so only the statuses and messages count.
  Rng rng(kSeed + 1);
  for (int i = 0; i < 60; ++i) {
    zarn_db* db = open_memory();
    ASSERT_NE(db, nullptr);
    const std::string text = mutate(rng, i % 2 == 0 ? "PRAGMA cache_size = 100" : "PRAGMA main.application_id");
    // Calls exercise directly, because feed would also run ANALYZE, and a connection that has
    // become read-only may rightly refuse it.
    const std::string problem = exercise(db, text);
    EXPECT_EQ(problem, "") << shown(text);
    zarn_close(db);
  }
}

TEST(RandomTextTest, TokenSoup) {
  Rng rng(kSeed + 2);
  Feeder feeder;
  ASSERT_TRUE(feeder.ok());
  constexpr int kTexts = 1500;
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = soup(rng);
    if (mentions_pragma(text)) continue;
    feeder.feed(text, i % 10 == 0);
  }
  feeder.finish();
}

TEST(RandomTextTest, DeepNesting) {
  // A text is prefix, open repeated depth times, middle, close repeated depth times, then suffix.
  // An empty open or close gives the unbalanced forms.
  struct Shape {
    const char* prefix;
    const char* open;
    const char* middle;
    const char* close;
    const char* suffix;
  };
  const Shape shapes[] = {
      {"RETURN ", "[", "1", "]", ""},
      {"RETURN ", "(", "1", ")", ""},
      {"RETURN ", "{a: ", "1", "}", ""},
      {"RETURN ", "NOT ", "true", "", ""},
      {"RETURN ", "-", "1", "", ""},
      {"RETURN ", "- ", "1", "", ""},
      {"RETURN ", "[x IN ", "[1]", " | x]", ""},
      {"RETURN ", "CASE WHEN true THEN ", "1", " END", ""},
      {"RETURN ", "size(", "[]", ")", ""},
      {"MATCH ", "(", "n", ")", " RETURN n"},
      {"MATCH (n) WHERE ", "EXISTS { MATCH (n) WHERE ", "true", " }", " RETURN n"},
      {"RETURN ", "[", "", "", ""},       // unclosed
      {"RETURN ", "", "1", ")", ""},      // closes only
      {"RETURN ", "{", "", "", ""},       // unclosed brace
      {"CREATE (n {a: ", "[", "1", "]", "})"},
      {"EXPLAIN RETURN ", "(", "1", ")", ""},
  };
  const size_t depths[] = {10, 100, 300, 600, 999, 1000, 10000, 100000};
  Feeder feeder;
  ASSERT_TRUE(feeder.ok());
  // Wordy shapes stop short of the deepest levels: they reach the nesting
  // limit as early, and the sanitizer build pays for every byte.
  constexpr size_t kBudget = 250000;
  for (const Shape& s : shapes) {
    for (const size_t depth : depths) {
      // CASE WHEN true THEN with END takes 24 bytes a level: 240,000 at depth 10,000 fits the
      // budget, and the next depth does not. A plain bracket pair takes 2 bytes and still runs at
      // 100,000.
      if (depth * (std::string_view(s.open).size() + std::string_view(s.close).size()) > kBudget) continue;
      const std::string text = std::string(s.prefix) + repeated(s.open, depth) + s.middle +
                               repeated(s.close, depth) + s.suffix;
      // Depth 1000 is the one that runs in a transaction; the other depths use the direct calls.
      feeder.feed(text, depth == 1000);
    }
  }
  feeder.finish();
}

TEST(RandomTextTest, ManyUnmatchedBracketsGiveABoundedMessage) {
  // One report per unmatched bracket, each repeating the whole line, once
  // made the message quadratic in the text (gigabytes for 100,000 brackets).
  zarn_db* db = open_memory();
  ASSERT_NE(db, nullptr);
  for (const char bracket : {'[', '(', '}'}) {
    const std::string text = "RETURN 1" + std::string(100000, bracket);
    char* err = nullptr;
    ASSERT_EQ(zarn_run(db, text.c_str(), &err), ZARN_EERR);
    ASSERT_NE(err, nullptr);
    const std::string message = err;
    zarn_string_free(err);
    // The text has 100,008 bytes, so the message must stay below about 6.4 million. The bound
    // grows in step with the text, which quadratic output would break by far.
    EXPECT_LT(message.size(), 64 * text.size()) << bracket;
    // The closing note shows that the list of reports was cut. A short message alone could also
    // mean that only one error was reported.
    EXPECT_NE(message.find("more errors not shown)"), std::string::npos) << bracket;
  }
  // A flood of errors must not harm the handle, so it still has to run a statement after all three
  // texts.
  EXPECT_EQ(handle_works(db), "");
  zarn_close(db);
}

TEST(RandomTextTest, LongFlatTexts) {
  // Long enough to defeat anything quadratic, short enough for the
  // sanitizer build; the lexer-only texts are longer.
  constexpr size_t kLong = 5000;
  // Each text stretches one construct sideways instead of nesting it. The one with 5,000
  // statements is run whole by zarn_run, while the stream part of exercise stops after kMaxTables
  // tables. 1 << 18 is 262,144 bytes for the single long tokens.
  const std::string texts[] = {
      "RETURN 1" + repeated(" + 1", kLong),
      "RETURN " + repeated("1, ", kLong) + "1",
      "RETURN [" + repeated("1, ", kLong) + "1]",
      "RETURN 1" + repeated(" AND true", kLong),
      "RETURN 1" + repeated(" < 2", kLong),
      "RETURN a" + repeated(".b", kLong),
      "RETURN a" + repeated("[0]", kLong),
      "RETURN '" + std::string(1 << 18, 'x') + "'",
      "RETURN " + std::string(1 << 18, 'x'),
      "RETURN `" + std::string(1 << 18, 'x') + "`",
      "RETURN 1 //" + std::string(1 << 18, 'x'),
      "RETURN 1 /*" + std::string(1 << 18, 'x'),
      "RETURN " + std::string(10 * kLong, '9'),
      repeated("RETURN 1;", kLong),
      repeated(";", 10 * kLong),
      "RETURN 1" + repeated(" UNION ALL RETURN 1", kLong),
      repeated("WITH 1 AS x ", kLong) + "RETURN x",
      repeated("UNWIND [1] AS x ", kLong) + "RETURN x",
      "MATCH (a)" + repeated("-->()", kLong) + " RETURN a",
      "CREATE ()" + repeated(", ()", kLong),
      "CREATE (n {" + repeated("a: 1, ", kLong) + "b: 2})",
      "MATCH (n:" + repeated("A:", kLong) + "B) RETURN n",
      "RETURN $" + std::string(1 << 18, 'p'),
      std::string(1 << 18, ' '),
      repeated("\xE2\x9F\xA8", 10 * kLong),
  };
  Feeder feeder;
  ASSERT_TRUE(feeder.ok());
  for (const std::string& text : texts) feeder.feed(text);
  // Only the long sum is repeated in a transaction, which keeps the running time down.
  feeder.feed(texts[0], true);
  feeder.finish();
}

}  // namespace
