#pragma once
// Operators written the way another language writes them ("==", "!=",
// "&&"): a run of punctuation between two operands, told apart from a real
// operator by its text.

#include <span>
#include <string>

#include "ql/lexer/token.h"
#include "ql/parser/diagnostic/diagnostic_error.h"

namespace zarn::ql::parser::diagnostic {

// Whether the token may stand in an operator run: any punctuation but ";"
// and the group delimiters.
bool is_operator_run_token(const Token& token) noexcept;

// The run's text: the marks in order, with one blank before every mark but
// the first that was written with whitespace before it.
std::string join_punct_run(std::span<const Token> tokens, ErrorSpan run);

// "Did you mean =?" (in InfixOperation) for a known near miss, else the run
// is malformed in RegularQuery.
DiagnosticError near_miss_operator_finding(std::span<const Token> tokens, ErrorSpan run);

}  // namespace zarn::ql::parser::diagnostic
