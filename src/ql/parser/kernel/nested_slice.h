#pragma once
// Running a rule over a stretch of a token sequence as a complete input of
// its own: the stretch's end is the end of input for the rule, and the run
// (depth limit, memo table, errors) is fresh, so nothing learnt about one
// stretch leaks into another.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "ql/lexer/token.h"
#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/parse_error.h"
#include "ql/parser/kernel/result.h"

namespace zarn::ql::parser {

class SliceProbe {
 public:
  explicit SliceProbe(std::span<const Token> tokens, ParseLimits limits = {}) noexcept
      : tokens_(tokens), limits_(limits) {}

  std::span<const Token> tokens() const noexcept { return tokens_; }

  // Where the rule stops when run over tokens[range.start, range.end), as an
  // index of tokens; none when it fails.
  template <Rule F>
  std::optional<std::size_t> prefix(ErrorSpan range, F&& rule) {
    if (range.start > range.end || range.end > tokens_.size()) return std::nullopt;
    ParseRun run(limits_);
    ParseErrorState errors;
    Cursor in(tokens_.subspan(range.start, range.end - range.start), errors, run);
    const bool succeeded = static_cast<bool>(rule(in));
    if (run.aborted()) {
      faulted_ = true;
      return std::nullopt;
    }
    if (!succeeded || !errors.secondary().empty()) return std::nullopt;
    return range.start + in.pos();
  }

  // Whether the rule accepts the whole range.
  template <Rule F>
  bool whole(ErrorSpan range, F&& rule) {
    const std::optional<std::size_t> end = prefix(range, std::forward<F>(rule));
    return end && *end == range.end;
  }

  // A probe hit the nesting limit: its answers about deep stretches are not
  // to be trusted.
  bool faulted() const noexcept { return faulted_; }

 private:
  std::span<const Token> tokens_;
  ParseLimits limits_;
  bool faulted_ = false;
};

}  // namespace zarn::ql::parser
