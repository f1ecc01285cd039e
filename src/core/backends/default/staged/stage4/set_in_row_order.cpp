// The items of one SET or REMOVE clause. Cypher applies a clause to its
// rows one after the other: each row sees what the rows before it wrote
// (SET n.c = n.c + 1 with n bound in two rows adds 2), and each item what
// the items before it in its row wrote. The set-based writers apply an item
// to all rows at once, which gives the same wherever the rows touch
// different entities; where they do not (set_row_dependencies.h), the rows
// are applied one at a time, in ascending `__rn`, each row's items in order.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/set_row_dependencies.h"
#include "core/backends/default/staged/stage4/set_write.h"

namespace zarn::staged::stage4 {

namespace set_in_row_order_detail {

using engine::ir::RemoveWrite;
using engine::ir::SetWrite;

// One property write of a row: its value is SQL over the binds row b and
// its property `joins`; "NULL" removes the property.
struct PropertyItem {
  EntitySql entity;
  std::int64_t key_id = 0;
  std::string value_sql;
  std::string joins;
};

// The statements of one property item.
struct ItemStatements {
  std::string value;   // (id, value) of the row ?1
  std::string remove;  // ?1 id
  std::string upsert;  // ?1 id, ?2 value
};

// A clause whose rows may depend on each other, as run when the statement
// runs: all rows at once when the dependency test yields 0, else row by
// row. A clause of property items only runs its rows through prepared
// statements, the graph-shape counts of the touched properties taken before
// and after all rows; any other runs its set-based statements once per row
// over a one-row copy of the binds table.
struct RowOrderedWrite {
  std::string dependency_test;
  std::string set_based;
  std::string driver;  // __rn in ascending order
  std::vector<ItemStatements> items;
  std::string before;
  std::string after;
  std::string row_table;  // creates the one-row table
  std::string row_fill;   // fills it, ending in "b.__rn = "
  std::string per_row;    // the clause over the one-row table
  std::string row_table_drop;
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

void apply_property_items(sqlite3* db, const RowOrderedWrite& write, const std::vector<sqlite3_int64>& rows) {
  if (!write.before.empty()) sqlite::exec_batch(db, write.before.c_str());
  struct Prepared {
    sqlite::StmtHandle value, remove, upsert;
  };
  std::vector<Prepared> items;
  for (const ItemStatements& item : write.items) {
    items.push_back(
        {sqlite::prepare(db, item.value), sqlite::prepare(db, item.remove), sqlite::prepare(db, item.upsert)});
  }
  for (const sqlite3_int64 rn : rows) {
    for (const Prepared& item : items) apply_item(db, item.value, item.remove, item.upsert, rn);
  }
  if (!write.after.empty()) sqlite::exec_batch(db, write.after.c_str());
}

void apply_per_row(sqlite3* db, const RowOrderedWrite& write, const std::vector<sqlite3_int64>& rows) {
  sqlite::exec_batch(db, write.row_table.c_str());
  for (const sqlite3_int64 rn : rows) {
    const std::string batch = write.row_fill + std::to_string(rn) + ";\n" + write.per_row;
    sqlite::exec_batch(db, batch.c_str());
  }
  sqlite::exec_batch(db, write.row_table_drop.c_str());
}

void run_row_ordered_write(sqlite3* db, const RowOrderedWrite& write) {
  if (sqlite::query_int(db, write.dependency_test) == 0) {
    sqlite::exec_batch(db, write.set_based.c_str());
    return;
  }
  std::vector<sqlite3_int64> rows;
  {
    const sqlite::StmtHandle driver = sqlite::prepare(db, write.driver);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(driver.get())) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(driver.get(), 0));
    if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  }
  if (write.items.empty()) {
    apply_per_row(db, write, rows);
  } else {
    apply_property_items(db, write, rows);
  }
}

// The clause that begins `writes`: the writes that share its number.
template <class Op>
std::vector<ClauseItem> clause_items(std::span<const Op> writes) {
  const auto clause_of = [](const Op& write) -> std::optional<std::size_t> {
    if (const auto* set = std::get_if<SetWrite>(&write)) return set->clause;
    if (const auto* remove = std::get_if<RemoveWrite>(&write)) return remove->clause;
    return std::nullopt;
  };
  std::vector<ClauseItem> items;
  const std::optional<std::size_t> clause = clause_of(writes.front());
  for (const Op& write : writes) {
    if (!clause || clause_of(write) != clause) break;
    if (const auto* set = std::get_if<SetWrite>(&write)) {
      items.emplace_back(set);
    } else {
      items.emplace_back(&std::get<RemoveWrite>(write));
    }
  }
  return items;
}

void plan_items(const WriteTarget& target, const std::vector<ClauseItem>& items, std::uint64_t& temp_counter,
                Steps& steps) {
  for (const ClauseItem& item : items) {
    if (const auto* const* set = std::get_if<const SetWrite*>(&item)) {
      plan_set(target, **set, temp_counter, steps);
    } else {
      plan_remove(target, *std::get<const RemoveWrite*>(item), temp_counter, steps);
    }
  }
}

std::string sql_of(const Steps& steps) {
  std::string out;
  for (const engine::Op& step : steps) {
    const auto* exec = std::get_if<engine::op::Exec>(&step);
    if (exec == nullptr) throw internal_error("row-ordered SET expects SQL steps only");
    out += exec->sql + "\n";
  }
  return out;
}

// The items as property writes; none when one is of another form.
std::optional<std::vector<PropertyItem>> property_items(const WriteTarget& target,
                                                        const std::vector<ClauseItem>& items) {
  std::vector<PropertyItem> out;
  const auto removal = [&](const EntitySql& entity, const std::string& key) {
    if (const auto key_id = stored_key_id(target.context, key)) {
      out.push_back(PropertyItem{entity, *key_id, "NULL", {}});
    }
  };
  for (const ClauseItem& item : items) {
    if (const auto* const* set = std::get_if<const SetWrite*>(&item)) {
      const auto* property = std::get_if<SetWrite::Property>(&(*set)->node);
      if (property == nullptr) return std::nullopt;
      const EntitySql entity = entity_sql(target, property->target);
      ValueSql value = write_value_sql(target, property->value);
      if (value.is_null) {
        removal(entity, property->key);
      } else {
        out.push_back(PropertyItem{entity, stage4_key_id_of(target.context, property->key), std::move(value.value),
                                   std::move(value.joins)});
      }
      continue;
    }
    const auto* properties = std::get_if<RemoveWrite::Properties>(&std::get<const RemoveWrite*>(item)->node);
    if (properties == nullptr) return std::nullopt;
    const EntitySql entity = entity_sql(target, properties->target);
    for (const std::string& key : properties->keys) removal(entity, key);
  }
  return out;
}

// The graph-shape counts of the properties the items touch, before and
// after all rows: each touched property once, however many items write it.
void add_property_deltas(const WriteTarget& target, const std::vector<PropertyItem>& items, RowOrderedWrite& write) {
  for (const bool is_edge : {false, true}) {
    std::vector<std::string> written;
    const EntitySql* entity = nullptr;
    for (const PropertyItem& item : items) {
      if (item.entity.is_edge != is_edge) continue;
      entity = &item.entity;
      written.push_back(fmt::format("SELECT DISTINCT {0} AS {1}, {2} AS key_id FROM {3} b WHERE {0} IS NOT NULL",
                                    item.entity.id, item.entity.id_column(), item.key_id, target.binds));
    }
    if (entity == nullptr) continue;
    const std::string rows = fmt::format("({})", fmt::join(written, " UNION "));
    const std::string touched = touched_properties_from_sql(rows, entity->props(), entity->alias(), entity->id_column(),
                                                            entity->id_column(), "w.key_id");
    write.before += property_rows_delta(target, *entity, false, touched, "");
    write.after += property_rows_delta(target, *entity, true, touched, "");
  }
}

void add_property_items(const WriteTarget& target, const std::vector<PropertyItem>& items, RowOrderedWrite& write) {
  add_property_deltas(target, items, write);
  for (const PropertyItem& item : items) {
    const EntitySql& entity = item.entity;
    const std::string_view id = entity.id_column();
    write.items.push_back(
        ItemStatements{fmt::format("SELECT {0}, {1}\nFROM {2} b{3}\nWHERE b.__rn = ?1", entity.id,
                                   canonical_value_sql(item.value_sql), target.binds, item.joins),
                       fmt::format("DELETE FROM {0} WHERE {1} = ?1 AND key_id = {2}", entity.props(), id, item.key_id),
                       fmt::format("INSERT INTO {0}({1}, key_id, value) VALUES (?1, {2}, ?2) "
                                   "ON CONFLICT({1}, key_id) DO UPDATE SET value = excluded.value",
                                   entity.props(), id, item.key_id)});
  }
}

void add_per_row_clause(const WriteTarget& target, const std::vector<ClauseItem>& items, std::uint64_t& temp_counter,
                        RowOrderedWrite& write) {
  const std::string name = next_temp_name("__set_row", temp_counter);
  const std::string row = sql::quote_ident(name);
  const std::string columns = quoted_binds_columns(target.schema, "");
  const std::string sep = columns.empty() ? "" : ", ";
  write.row_table = binds_like_table_ddl(name, target.schema);
  write.row_fill = fmt::format(
      "DELETE FROM {0};\nINSERT INTO {0}(\"__rn\"{1}{2}) SELECT b.\"__rn\"{1}{3} FROM {4} b "
      "WHERE b.\"__rn\" = ",
      row, sep, columns, quoted_binds_columns(target.schema, "b."), target.binds);
  Steps per_row;
  plan_items(WriteTarget{target.context, target.names, target.schema, row}, items, temp_counter, per_row);
  write.per_row = sql_of(per_row);
  write.row_table_drop = fmt::format("DROP TABLE IF EXISTS {};", row);
}

template <class Op>
std::size_t plan_clause(const WriteTarget& target, std::span<const Op> writes, std::uint64_t& temp_counter,
                        Steps& steps) {
  const std::vector<ClauseItem> items = clause_items(writes);
  if (items.empty()) throw internal_error("SET clause planned without SET or REMOVE items");
  std::optional<std::string> test = row_dependency_test_sql(target, items);
  if (!test) {
    plan_items(target, items, temp_counter, steps);
    return items.size();
  }
  RowOrderedWrite write;
  write.dependency_test = std::move(*test);
  Steps set_based;
  plan_items(target, items, temp_counter, set_based);
  write.set_based = sql_of(set_based);
  write.driver = fmt::format("SELECT b.__rn FROM {} b ORDER BY b.__rn ASC", target.binds);
  if (const auto properties = property_items(target, items)) {
    add_property_items(target, *properties, write);
  }
  if (write.items.empty()) add_per_row_clause(target, items, temp_counter, write);
  steps.push_back(engine::op::CallbackFn{
      [write = std::move(write)](sqlite3* db) { set_in_row_order_detail::run_row_ordered_write(db, write); }});
  return items.size();
}

}  // namespace set_in_row_order_detail

std::size_t plan_set_clause(const WriteTarget& target, std::span<const engine::ir::WriteOp> writes,
                            std::uint64_t& temp_counter, Steps& steps) {
  return set_in_row_order_detail::plan_clause(target, writes, temp_counter, steps);
}

std::size_t plan_set_clause(const WriteTarget& target, std::span<const engine::ir::MergeAction> actions,
                            std::uint64_t& temp_counter, Steps& steps) {
  return set_in_row_order_detail::plan_clause(target, actions, temp_counter, steps);
}

}  // namespace zarn::staged::stage4
