// The engine error family: one rendering per kind, codes kept, messages
// kept whole.

#include "base/engine_error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace zarn {
namespace {

// Each case pairs an error with its full text. The prefix is expected to come from the rendering,
// so the factories are given bare messages; parse_error adds no prefix, and message_error and
// argument_error share one.
TEST(EngineError, RenderedOwnsThePrefixes) {
  struct Case {
    EngineError error;
    std::string rendered;
  };
  // Extended SQLite codes are sorted as well as primary ones: SQLITE_IOERR_WRITE reads as an I/O
  // error. The two constraint codes part ways, though: the function one passes its message through
  // unchanged, while the trigger one becomes an invalid query.
  const Case cases[] = {
      {invalid_query("bad"), "Invalid query: bad"},
      {io_error("disk"), "I/O error: disk"},
      {internal_error("oops"), "Internal error: oops"},
      {parse_error("Error: report"), "Error: report"},
      {message_error("no such savepoint 'a'"), "Usage error: no such savepoint 'a'"},
      {argument_error(3, "null out_db"), "Usage error: null out_db"},
      {index_error("index 'a' does not exist"), "Index error: index 'a' does not exist"},
      {incompatible_database("too new"), "Incompatible database: too new"},
      {EngineError(ErrorKind::TypeError, "sqrt() argument must be numeric"),
       "TypeError: sqrt() argument must be numeric"},
      {EngineError(ErrorKind::ArgumentError, "bad unit"), "ArgumentError: bad unit"},
      {EngineError(ErrorKind::ArithmeticError, "Integer division by zero"),
       "ArithmeticError: Integer division by zero"},
      // SQLite failures take the prefix of what the host can do about them.
      {sqlite_error(SQLITE_BUSY, "database is locked"), "Busy: database is locked"},
      {sqlite_error(SQLITE_LOCKED_SHAREDCACHE, "database table is locked"), "Busy: database table is locked"},
      {sqlite_error(SQLITE_IOERR_WRITE, "disk I/O error"), "I/O error: disk I/O error"},
      {sqlite_error(SQLITE_FULL, "database or disk is full"), "I/O error: database or disk is full"},
      {sqlite_error(SQLITE_READONLY, "attempt to write a readonly database"),
       "I/O error: attempt to write a readonly database"},
      {sqlite_error(SQLITE_NOTADB, "file is not a database"), "Incompatible database: file is not a database"},
      {sqlite_error(SQLITE_CONSTRAINT_FUNCTION, "TypeError: bad"), "TypeError: bad"},
      {sqlite_error(SQLITE_CONSTRAINT_TRIGGER, "label is reserved"), "Invalid query: label is reserved"},
      {sqlite_error(SQLITE_ERROR, "no such table: t"), "Internal error: no such table: t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.rendered(), c.rendered);
    // what() has to give the same text as rendered(), prefix included.
    EXPECT_EQ(std::string(c.error.what()), c.rendered);
  }
}

TEST(EngineError, CodesTravelWithTheirKinds) {
  // 19 is the value of SQLITE_CONSTRAINT; the number comes back as it was given.
  EXPECT_EQ(sqlite_error(19, "constraint").code(), 19);
  EXPECT_EQ(argument_error(4, "not utf-8").code(), 4);
  // SQLITE_ERROR does not count as a failure of the environment, so wrapping puts "database error:
  // " between the internal prefix and the message.
  const EngineError wrapped = internal_error_from_sqlite(sqlite_error(SQLITE_ERROR, "no such column: x"));
  EXPECT_EQ(wrapped.rendered(), "Internal error: database error: no such column: x");
  // A failure of the environment keeps its code, so the host can retry.
  const EngineError busy = internal_error_from_sqlite(sqlite_error(SQLITE_BUSY, "database is locked"));
  EXPECT_EQ(busy.rendered(), "Busy: database is locked");
  EXPECT_EQ(busy.code(), SQLITE_BUSY);
  EXPECT_TRUE(is_bare_refusal(message_error("m")));
  EXPECT_FALSE(is_bare_refusal(invalid_query("q")));
}

TEST(EngineError, MessageHoldingNulStaysWhole) {
  // The explicit length matters: built from the literal alone, the string would end at the
  // embedded NUL after 8 characters and the test would prove nothing.
  const std::string text("RETURN 1\0 + 'x", 15);
  const EngineError e = parse_error(text);
  EXPECT_EQ(e.rendered(), text);
  // The prefix is 15 characters long, so 30 are expected; a rendering that went through a C string
  // would come out shorter.
  EXPECT_EQ(invalid_query(text).rendered().size(), std::string("Invalid query: ").size() + 15);
}

}  // namespace
}  // namespace zarn
