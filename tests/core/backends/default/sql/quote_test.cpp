// Quoting of names and texts that stand in SQL.

#include "core/backends/default/sql/quote.h"

#include <gtest/gtest.h>

namespace zarn::sql {
namespace {

struct QuoteCase {
  std::string_view input, ident, literal;
};
constexpr QuoteCase kCases[] = {
    {"name", R"("name")", "'name'"},
    {"", R"("")", "''"},
    {R"(a"b)", R"("a""b")", R"('a"b')"},
    {"it's", R"("it's")", "'it''s'"},
    {R"(x"); DROP TABLE node; --)", R"("x""); DROP TABLE node; --")", R"('x"); DROP TABLE node; --')"},
};

TEST(Quote, DoublesEmbeddedQuotes) {
  for (const auto& c : kCases) {
    EXPECT_EQ(quote_ident(c.input), c.ident) << c.input;
    EXPECT_EQ(sql_quote_string(c.input), c.literal) << c.input;
  }
  EXPECT_EQ(fmt::format("FROM {}", Ident{"t\"1"}), R"(FROM "t""1")");
}

}  // namespace
}  // namespace zarn::sql
