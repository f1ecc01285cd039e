#pragma once
// The diagnostic parser: run after the compliant parser refused a token
// list, it reads the statements again with permissive rules and says what is
// wrong with each, in the user's terms (a missing RETURN, a clause out of
// place, a misspelt keyword, a stray separator). Statements the compliant
// grammar accepts contribute nothing.
//
// Deep input is bounded by the compliant rules' depth guard; the diagnostic
// rules descend into nested lists, maps and patterns only as far as
// kMaxDiagnosisNesting (expression_diagnosis.h).

#include <span>

#include "ql/lexer/token.h"
#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/cursor.h"

namespace zarn::ql::parser::diagnostic {

// The findings over the whole token list, in text order; none when some
// statement cannot be read by the diagnostic rules (its compliant errors
// then stand).
Diagnosis diagnose_statements(std::span<const Token> tokens, ParseLimits limits = {});

}  // namespace zarn::ql::parser::diagnostic
