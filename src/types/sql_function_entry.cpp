/*
 * Turns what a function body produces, a cell or an exception, into the calls SQLite expects, and
 * gives aggregates their per-group storage. The entry templates in the header run the body and
 * pass its result, or the exception they catch, to these functions.
 */
#include "types/sql_function_entry.h"

#include <sqlite3.h>

#include <exception>
#include <new>
#include <string>

#include "base/engine_error.h"
#include "types/sqlite_cell.h"

namespace zarn::types {

void set_function_result(sqlite3_context* ctx, const StoredCell& cell) noexcept {
  result_stored_cell(ctx, stored_cell_as_ref(cell));
}

void pass_function_argument(sqlite3_context* ctx, sqlite3_value* value) noexcept {
  sqlite3_result_value(ctx, value);
}

namespace {
void report(sqlite3_context* ctx, const std::string& message) noexcept {
  // The message first: setting the code afterwards keeps it.
  sqlite3_result_error(ctx, message.data(), static_cast<int>(message.size()));
  sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT_FUNCTION);
}
}  // namespace

void report_current_exception(sqlite3_context* ctx) noexcept {
  try {
    try {
      // Rethrowing lets the typed handlers below tell the exceptions apart; with no exception
      // being handled it would end the program.
      throw;
    } catch (const EngineError& e) {
      if (e.kind() == ErrorKind::InvalidQuery) {
        report(ctx, EngineError(ErrorKind::ArgumentError, e.message()).rendered());
      } else {
        report(ctx, e.rendered());
      }
    } catch (const std::bad_alloc&) {
      sqlite3_result_error_nomem(ctx);
    } catch (const std::exception& e) {
      report(ctx, std::string("Internal error: ") + e.what());
    } catch (...) {
      report(ctx, "Internal error: unexpected exception");
    }
  } catch (...) {
    sqlite3_result_error_nomem(ctx);  // building the message ran out of memory
  }
}

void** aggregate_slot(sqlite3_context* ctx, bool create) noexcept {
  // SQLite zeroes the slot when it first allocates it, so a null pointer inside marks a group
  // without a state. A size of 0 only looks the slot up.
  return static_cast<void**>(sqlite3_aggregate_context(ctx, create ? sizeof(void*) : 0));
}

}  // namespace zarn::types
