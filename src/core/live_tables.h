#pragma once
// The result tables handed out on a connection that still read their rows
// from SQLite when a pass runs. What runs next may drop or change what they
// read (another statement's temporary tables, the end of a stream or a
// transaction, a new bind), so before it runs the tables that are still
// open keep copies of their rows: a table stays valid after its stream moves
// on or closes, and one stream never drops another's tables.

#include <memory>
#include <vector>

#include "core/result_table.h"

namespace zarn {

class LiveTables {
 public:
  void watch(const ResultTable& table) { tables_.push_back(table.watch()); }

  // Every watched table still open reads its rows now and keeps them; a
  // failing read stays with its table and is reported when the table is
  // read. Nothing is watched afterwards.
  void settle() noexcept;
  // The same for the tables the host has not yet read to their end, which
  // must still read what the transaction about to end read; the others
  // stay watched.
  void settle_unread() noexcept;

 private:
  std::vector<std::weak_ptr<ResultTable* const>> tables_;
};

}  // namespace zarn
