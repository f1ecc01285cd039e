#pragma once
// Internal expectations: an operand an earlier step guarantees, a lookup that
// cannot fail once ids are ensured, a value the codec must encode. A broken
// expectation ends the statement with an EngineError of kind Internal whose
// message names the expectation; it is caught at the statement boundary like
// every engine error, and never aborts the process.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "types/expected.h"

namespace zarn::sql {

// Throw internal_error(message), resp. internal_error("<message>: <error>").
[[noreturn]] void fail_expectation(std::string_view message);
[[noreturn]] void fail_expectation(std::string_view message, std::string_view error);

// The error's text: its message() member, the text itself, or message(e)
// found by argument-dependent lookup.
template <class E>
std::string expectation_error_text(const E& e) {
  if constexpr (requires { e.message(); }) {
    return std::string(e.message());
  } else if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return std::string(std::string_view(e));
  } else {
    return std::string(message(e));
  }
}

// The value when present; otherwise the statement fails with exactly message.
template <class T>
T option_expect(std::optional<T>&& value, std::string_view message) {
  if (!value) fail_expectation(message);
  return std::move(*value);
}
template <class T>
const T& option_expect(const std::optional<T>& value, std::string_view message) {
  if (!value) fail_expectation(message);
  return *value;
}

// The success value; otherwise the statement fails with "<message>: <error>".
template <class T, class E>
T result_expect(types::Expected<T, E>&& result, std::string_view message) {
  if (!result) fail_expectation(message, expectation_error_text(result.error()));
  return std::move(*result);
}
template <class T, class E>
const T& result_expect(const types::Expected<T, E>& result, std::string_view message) {
  if (!result) fail_expectation(message, expectation_error_text(result.error()));
  return *result;
}

// Expectations with a fixed message, shared by several emitters.
template <class Optional>
decltype(auto) expect_savepoint_name(Optional&& value) {
  return option_expect(std::forward<Optional>(value), "missing explain savepoint name");
}
template <class Optional>
decltype(auto) expect_just_checked(Optional&& value) {
  return option_expect(std::forward<Optional>(value), "just checked");
}
template <class Optional>
decltype(auto) expect_percentile_arg(Optional&& value) {
  return option_expect(std::forward<Optional>(value), "percentile aggregate missing percentile argument");
}
template <class Optional>
decltype(auto) expect_checked_above(Optional&& value) {
  return option_expect(std::forward<Optional>(value), "checked above");
}
template <class Result>
decltype(auto) expect_label_group_ids(Result&& result) {
  return result_expect(std::forward<Result>(result), "label group ids lookup failed");
}

}  // namespace zarn::sql
