#pragma once
// The INSERT that fills a binds table with its base rows: the frame every
// graph and row arm shares, and its pieces. An arm supplies its fixed
// comment and the CTEs whose last one, "__base", selects one item per binds
// column (plus "__seed_rn" when it carries seed rows); the frame numbers the
// rows by ROW_NUMBER() over a deterministic order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"

namespace zarn::staged {

// (name, body) pairs, names requoted.
using CteList = std::vector<std::pair<std::string, std::string>>;

// "WITH\n{name} AS (\n{body}\n),\n...\n" or empty for no CTE.
std::string with_clause_sql(const CteList& ctes);

// The ORDER BY list of the __rn numbering: "__seed_rn" first when the rows
// carry seed rows, then the order columns ("1" as the literal 1, others
// requoted), each once; "1" when nothing is left.
std::string rn_order_sql(bool carries_seed, const std::vector<std::string>& order_columns);

struct BaseInsert {
  std::string_view comment;  // the arm's fixed comment, without "-- "
  std::string_view target;
  const BindsSchema& schema;
  CteList ctes;  // the last one is "__base"
  bool carries_seed = false;
  std::vector<std::string> order_columns;
  std::optional<std::uint64_t> row_limit;
};

// "\n-- {comment}\nINSERT INTO {target}({columns})\n{with}SELECT\n
//  ROW_NUMBER() OVER (ORDER BY {order}) AS "__rn"{values}\nFROM "__base"
// b0\n{limit};"
std::string base_insert_sql(const BaseInsert& insert);

// ",\n  " followed by the items joined by ",\n  ", or empty for no item.
std::string select_items_tail(const std::vector<std::string>& items);

}  // namespace zarn::staged
