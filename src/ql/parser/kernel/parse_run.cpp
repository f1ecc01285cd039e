#include "ql/parser/kernel/parse_run.h"

namespace zarn::ql::parser {
namespace {

// The fault's error with its span moved to top-level positions: the token it
// arose at is found by address in the top-level sequence.
ParseError located_fault(const Cursor& in, const ParseRun::Fault& fault) {
  ParseError error = fault.error;
  if (auto* deep = std::get_if<NestingTooDeep>(&error.v)) {
    const Token* base = in.tokens().data();
    if (fault.at != nullptr && fault.at >= base && fault.at <= base + in.size()) {
      const auto p = static_cast<std::uint64_t>(fault.at - base);
      deep->span = p < in.size() ? ErrorSpan{p, p + 1} : ErrorSpan{p, p};
    }
  }
  return error;
}

}  // namespace

void detail::finish_run(const Cursor& in, bool& succeeded, std::vector<ParseError>& errors) {
  ParseErrorState& state = in.errors();
  for (LocatedParseError& e : state.secondary()) errors.push_back(std::move(e.error));
  state.secondary().clear();
  std::optional<LocatedParseError> alt = state.take_alt();
  if (const auto& fault = in.run().fault()) {
    succeeded = false;
    errors.push_back(located_fault(in, *fault));
    return;
  }
  if (succeeded) return;
  if (alt) {
    errors.push_back(std::move(alt->error));
  } else {
    // An ExpectedFound with nothing expected and no token, at the cursor.
    const std::uint64_t p = in.pos();
    std::get<ExpectedFound>(errors.emplace_back().v).span = ErrorSpan{p, p};
  }
}

}  // namespace zarn::ql::parser
