// Constant UNWIND lists as SQL: JSON text of literals and the errors of
// values that have none.
#include "core/backends/default/staged/stage3/unwind_literals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/engine_error.h"

namespace zarn::staged::unwind_literals_test {

using engine::ir::ResolvedIRExpr;

TEST(UnwindLiterals, JsonEscapeWritesControlCharactersAsEscapes) {
  // The explicit length 3 keeps the trailing NUL in the input; without it the string would end
  // before that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001F\\u0000\""},
      {"it's é", "\"it's é\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(json_escape_text(text), json);
}

TEST(UnwindLiterals, JsonTextOfNestedLiterals) {
  // Entries are expected in insertion order, the quote in the key escaped, and 2.0 keeping its
  // fraction so that it stays a float.
  ResolvedIRExpr::Map map;
  map.entries.emplace_back("k\"", ResolvedIRExpr(ResolvedIRExpr::Const{std::vector<std::int64_t>{1, 2}}));
  map.entries.emplace_back("f", ResolvedIRExpr(ResolvedIRExpr::Const{2.0}));
  map.entries.emplace_back("n", ResolvedIRExpr(ResolvedIRExpr::Const{ql::NullV{}}));
  ResolvedIRExpr::List list;
  list.items.emplace_back(ResolvedIRExpr(std::move(map)));
  list.items.emplace_back(ResolvedIRExpr(ResolvedIRExpr::Const{false}));
  EXPECT_EQ(literal_json_text(ResolvedIRExpr(std::move(list))), "[{\"k\\\"\":[1,2],\"f\":2.0,\"n\":null},false]");
}

TEST(UnwindLiterals, NonFiniteFloatsAndRowValuesHaveNoLiteral) {
  ResolvedIRExpr::List nan_list;
  nan_list.items.emplace_back(ResolvedIRExpr(ResolvedIRExpr::Const{std::vector<double>{1.0, std::nan("")}}));
  // FAIL() returns from the test, so the row-value check below runs only once the NaN inside the
  // list has thrown.
  try {
    literal_json_text(ResolvedIRExpr(std::move(nan_list)));
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), "unsupported Stage3 shape: non-finite float literal");
  }
  // A field read from a row is no error: the result is simply empty.
  ResolvedIRExpr::List row_list;
  row_list.items.emplace_back(ResolvedIRExpr(ResolvedIRExpr::RowField{"r", "a"}));
  EXPECT_FALSE(static_unwind_source_sql(ResolvedIRExpr(std::move(row_list))).has_value());
}

}  // namespace zarn::staged::unwind_literals_test
