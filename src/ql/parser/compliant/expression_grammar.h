#pragma once
// Entry points that parse a whole token sequence as one expression or as one
// pattern (comma-separated pattern parts). The statement grammar calls the
// rules of expression_rules.h directly; these entries serve tools and tests
// that look at expressions and patterns on their own.

#include <span>
#include <vector>

#include "ql/ast/parse_tree.h"
#include "ql/lexer/token.h"
#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/parse_run.h"

namespace zarn::ql::parser {

// Succeeds only when the expression (pattern) covers every token.
ParseOutcome<ParseExpr> parse_expression(std::span<const Token> tokens, ParseLimits limits = {});
ParseOutcome<std::vector<ParsePatternPart>> parse_pattern(std::span<const Token> tokens, ParseLimits limits = {});

}  // namespace zarn::ql::parser
