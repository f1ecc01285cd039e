#pragma once
// Constructs recognised by their leading words alone and reported as
// malformed: index and constraint commands, PRAGMA, ANALYZE and EXPLAIN at
// the head of a statement; COUNT and the list quantifiers at the head of an
// expression.

#include <optional>
#include <span>

#include "ql/lexer/token.h"
#include "ql/parser/diagnostic/diagnostic_error.h"

namespace zarn::ql::parser::diagnostic {

// The malformed command that the statement's leading words announce when
// nothing follows them: CREATE [OR REPLACE] INDEX | CONSTRAINT, DROP INDEX |
// CONSTRAINT, and the words PRAGMA, ANALYZE and EXPLAIN. None otherwise:
// where a command's body went wrong, the compliant parser's error names the
// token it expected, which says more than "malformed".
std::optional<DiagnosticError> malformed_command(std::span<const Token> tokens, ErrorSpan statement);

// COUNT at the start of the stretch where "*" was meant: with tokens after
// COUNT, "*" expected at the token after the one that follows COUNT (the
// place of "*" in count(*)), moved back onto the stretch's last token when
// the stretch ends before it; with nothing after COUNT, "*" missing after it.
DiagnosticError count_star_finding(ErrorSpan stretch);

bool is_quantifier_keyword(const Token& token) noexcept;

// A quantifier (ALL, ANY, NONE, SINGLE) at the start of the stretch whose
// filter does not parse: malformed over the tokens after the keyword.
DiagnosticError quantified_filter_finding(ErrorSpan stretch);

}  // namespace zarn::ql::parser::diagnostic
