#pragma once
// Values a binds table holds once per source row rather than in each of its
// rows: a list every row unwound from one source row reads is kept in a
// table of its own, and each held column of the rows is generated from it
// by the row's kHeldRowColumn (stage3/held_seed_values.h). A WITH that
// passes such a column on unchanged hands the next block the same held
// table and row numbers, not a copy of the list per row.

#include <map>
#include <string>
#include <string_view>

namespace zarn::staged {

// The binds column holding the number of the row of the holding table a
// row's held columns read.
inline constexpr std::string_view kHeldRowColumn = "__held_rn";

struct HeldSeedValues {
  std::string table;  // "__rn" and each held column
  std::map<std::string, std::string> columns;  // binds column -> column of `table` it reads
  // `table` is the seed's own holding table: the rows read it by the seed
  // row's kHeldRowColumn, and no table is made.
  bool seeds_table = false;

  bool empty() const noexcept { return columns.empty(); }
};

}  // namespace zarn::staged
