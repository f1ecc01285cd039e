#pragma once
// CASE with a misspelt keyword: the expression is walked keyword by keyword
// (CASE, WHEN, THEN, ELSE, END), a word close to the keyword expected there
// is taken for it and reported as "Did you mean", and the expressions between
// the keywords must parse as they stand.

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"

namespace zarn::ql::parser::diagnostic {

// The suggestions for a CASE expression spanning the stretch, in text order;
// none when the stretch is no such CASE (a keyword neither written nor near
// missed, an expression that does not parse, tokens after END) or when no
// keyword is misspelt.
Diagnosis diagnose_case_expression(SliceProbe& probe, ErrorSpan stretch);

}  // namespace zarn::ql::parser::diagnostic
