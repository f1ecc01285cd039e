#pragma once
// Lists whose elements are diagnosed one at a time: the separators out of
// place (before, between and after the elements) and each element's own
// findings, in text order.

#include <algorithm>
#include <utility>
#include <vector>

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"
#include "ql/parser/kernel/separated_list.h"

namespace zarn::ql::parser::diagnostic {

// The findings of the list laid out by spec over `list`, each element
// diagnosed by element(ErrorSpan) -> Diagnosis. None when an element cannot
// be read or nothing is found: the list's fault is then not told here.
template <class Diagnose>
Diagnosis diagnose_list_elements(std::span<const Token> tokens, ErrorSpan list, const SeparatedListSpec& spec,
                                 SyntaxContext context, Diagnose&& element) {
  const SeparatedListLayout layout = separated_list_layout(tokens, list, spec);
  const auto separator = static_cast<ExpectedPatternId>(spec.separator);
  // Each finding with the position that orders it in the text.
  std::vector<std::pair<std::size_t, DiagnosticError>> placed;
  for (const ErrorSpan& e : layout.elements) {
    Diagnosis found = element(e);
    if (!found) return std::nullopt;
    for (DiagnosticError& f : *found) placed.emplace_back(e.start, std::move(f));
  }
  if (layout.leading) {
    placed.emplace_back(layout.leading->start, SeparatorIssue{SeparatorPlace::Leading, separator, *layout.leading, context});
  }
  for (const ErrorSpan& r : layout.repeated) {
    placed.emplace_back(r.start, SeparatorIssue{SeparatorPlace::Repeating, separator, r, context});
  }
  if (layout.trailing) {
    placed.emplace_back(layout.trailing->start,
                        SeparatorIssue{SeparatorPlace::Trailing, separator, *layout.trailing, context});
  }
  if (placed.empty()) return std::nullopt;
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Findings out;
  out.reserve(placed.size());
  for (auto& [position, finding] : placed) out.push_back(std::move(finding));
  return out;
}

// The separators out of place in a comma-separated list whose elements the
// compliant element rule reads whole. None when an element does not parse or
// no separator is out of place.
template <Rule F>
Diagnosis diagnose_separated_elements(SliceProbe& probe, ErrorSpan list, F&& element, SyntaxContext context) {
  return diagnose_list_elements(probe.tokens(), list, SeparatedListSpec{}, context, [&](ErrorSpan e) -> Diagnosis {
    if (probe.whole(e, element)) return Findings{};
    return std::nullopt;
  });
}

}  // namespace zarn::ql::parser::diagnostic
