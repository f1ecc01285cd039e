#pragma once
// The compliant parser of a whole request text: statements separated by ";"
// (one trailing ";" allowed; an empty list is valid), each a query (single
// queries joined by UNION [ALL], or a standalone CALL), a command, EXPLAIN,
// PRAGMA or the word ANALYZE.
// Strict: no error recovery; a failure leaves the errors of the furthest
// position it reached.

#include <span>
#include <variant>
#include <vector>

#include "ql/ast/parse_tree.h"
#include "ql/parser/compliant/command_tree.h"
#include "ql/lexer/token.h"
#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/parse_run.h"
#include "ql/parser/kernel/result.h"

namespace zarn::ql {

// The word ANALYZE written as a whole statement.
struct ParsedAnalyze {
  friend bool operator==(ParsedAnalyze, ParsedAnalyze) noexcept { return true; }
};

// What the compliant parser yields for one statement.
struct ParsedStatement {
  std::variant<ParseQuery, ParsedAnalyze, ParseCommand, ParsedExplain, ParsedPragma> node;
  friend bool operator==(const ParsedStatement&, const ParsedStatement&) = default;
};

namespace parser {

// Statements separated by ";", an optional trailing ";", then the end of
// input. Each statement attempt runs in context Statement.
template <Mode M> Result<M, std::vector<ParsedStatement>> statement_list_rule(Cursor& in);
// A command (context Command), a query (Query), EXPLAIN (Explain), PRAGMA
// (Pragma), else the word ANALYZE in any letter case.
template <Mode M> Result<M, ParsedStatement> statement_rule(Cursor& in);

// Runs statement_list_rule over the whole token sequence. Succeeds only when
// every token was consumed and no error was recorded.
ParseOutcome<std::vector<ParsedStatement>> parse_statement_list(std::span<const Token> tokens,
                                                                ParseLimits limits = {});

}  // namespace parser
}  // namespace zarn::ql
