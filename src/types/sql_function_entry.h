#pragma once
// The boundary between SQLite and the bodies of the zarn_cypher_* SQL
// functions. Bodies are plain C++: they read their arguments, return a cell
// and throw on failure. The entries below are what SQLite calls; they catch
// every exception and turn it into an SQL error, so nothing unwinds into
// SQLite. Every error carries the extended code SQLITE_CONSTRAINT_FUNCTION
// and its message verbatim.

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "base/engine_error.h"
#include "types/stored_cell.h"

struct sqlite3_context;
struct sqlite3_value;

namespace zarn::types {

// A failure of a function body, shown to the user under its Cypher error
// class: fail_type("sqrt() argument must be numeric") reads "TypeError:
// sqrt() argument must be numeric". A value of the wrong type is a type
// error, a value out of its domain an argument error, an overflow or a
// division by zero an arithmetic error.
[[noreturn]] inline void fail_type(std::string message) {
  throw EngineError(ErrorKind::TypeError, std::move(message));
}
[[noreturn]] inline void fail_argument(std::string message) {
  throw EngineError(ErrorKind::ArgumentError, std::move(message));
}
[[noreturn]] inline void fail_arithmetic(std::string message) {
  throw EngineError(ErrorKind::ArithmeticError, std::move(message));
}

using FunctionArgs = std::span<sqlite3_value* const>;
using ScalarBody = StoredCell (*)(sqlite3_context*, FunctionArgs);

// Hands a body's cell to SQLite as the function's result.
void set_function_result(sqlite3_context* ctx, const StoredCell& cell) noexcept;

// REQUIRES: called inside a catch handler. Reports the exception being
// handled as the function's error: an EngineError rendered, an invalid-query
// failure of the value layer (a temporal text that does not parse) as an
// argument error, since here it is a value's fault; bad_alloc as SQLite's
// out-of-memory; any other exception as "Internal error: {what}".
void report_current_exception(sqlite3_context* ctx) noexcept;

// The slot SQLite keeps for one aggregate group; null when the group has no
// slot yet and create is false (or when SQLite is out of memory).
void** aggregate_slot(sqlite3_context* ctx, bool create) noexcept;

// A body that only checks its arguments, throwing when they do not hold;
// the function then gives its first argument as SQLite holds it, so a long
// list passing a check is not copied.
using CheckBody = void (*)(sqlite3_context*, FunctionArgs);

// Gives `value` unchanged as the function's result.
void pass_function_argument(sqlite3_context* ctx, sqlite3_value* value) noexcept;

template <CheckBody Body>
void passing_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  try {
    Body(ctx, FunctionArgs(argv, static_cast<std::size_t>(argc)));
    pass_function_argument(ctx, argv[0]);
  } catch (...) {
    report_current_exception(ctx);
  }
}

template <ScalarBody Body>
void sqlite_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  try {
    set_function_result(ctx, Body(ctx, FunctionArgs(argv, static_cast<std::size_t>(argc))));
  } catch (...) {
    report_current_exception(ctx);
  }
}

// Aggregates: Agg::State is created on the first row of a group and owned by
// the group's slot; SQLite calls the final callback exactly once per group
// (also when a failing statement is torn down), which frees it.
//   static void Agg::step(State&, FunctionArgs);
//   static StoredCell Agg::final(State*);  // null state: the group had no rows
template <class Agg>
void aggregate_step_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  try {
    void** slot = aggregate_slot(ctx, true);
    if (slot == nullptr) throw std::bad_alloc();
    if (*slot == nullptr) *slot = new typename Agg::State();
    Agg::step(*static_cast<typename Agg::State*>(*slot),
              FunctionArgs(argv, static_cast<std::size_t>(argc)));
  } catch (...) {
    report_current_exception(ctx);
  }
}

template <class Agg>
void aggregate_final_entry(sqlite3_context* ctx) noexcept {
  std::unique_ptr<typename Agg::State> state;
  if (void** slot = aggregate_slot(ctx, false); slot != nullptr) {
    state.reset(static_cast<typename Agg::State*>(*slot));
    *slot = nullptr;
  }
  try {
    set_function_result(ctx, Agg::final(state.get()));
  } catch (...) {
    report_current_exception(ctx);
  }
}

}  // namespace zarn::types
