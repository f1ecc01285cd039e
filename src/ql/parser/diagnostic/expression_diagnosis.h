#pragma once
// Diagnosis of an expression the compliant grammar refused, told in the
// user's terms: an operator written as another language writes it ("=="), a
// misspelt infix keyword, NOT with nothing after it, COUNT or a quantifier
// misused, or a fault inside a list, map, CASE or node pattern. Each stretch
// is first given to the compliant rules whole; only what they refuse is
// diagnosed, by functions over token ranges that call the same rules.
//
// Nested lists, maps and patterns are entered one level at a time; past
// kMaxDiagnosisNesting levels a stretch is left undiagnosed, so deep input
// neither exhausts the stack nor costs more than linear time per level.

#include <cstddef>

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"

namespace zarn::ql::parser::diagnostic {

inline constexpr std::size_t kMaxDiagnosisNesting = 64;

// A stretch where one expression belongs (a projection item, a WHERE
// predicate, the list of UNWIND). Empty findings when it parses; the faults
// named above; none when none of them explains the stretch.
Diagnosis diagnose_expression(SliceProbe& probe, ErrorSpan stretch, std::size_t depth = 0);

// An element of a list literal or the value of a map entry: as above, then
// COUNT and quantifier misuse, and at last the whole stretch malformed as an
// Expression. None only for an empty stretch or nesting past the bound.
Diagnosis diagnose_expression_element(SliceProbe& probe, ErrorSpan stretch, std::size_t depth);

// A map literal "{...}" spanning the stretch: empty findings when it parses;
// else separators out of place and the faults of its entries (a missing key,
// colon or value, an unreadable key, a faulty value). None when nothing is
// found.
Diagnosis diagnose_map_literal(SliceProbe& probe, ErrorSpan stretch, std::size_t depth);

}  // namespace zarn::ql::parser::diagnostic
