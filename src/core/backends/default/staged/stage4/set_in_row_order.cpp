// SET of a property whose value reads that same property, or SET items of
// one clause that read what another of them writes: each binds row must see
// what the rows before it wrote (SET n.c = n.c + 1 with n bound in two rows
// adds 2), and each item what the items before it in its row wrote. The
// set-based statements evaluate every row against the stored values of
// before the item, so when an entity is bound in more than one row the rows
// are applied one at a time, in ascending `__rn`, each row's items in order.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/set_write.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged::stage4 {

namespace set_in_row_order_detail {

using engine::ir::ResolvedIRExpr;
using engine::ir::VarKind;
using Selector = engine::ir::ResolvedGraphSelector;

bool selector_reads(const Selector& selector, bool is_edge, const std::string& key) {
  const VarKind kind = is_edge ? VarKind::Edge : VarKind::Node;
  return std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Selector::Prop>) {
          return s.kind == kind && s.key == key;
        } else if constexpr (std::is_same_v<S, Selector::StartNodeProp> || std::is_same_v<S, Selector::EndNodeProp>) {
          return !is_edge && s.key == key;
        } else if constexpr (std::is_same_v<S, Selector::Keys> || std::is_same_v<S, Selector::Properties> ||
                             std::is_same_v<S, Selector::KeyValueStrings>) {
          return s.kind == kind;
        } else {
          return false;
        }
      },
      selector.node);
}

bool reads_property(const ResolvedIRExpr& expr, bool is_edge, const std::string& key, std::size_t& depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* graph = expr.get_if<ResolvedIRExpr::Graph>()) return selector_reads(graph->selector, is_edge, key);
  bool found = false;
  engine::ir::for_each_child(expr, [&](const ResolvedIRExpr& child) {
    if (!found) found = reads_property(child, is_edge, key, depth);
  });
  return found;
}

// The statements of one item of a row-ordered write.
struct ItemStatements {
  std::string value;   // (id, value) of the row ?1
  std::string remove;  // ?1 id
  std::string upsert;  // ?1 id, ?2 value
};

// The statements of one row-ordered write, and the set-based batch that
// serves when no entity is bound twice.
struct RowOrderedWrite {
  std::string repeated_entity;  // yields 1 when some entity has two rows
  std::string set_based;
  std::string driver;  // __rn in ascending order
  std::vector<ItemStatements> items;
  std::string before;  // graph-shape counts of the touched rows, before and after
  std::string after;
};

void step_done(sqlite3* db, sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
}

// One item for the row `rn`: nothing when the row binds no entity, a NULL
// value removes the property.
void apply_item(sqlite3* db, const sqlite::StmtHandle& value, const sqlite::StmtHandle& remove,
                const sqlite::StmtHandle& upsert, sqlite3_int64 rn) {
  sqlite3_reset(value.get());
  sqlite::check(db, sqlite3_bind_int64(value.get(), 1, rn));
  const int rc = sqlite3_step(value.get());
  if (rc == SQLITE_DONE) return;
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  if (sqlite3_column_type(value.get(), 0) == SQLITE_NULL) return;
  const sqlite3_int64 id = sqlite3_column_int64(value.get(), 0);
  const bool is_null = sqlite3_column_type(value.get(), 1) == SQLITE_NULL;
  sqlite3_stmt* write_step = is_null ? remove.get() : upsert.get();
  sqlite3_reset(write_step);
  sqlite::check(db, sqlite3_bind_int64(write_step, 1, id));
  if (!is_null) sqlite::check(db, sqlite3_bind_value(write_step, 2, sqlite3_column_value(value.get(), 1)));
  step_done(db, write_step);
}

void run_row_ordered_write(sqlite3* db, const RowOrderedWrite& write) {
  if (sqlite::query_int(db, write.repeated_entity) == 0) {
    sqlite::exec_batch(db, write.set_based.c_str());
    return;
  }
  if (!write.before.empty()) sqlite::exec_batch(db, write.before.c_str());
  std::vector<sqlite3_int64> rows;
  {
    const sqlite::StmtHandle driver = sqlite::prepare(db, write.driver);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(driver.get())) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(driver.get(), 0));
    if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  }
  struct Prepared {
    sqlite::StmtHandle value, remove, upsert;
  };
  std::vector<Prepared> items;
  for (const ItemStatements& item : write.items) {
    items.push_back({sqlite::prepare(db, item.value), sqlite::prepare(db, item.remove), sqlite::prepare(db, item.upsert)});
  }
  for (const sqlite3_int64 rn : rows) {
    for (const Prepared& item : items) apply_item(db, item.value, item.remove, item.upsert, rn);
  }
  if (!write.after.empty()) sqlite::exec_batch(db, write.after.c_str());
}

}  // namespace set_in_row_order_detail

bool reads_written_property(const engine::ir::ResolvedIRExpr& value, bool is_edge, const std::string& key) {
  std::size_t depth = 0;
  return set_in_row_order_detail::reads_property(value, is_edge, key, depth);
}

void write_properties_in_row_order(const WriteTarget& target, const std::vector<RowOrderedItem>& items,
                                   bool count_deltas, const Steps& set_based, Steps& steps) {
  using set_in_row_order_detail::RowOrderedWrite;
  RowOrderedWrite write;
  for (const engine::Op& step : set_based) {
    const auto* exec = std::get_if<engine::op::Exec>(&step);
    if (exec == nullptr) throw internal_error("row-ordered SET expects SQL steps only");
    write.set_based += exec->sql + "\n";
  }
  std::vector<std::string> repeated;
  for (const RowOrderedItem& item : items) {
    const EntitySql& entity = item.entity;
    const std::string_view id = entity.id_column();
    const std::string test = fmt::format(
        "EXISTS (SELECT 1 FROM {0} b WHERE {1} IS NOT NULL GROUP BY {1} HAVING COUNT(*) > 1)", target.binds, entity.id);
    if (std::find(repeated.begin(), repeated.end(), test) == repeated.end()) repeated.push_back(test);
    write.items.push_back(set_in_row_order_detail::ItemStatements{
        fmt::format("SELECT {0}, {1}\nFROM {2} b{3}\nWHERE b.__rn = ?1", entity.id, canonical_value_sql(item.value_sql),
                    target.binds, item.joins),
        fmt::format("DELETE FROM {0} WHERE {1} = ?1 AND key_id = {2}", entity.props(), id, item.key_id),
        fmt::format("INSERT INTO {0}({1}, key_id, value) VALUES (?1, {2}, ?2) "
                    "ON CONFLICT({1}, key_id) DO UPDATE SET value = excluded.value",
                    entity.props(), id, item.key_id)});
    if (count_deltas) {
      const std::string touched =
          fmt::format("FROM ({0}) w JOIN {1} AS {2} ON {2}.{3} = w.{3} AND {2}.key_id = {4}",
                      fmt::format("SELECT DISTINCT {} AS {} FROM {} b WHERE {} IS NOT NULL", entity.id, id,
                                  target.binds, entity.id),
                      entity.props(), entity.alias(), id, item.key_id);
      write.before += property_rows_delta(target, entity, false, touched, "");
      write.after += property_rows_delta(target, entity, true, touched, "");
    }
  }
  write.repeated_entity = fmt::format("SELECT {}", fmt::join(repeated, " OR "));
  write.driver = fmt::format("SELECT b.__rn FROM {} b ORDER BY b.__rn ASC", target.binds);
  steps.push_back(engine::op::CallbackFn{[write = std::move(write)](sqlite3* db) {
    set_in_row_order_detail::run_row_ordered_write(db, write);
  }});
}

}  // namespace zarn::staged::stage4
