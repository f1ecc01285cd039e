#include "core/backends/default/staged/unread_path_rows.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/backends/default/staged/path_tables.h"

namespace zarn::staged {

namespace unread_path_rows_detail {

// The SQL a step runs; nothing for a step that runs none.
const std::string* step_sql(const engine::Op& step) {
  if (const auto* exec = std::get_if<engine::op::Exec>(&step)) return &exec->sql;
  if (const auto* clear = std::get_if<engine::op::WholeGraphClear>(&step)) return &clear->sql;
  if (const auto* rewrite = std::get_if<engine::op::StandaloneGraphRewrite>(&step)) return &rewrite->sql;
  if (const auto* insert = std::get_if<engine::op::InsertSelect>(&step)) return &insert->select_sql;
  if (const auto* yield = std::get_if<engine::op::YieldSelect>(&step)) return &yield->select_sql;
  return nullptr;
}

bool runs_hidden_sql(const engine::Op& step) {
  return std::holds_alternative<engine::op::CallbackFn>(step) ||
         std::holds_alternative<engine::op::CallbackFnStandaloneTx>(step);
}

bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether `sql` names the path table of `index`, quoted or not.
bool names_path_table(std::string_view sql, std::uint64_t index) {
  const std::string name = path_table_name(index);
  for (std::size_t at = sql.find(name); at != std::string_view::npos; at = sql.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    const bool starts = at == 0 || !is_name_char(sql[at - 1]);
    if (starts && (end == sql.size() || !is_name_char(sql[end]))) return true;
  }
  return false;
}

}  // namespace unread_path_rows_detail

void drop_unread_path_tables(std::vector<engine::Op>& steps) {
  using namespace unread_path_rows_detail;
  std::set<std::uint64_t> tables;
  for (const engine::Op& step : steps) {
    const std::string* sql = step_sql(step);
    if (sql != nullptr) {
      if (const std::optional<std::uint64_t> index = path_upkeep_index(*sql)) tables.insert(*index);
    }
  }
  if (tables.empty()) return;
  // Walked from the last step back: a step that keeps a table stays only
  // when a later step reads that table. A step whose SQL cannot be seen may
  // read any of them.
  std::set<std::uint64_t> read_later;
  std::vector<bool> kept(steps.size(), true);
  for (std::size_t i = steps.size(); i-- > 0;) {
    if (runs_hidden_sql(steps[i])) read_later = tables;
    const std::string* sql = step_sql(steps[i]);
    if (sql == nullptr) continue;
    if (const std::optional<std::uint64_t> index = path_upkeep_index(*sql)) {
      kept[i] = read_later.contains(*index);
      continue;
    }
    for (const std::uint64_t index : tables) {
      if (names_path_table(*sql, index)) read_later.insert(index);
    }
  }
  std::vector<engine::Op> left;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (kept[i]) left.push_back(std::move(steps[i]));
  }
  steps = std::move(left);
}

}  // namespace zarn::staged
