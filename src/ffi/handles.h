#pragma once
// The structs behind the opaque C handles: each wraps the core object.

#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/database.h"
#include "core/result_table.h"
#include "core/statement_stream.h"
#include "core/transaction.h"
#include "zarn.h"

struct zarn_db {
  zarn::Database rep;
};

struct zarn_stream {
  std::unique_ptr<zarn::StatementStream> rep;
};

struct zarn_tx_stream {
  std::unique_ptr<zarn::StatementStream> rep;
};

struct zarn_table {
  std::unique_ptr<zarn::ResultTable> rep;
};

namespace zarn::ffi {

// A new pass over a table would reset the statement under its open cursor.
inline void require_no_pass(const zarn_table* table) {
  if (table->rep->pass_in_progress()) throw argument_error(ZARN_ESTATE, "a rows cursor is still open on this table");
}

}  // namespace zarn::ffi

// A pass over a table plus the memory its cells point into: the bytes of
// every text handed out by the latest call live in `arena`.
struct zarn_rows {
  zarn::RowsCursor cursor;
  std::size_t width;
  std::vector<uint8_t> arena;
  std::vector<zarn_cell> cells;  // staged here, copied out once complete
};

// Live until committed, rolled back or closed (see the registry in
// ffi/transactions.cpp).
struct zarn_tx {
  std::shared_ptr<zarn::Transaction> rep;
};

struct zarn_sp {
  std::unique_ptr<zarn::Savepoint> rep;
};
