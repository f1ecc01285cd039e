#pragma once
// Diagnosis of a projection body: what follows RETURN, or WITH up to its
// WHERE. Items and the ORDER BY / SKIP / LIMIT tail are diagnosed apart, so a
// fault in one does not hide a fault in the other.

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"

namespace zarn::ql::parser::diagnostic {

// The findings of body (empty when the compliant rule reads it whole), or
// none when the body is empty.
Diagnosis diagnose_projection_body(SliceProbe& probe, ErrorSpan body);

// The findings of a comma-separated list whose elements the element rule
// reads whole: separators before, between and after the elements. The whole
// list is malformed in the context when an element does not parse or no
// separator is out of place.
template <Rule F>
Findings diagnose_separated_elements(SliceProbe& probe, ErrorSpan list, F&& element, SyntaxContext context);

}  // namespace zarn::ql::parser::diagnostic

#include "ql/parser/diagnostic/separated_elements.inl"
