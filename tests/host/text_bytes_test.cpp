// String functions read a text by its length, not up to its first NUL, and
// keep characters outside the Basic Multilingual Plane whole: a literal, a
// parameter, a value carried by WITH or UNWIND, a stored property, on both
// read routes and in a block that writes.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace text_bytes_test {

using namespace std::string_literals;
using Cells = std::vector<std::string>;

// The text under test, `s`, in each form a query reaches it; `{}` stands for
// the expressions. The node (:T {s}) holds the text.
constexpr const char* kStoredReads[] = {
    "MATCH (t:T) WITH t.s AS s RETURN {}",
    "MATCH (t:T) UNWIND [t.s] AS s RETURN {}",
};
// These forms need $s bound, so they run through cells_with_text and not through the helper that
// repeats a plain statement on both read routes.
constexpr const char* kParameterReads[] = {"WITH $s AS s RETURN {}", "UNWIND [$s] AS s RETURN {}"};
// CREATE (:Log) is there to make the block a writing one; the expressions do not read that node.
constexpr const char* kStoredWrite = "MATCH (t:T) WITH t.s AS s CREATE (:Log) RETURN {}";

// The expected cells are those of a single row, so each form must yield the text once.
struct TextCase {
  std::string text;
  const char* expressions;  // over s
  Cells expected;
};

// Replaces the first `{}` of the form. The form must contain one: otherwise find gives npos and
// replace throws std::out_of_range.
std::string with_expressions(const char* form, const char* expressions) {
  std::string out(form);
  return out.replace(out.find("{}"), 2, expressions);
}

// The cells of `cypher` with $s bound to `text`.
Cells cells_with_text(zarn_db* db, const std::string& cypher, const std::string& text) {
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  // The size is passed along with the bytes, so what follows a NUL is bound too; "x\0y" goes in as
  // 3 bytes.
  EXPECT_EQ(zarn_query_params_set_text(params, "s", 1, text.data(), text.size(), &err), ZARN_OK)
      << zarn_test::take(err);
  const zarn_exec_options options{0, 0, params};
  zarn_table* table = nullptr;
  Cells out;
  if (zarn_exec_one_with_options(db, cypher.c_str(), &options, &table, &err) != ZARN_OK) {
    out = {"error: " + zarn_test::take(err)};
  } else {
    // The cells are copied into strings before the table is closed. The parameters are freed last,
    // after both branches, since the options point to them while the statement runs.
    out = zarn_test::table_cells(table);
    zarn_table_close(table);
  }
  zarn_query_params_free(params);
  return out;
}

const TextCase kCases[] = {
    {"x\0y"s, "reverse(s), size(s)", {"text:y\0x"s, "int:3"}},
    {"x\0y,z"s, "split(s, ',')", {"json:[\"x\\u0000y\",\"z\"]"}},
    {"x\0y\0"s, "split(s, '\\u0000')", {"json:[\"x\",\"y\",\"\"]"}},
    {"a\xF0\x9F\x98\x80" "b\0"s, "reverse(s), split(s, '\xF0\x9F\x98\x80')",
     {"text:\0b\xF0\x9F\x98\x80" "a"s, "json:[\"a\",\"b\\u0000\"]"}},
    {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81"s, "reverse(s), size(s)", {"text:\xF0\x9F\x98\x81\xF0\x9F\x98\x80", "int:2"}},
    {"ab\0cd"s, "s STARTS WITH 'ab\\u0000c', s ENDS WITH '\\u0000cd', s CONTAINS 'b\\u0000c'",
     {"bool:true", "bool:true", "bool:true"}},
    {"ab\0cd"s, "substring(s, 1, 3), left(s, 3), right(s, 3), toUpper(s), replace(s, 'd', '!')",
     {"text:b\0c"s, "text:ab\0"s, "text:\0cd"s, "text:AB\0CD"s, "text:ab\0c!"s}},
};

TEST(TextBytes, StringFunctionsReadTheWholeText) {
  for (const TextCase& c : kCases) {
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
    // The text is stored through the parameter, so no escape in a query plays a part. RETURN 1
    // gives the helper the result table it expects.
    ASSERT_EQ(cells_with_text(db, "CREATE (:T {s: $s}) RETURN 1", c.text), Cells{"int:1"});
    for (const char* form : kStoredReads) {
      const std::string statement = with_expressions(form, c.expressions);
      EXPECT_EQ(zarn_test::cells_on_both_read_routes(db, statement.c_str()), c.expected) << statement;
    }
    for (const char* form : kParameterReads) {
      const std::string statement = with_expressions(form, c.expressions);
      EXPECT_EQ(cells_with_text(db, statement, c.text), c.expected) << statement;
    }
    zarn_close(db);
  }
}

TEST(TextBytes, StringFunctionsReadTheWholeTextInABlockThatWrites) {
  for (const char* small_writes : {"on", "off"}) {
    for (const TextCase& c : kCases) {
      // A new database for each case keeps MATCH (t:T) at one node, and so at one row of expected
      // cells.
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, small_writes, "RETURN 1");
      ASSERT_EQ(cells_with_text(db.db(), "CREATE (:T {s: $s}) RETURN 1", c.text), Cells{"int:1"});
      const std::string statement = with_expressions(kStoredWrite, c.expressions);
      EXPECT_EQ(db.cells(statement), c.expected) << statement << " (small writes " << small_writes << ")";
    }
  }
}

TEST(TextBytes, LiteralsReachFunctionsWhole) {
  const std::pair<const char*, Cells> cases[] = {
      {"RETURN reverse('x\\u0000y'), split('x\\u0000y,z', ',')", {"text:y\0x"s, "json:[\"x\\u0000y\",\"z\"]"}},
      {"MATCH (t:T) RETURN reverse('x\\u0000y'), split('x\\u0000y,z', ',')",
       {"text:y\0x"s, "json:[\"x\\u0000y\",\"z\"]"}},
      {"RETURN reverse('a\xF0\x9F\x98\x80\\u0000'), split('\\u0000\xF0\x9F\x98\x80\\u0000', '\\u0000')",
       {"text:\0\xF0\x9F\x98\x80" "a"s, "json:[\"\",\"\xF0\x9F\x98\x80\",\"\"]"}},
  };
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  // The :T node gives the case with MATCH exactly one row, so a literal is tried both with and
  // without a node read around it.
  ASSERT_EQ(zarn_test::run_text(db, "CREATE (:T)"), "ok");
  for (const auto& [statement, expected] : cases) {
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db, statement), expected) << statement;
  }
  zarn_close(db);
}

}  // namespace text_bytes_test
