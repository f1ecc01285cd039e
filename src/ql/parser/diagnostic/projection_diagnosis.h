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

}  // namespace zarn::ql::parser::diagnostic
