#pragma once
// The whole-parse driver: runs a top rule over a token sequence and requires
// that every token was consumed.

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "ql/parser/kernel/combinators.h"
#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/result.h"

namespace zarn::ql::parser {

// Output and errors of a run. Errors: the secondary errors in order, then, if
// the run failed, the slot's error (or, when the slot is empty, an
// expected/found error with nothing expected, no token and the empty span at
// the final cursor). A run with a sticky fault (nesting too deep, an internal
// fault) fails and ends with that fault's error instead, its span in
// positions of the top-level tokens. Any error means failure.
template <class T>
struct ParseOutcome {
  std::optional<T> output;  // present only when the rule succeeded and consumed everything
  std::vector<ParseError> errors;
  bool ok() const noexcept { return output.has_value() && errors.empty(); }
};

namespace detail {
template <class F>
using OutcomeValue = std::conditional_t<mode_of<F> == Mode::Emit, ValueOf<F>, std::monostate>;

// Fills errors from the run's state after the top rule returned `succeeded`.
void finish_run(const Cursor& in, bool& succeeded, std::vector<ParseError>& errors);
}  // namespace detail

template <Rule F>
ParseOutcome<detail::OutcomeValue<F>> run_parse(std::span<const Token> tokens, F&& rule, ParseLimits limits = {}) {
  ParseRun run(limits);
  ParseErrorState errors;
  Cursor in(tokens, errors, run);
  ParseOutcome<detail::OutcomeValue<F>> outcome;
  auto r = rule(in);
  bool succeeded = static_cast<bool>(r) && expect_end(in);
  detail::finish_run(in, succeeded, outcome.errors);
  if (succeeded) {
    if constexpr (mode_of<F> == Mode::Emit) {
      outcome.output = std::move(*r);
    } else {
      outcome.output = std::monostate{};
    }
  }
  return outcome;
}

}  // namespace zarn::ql::parser
