// The whole road from text to analysed statements or one message.

#include <gtest/gtest.h>

#include <string>

#include "ql/analyzer/analyzed_parse.h"

namespace zarn::ql {
namespace {

// Folds both outcomes into one string so a single comparison covers either: "ok " with the
// statement count, or the error text unchanged.
std::string message(std::string_view text) {
  auto result = parse_and_analyze(text);
  return result ? "ok " + std::to_string(result->size()) : result.error();
}

TEST(AnalyzedParse, StatementsOrOneMessage) {
  EXPECT_EQ(message(""), "ok 0");
  EXPECT_EQ(message("RETURN 1; MATCH (n) RETURN n;"), "ok 2");
  EXPECT_EQ(message("RETURN 2 ^ 63"), "ok 1");
  // The second statement is still analysed after the first fails, and both reports are joined in
  // text order. Columns count from 1 over the whole text, so `2 % 0` is at 22 although it opens
  // near the start of its own statement.
  EXPECT_EQ(message("RETURN 1 / 0; RETURN 2 % 0"),
            "Error: Integer division by zero\n"
            "   ╭─[1:8]\n"
            "   │\n"
            " 1 │ RETURN 1 / 0; RETURN 2 % 0\n"
            "   │        ──┬──\n"
            "   │          ╰── Integer division by zero\n"
            "───╯\n"
            "Error: Integer modulo by zero\n"
            "   ╭─[1:22]\n"
            "   │\n"
            " 1 │ RETURN 1 / 0; RETURN 2 % 0\n"
            "   │                      ──┬──\n"
            "   │                        ╰── Integer modulo by zero\n"
            "───╯\n");
  EXPECT_EQ(message("MATCH (a)-[*5..2]->(b) RETURN a"),
            "Error: Invalid range: the end of the range is less than the start of the range\n"
            "   ╭─[1:31]\n"
            "───╯\n");
  EXPECT_TRUE(message("RETURN 'abc").starts_with("Error: Missing end delimiter\n"));
  EXPECT_TRUE(message("RETURN 1;;").starts_with("Error: trailing ; in StatementSeparation\n"));
  // The byte 0xFF never occurs in UTF-8; this failure has its own wording, without the "Error: "
  // prefix.
  EXPECT_EQ(message("RETURN \xff"), "parser is unsound: [LexingFailure]");
}

TEST(AnalyzedParse, LexicalDiagnosticsAreReported) {
  // A message with no newline comes back whole, because substr accepts npos as a length.
  const auto first_line = [](std::string_view text) {
    const std::string m = message(text);
    return m.substr(0, m.find('\n'));
  };
  EXPECT_EQ(first_line("RETURN (1"), "Error: Missing group end delimiter");
  EXPECT_EQ(first_line("RETURN 1)"), "Error: Superfluous group end delimiter");
  EXPECT_EQ(first_line("RETURN '\\q'"), "Error: Invalid escape sequence");
  EXPECT_EQ(first_line("RETURN 99999999999999999999"), "Error: Integer is larger than i64::MAX");
  // C2 A4 is a well-formed UTF-8 character, so it gets an ordinary diagnostic, unlike the lone
  // 0xFF byte above.
  EXPECT_EQ(first_line("RETURN 1 \xC2\xA4"), "Error: Unsupported character(s)");
}

}  // namespace
}  // namespace zarn::ql
