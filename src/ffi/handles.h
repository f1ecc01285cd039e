#pragma once
// The structs behind the opaque C handles: each wraps the core object.
//
// The database is shared: the host's handle holds one reference, and every
// handle derived from it (stream, table, transaction) holds another, declared
// before its core object so that it goes last. zarn_close() drops the host's
// reference; the connection closes when the last derived handle is released,
// so a handle released late still finds its database.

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
  std::shared_ptr<zarn::Database> rep;
};

struct zarn_stream {
  std::shared_ptr<zarn::Database> db;
  std::unique_ptr<zarn::StatementStream> rep;
};

struct zarn_tx_stream {
  std::shared_ptr<zarn::Database> db;
  std::unique_ptr<zarn::StatementStream> rep;
};

struct zarn_table {
  std::shared_ptr<zarn::Database> db;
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
  std::shared_ptr<zarn::Database> db;
  std::shared_ptr<zarn::Transaction> rep;
};

struct zarn_sp {
  std::unique_ptr<zarn::Savepoint> rep;
};
