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

// SQL text ends at a NUL, so a text holding one is spliced around it.
TEST(Quote, SplicesNulBytes) {
  using namespace std::string_view_literals;
  EXPECT_EQ(sql_quote_string("a\0b'"sv), "('a' || char(0) || 'b''')");
  EXPECT_EQ(sql_quote_string("\0"sv), "('' || char(0) || '')");
}

struct RequoteCase {
  std::string_view input, unquoted, requoted;
};
constexpr RequoteCase kRequoteCases[] = {
    {"n", "n", R"("n")"},
    {R"("n")", "n", R"("n")"},
    {R"( ""n"" )", "n", R"("n")"},
    {R"("a""b")", R"(a"b)", R"("a""b")"},
    {R"(" x ")", " x ", R"(" x ")"},
    {R"(")", R"(")", R"("""")"},
    {"", "", R"("")"},
};

TEST(Quote, RequoteQuotesOnceHoweverOftenQuotedBefore) {
  for (const auto& c : kRequoteCases) {
    EXPECT_EQ(unquote_ident(c.input), c.unquoted) << c.input;
    EXPECT_EQ(requote_ident(c.input), c.requoted) << c.input;
  }
  // Four layers at most are removed.
  std::string five_layers = "n";
  for (int i = 0; i < 5; ++i) five_layers = quote_ident(five_layers);
  EXPECT_EQ(unquote_ident(five_layers), R"("n")");
}

}  // namespace
}  // namespace zarn::sql
