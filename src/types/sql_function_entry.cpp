#include "types/sql_function_entry.h"

#include <sqlite3.h>

#include <new>

#include "core/engine_error.h"
#include "types/sqlite_cell.h"

namespace zarn::types {

void set_function_result(sqlite3_context* ctx, const StoredCell& cell) noexcept {
  result_stored_cell(ctx, stored_cell_as_ref(cell));
}

namespace {
void report(sqlite3_context* ctx, const char* message) noexcept {
  // The message first: setting the code afterwards keeps it.
  sqlite3_result_error(ctx, message, -1);
  sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT_FUNCTION);
}
}  // namespace

void report_current_exception(sqlite3_context* ctx) noexcept {
  try {
    throw;
  } catch (const FunctionError& e) {
    report(ctx, e.what());
  } catch (const EngineError& e) {
    // Invalid-query failures (temporal operations among them) are reasons
    // shown as they are; anything else is a fault and keeps its prefix.
    report(ctx, e.kind() == ErrorKind::InvalidQuery ? e.message().c_str() : e.what());
  } catch (const MessageError& e) {
    report(ctx, e.what());
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (...) {
    report(ctx, "Internal error: unexpected exception");
  }
}

void** aggregate_slot(sqlite3_context* ctx, bool create) noexcept {
  return static_cast<void**>(sqlite3_aggregate_context(ctx, create ? sizeof(void*) : 0));
}

}  // namespace zarn::types
