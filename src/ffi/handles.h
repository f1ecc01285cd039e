#pragma once
// The structs behind the opaque C handles: each wraps the core object.

#include <memory>
#include <string>
#include <vector>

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
