#pragma once
// zarn_held_row_value(table, column, rn): the column of row rn of one of the
// engine's temporary row tables. A value every row unwound from one source
// row carries (the list an UNWIND reads, read again after it) is kept once
// in such a table and read through this function by a generated column of
// the unwound rows, instead of being copied into each of them. Each place
// of a statement keeps the values it read until the statement ends, so the
// rows of one source row read the table once, and hands a kept blob to
// SQLite where it lies rather than a copy of it: a row reading a long list
// costs no more than one reading a number. Places reading the same row of
// the same table share one copy of its value.

struct sqlite3_context;
struct sqlite3_value;

namespace zarn::types::sql_functions {

void held_row_value_entry(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept;

}  // namespace zarn::types::sql_functions
