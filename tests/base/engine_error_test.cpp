// The engine error family: one rendering per kind, codes kept, messages
// kept whole.

#include "base/engine_error.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn {
namespace {

TEST(EngineError, RenderedOwnsThePrefixes) {
  struct Case {
    EngineError error;
    std::string rendered;
  };
  const Case cases[] = {
      {invalid_query("bad"), "Invalid query: bad"},
      {io_error("disk"), "I/O error: disk"},
      {internal_error("oops"), "Internal error: oops"},
      {parse_error("line 1: report"), "line 1: report"},
      {message_error("no such savepoint 'a'"), "no such savepoint 'a'"},
      {sqlite_error(1, "no such table: t"), "no such table: t"},
      {argument_error(3, "null out_db"), "null out_db"},
      {index_error("index 'a' does not exist"), "Index error: index 'a' does not exist"},
      {incompatible_database("too new"), "Incompatible database: too new"},
      {migration_error("cannot migrate t"), "Migration error: cannot migrate t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.rendered(), c.rendered);
    EXPECT_EQ(std::string(c.error.what()), c.rendered);
  }
}

TEST(EngineError, CodesTravelWithTheirKinds) {
  EXPECT_EQ(sqlite_error(19, "constraint").code(), 19);
  EXPECT_EQ(argument_error(4, "not utf-8").code(), 4);
  const EngineError wrapped = internal_error_from_sqlite(sqlite_error(1, "disk I/O error"));
  EXPECT_EQ(wrapped.rendered(), "Internal error: database error: disk I/O error");
  EXPECT_TRUE(is_bare_refusal(message_error("m")));
  EXPECT_FALSE(is_bare_refusal(invalid_query("q")));
}

TEST(EngineError, MessageHoldingNulStaysWhole) {
  const std::string text("RETURN 1\0 + 'x", 15);
  const EngineError e = parse_error(text);
  EXPECT_EQ(e.rendered(), text);
  EXPECT_EQ(invalid_query(text).rendered().size(), std::string("Invalid query: ").size() + 15);
}

}  // namespace
}  // namespace zarn
