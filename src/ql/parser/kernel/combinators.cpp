/*
 * Tests for the end of input, and skips a bounded run of tokens by looping a check-mode matcher,
 * so no items are collected.
 */
#include "ql/parser/kernel/combinators.h"

#include "ql/parser/kernel/recovery.h"

namespace zarn::ql::parser {

bool expect_end(Cursor& in) {
  if (in.at_end()) return true;
  in.add_alt_expected_found(ExpectedPatternKind::EndOfInput);
  return false;
}

bool skip_tokens(Cursor& in, std::size_t at_least, std::size_t at_most) {
  return repeat(in, LoopSpec{.at_least = at_least, .at_most = at_most}, expect_any_token_check);
}

}  // namespace zarn::ql::parser
