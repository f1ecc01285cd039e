/*
 * Splits a token range into elements and misplaced separator runs in one left-to-right pass,
 * recording spans only. Each turn of the main loop starts on a token that is not a separator,
 * because the run before it was skipped whole.
 */
#include "ql/parser/kernel/separated_list.h"

#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser {
namespace {

std::size_t separator_run_end(std::span<const Token> tokens, std::size_t from, std::size_t to, PunctKind separator) {
  while (from < to && tokens[from].is_punct(separator)) ++from;
  return from;
}

}  // namespace

SeparatedListLayout separated_list_layout(std::span<const Token> tokens, ErrorSpan range,
                                          const SeparatedListSpec& spec) {
  SeparatedListLayout layout;
  const std::size_t end = range.end;
  // A range of separators alone is settled here: leading covers all of it, the loop does not run
  // and elements stays empty.
  std::size_t i = separator_run_end(tokens, range.start, end, spec.separator);
  if (i > range.start) layout.leading = ErrorSpan{range.start, i};
  const auto is_separator = [&spec](std::span<const Token> all, std::size_t at) {
    return all[at].is_punct(spec.separator);
  };
  while (i < end) {
    std::size_t element_end = i;
    if (spec.groups_are_one_token) {
      element_end = next_stop_outside_groups(tokens, i, end, is_separator);
    } else {
      while (element_end < end && !is_separator(tokens, element_end)) ++element_end;
    }
    layout.elements.push_back(ErrorSpan{i, element_end});
    if (element_end == end) break;
    const std::size_t run_end = separator_run_end(tokens, element_end, end, spec.separator);
    if (run_end == end) {
      // For "a , ,", element_end is 1 and run_end is 3: trailing is [2, 3) when one final
      // separator is allowed, [1, 3) otherwise.
      const std::size_t first_reported = spec.trailing_allowed ? element_end + 1 : element_end;
      if (first_reported < run_end) layout.trailing = ErrorSpan{first_reported, run_end};
      break;
    }
    if (run_end > element_end + 1) layout.repeated.push_back(ErrorSpan{element_end + 1, run_end});
    i = run_end;
  }
  return layout;
}

}  // namespace zarn::ql::parser
