#pragma once
// The separators out of place in a list whose elements a compliant rule
// reads.

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"
#include "ql/parser/kernel/separated_list.h"

namespace zarn::ql::parser::diagnostic {

// The findings of a comma-separated list whose elements the element rule
// reads whole: separators before, between and after the elements, in text
// order. None when an element does not parse or no separator is out of
// place: the list's fault is then not one of its separators.
template <Rule F>
Diagnosis diagnose_separated_elements(SliceProbe& probe, ErrorSpan list, F&& element, SyntaxContext context) {
  const SeparatedListLayout layout = separated_list_layout(probe.tokens(), list, SeparatedListSpec{});
  for (const ErrorSpan& e : layout.elements) {
    if (!probe.whole(e, element)) return std::nullopt;
  }
  constexpr auto kComma = static_cast<ExpectedPatternId>(PunctKind::Comma);
  Findings found;
  if (layout.leading) found.push_back(SeparatorIssue{SeparatorPlace::Leading, kComma, *layout.leading, context});
  for (const ErrorSpan& r : layout.repeated) {
    found.push_back(SeparatorIssue{SeparatorPlace::Repeating, kComma, r, context});
  }
  if (layout.trailing) found.push_back(SeparatorIssue{SeparatorPlace::Trailing, kComma, *layout.trailing, context});
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
