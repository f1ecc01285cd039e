#pragma once
// The findings of a separated list whose elements a compliant rule reads:
// separators out of place, or the list malformed as a whole.

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"
#include "ql/parser/kernel/separated_list.h"

namespace zarn::ql::parser::diagnostic {

// The findings of a comma-separated list whose elements the element rule
// reads whole: separators before, between and after the elements, in text
// order. The whole list is malformed in the context when an element does not
// parse or no separator is out of place.
template <Rule F>
Findings diagnose_separated_elements(SliceProbe& probe, ErrorSpan list, F&& element, SyntaxContext context) {
  const SeparatedListLayout layout = separated_list_layout(probe.tokens(), list, SeparatedListSpec{});
  const Findings malformed{Malformed{std::nullopt, list, context}};
  for (const ErrorSpan& e : layout.elements) {
    if (!probe.whole(e, element)) return malformed;
  }
  constexpr auto kComma = static_cast<ExpectedPatternId>(PunctKind::Comma);
  // Leading comes first, trailing last, repeats in between: text order.
  Findings found;
  if (layout.leading) found.push_back(SeparatorIssue{SeparatorPlace::Leading, kComma, *layout.leading, context});
  for (const ErrorSpan& r : layout.repeated) found.push_back(SeparatorIssue{SeparatorPlace::Repeating, kComma, r, context});
  if (layout.trailing) found.push_back(SeparatorIssue{SeparatorPlace::Trailing, kComma, *layout.trailing, context});
  if (found.empty()) return malformed;
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
