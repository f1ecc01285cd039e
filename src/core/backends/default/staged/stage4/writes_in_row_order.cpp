#include "core/backends/default/staged/stage4/writes_in_row_order.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage4/stage4_ops.h"
#include "core/backends/default/staged/stage4/write_expr_sql.h"
#include "types/overload.h"

namespace zarn::staged::stage4 {

namespace writes_in_row_order_detail {

using engine::ir::CreateWrite;
using engine::ir::DeleteWrite;
using engine::ir::MergeAction;
using engine::ir::MergeWrite;
using engine::ir::RemoveWrite;
using engine::ir::SetWrite;
using engine::ir::WriteOp;

void add_keys(const engine::ir::DynamicProps& props, std::set<std::string>& keys) {
  for (const auto& prop : props) keys.insert(prop.first);
}

// What MERGEs look for: the labels of each node they may make (none
// bound), the types of their relationships, and the property keys they
// match on.
struct MergePatterns {
  std::vector<std::vector<std::string>> node_labels;
  std::set<std::string> edge_types;
  // Of hops between two bound nodes: only a relationship between those very
  // nodes answers them. A CREATE may make one for a later row; another hop
  // between bound nodes makes its relationships for the rows' own pairs, so
  // such hops keep the set-based run.
  std::set<std::string> bound_edge_types;
  std::set<std::string> keys;
  std::set<std::string> labels;  // of every node in node_labels
};

bool any_of_in(const std::vector<std::string>& names, const std::set<std::string>& wanted) {
  return std::any_of(names.begin(), names.end(), [&wanted](const std::string& name) { return wanted.contains(name); });
}

// Whether a SET or REMOVE item can change whether a MERGE pattern finds an
// entity: a property or label only when a MERGE matches on it, a map when
// it writes such a key or replaces every key, a map from a value always.
bool touches_merge_patterns(const SetWrite& write, const MergePatterns& patterns) {
  return std::visit(types::Overload{
                        [&](const SetWrite::Property& p) { return patterns.keys.contains(p.key); },
                        [&](const SetWrite::MapLiteral& m) {
                          if (m.replace) return !patterns.keys.empty();
                          return std::any_of(m.entries.begin(), m.entries.end(), [&](const auto& entry) {
                            return patterns.keys.contains(entry.first);
                          });
                        },
                        [](const SetWrite::MapFrom&) { return true; },
                        [&](const SetWrite::Labels& l) { return any_of_in(l.labels, patterns.labels); },
                    },
                    write.node);
}

bool touches_merge_patterns(const RemoveWrite& write, const MergePatterns& patterns) {
  return std::visit(types::Overload{
                        [&](const RemoveWrite::Properties& p) { return any_of_in(p.keys, patterns.keys); },
                        [&](const RemoveWrite::Labels& l) { return any_of_in(l.labels, patterns.labels); },
                    },
                    write.node);
}

bool action_touches_merge_patterns(const MergeAction& action, const MergePatterns& patterns) {
  return std::visit([&patterns](const auto& write) { return touches_merge_patterns(write, patterns); }, action);
}

void add_pattern_node(const engine::ir::MergeNode& node, MergePatterns& patterns) {
  add_keys(node.props, patterns.keys);
  if (node.bound) return;
  patterns.node_labels.push_back(node.labels);
  patterns.labels.insert(node.labels.begin(), node.labels.end());
}

void add_merge_pattern(const MergeWrite& merge, MergePatterns& patterns) {
  add_pattern_node(merge.left, patterns);
  if (merge.edge) {
    add_keys(merge.edge->props, patterns.keys);
    const bool both_bound = merge.left.bound && merge.right && merge.right->bound;
    (both_bound ? patterns.bound_edge_types : patterns.edge_types).insert(merge.edge->type);
  }
  if (merge.right) add_pattern_node(*merge.right, patterns);
}

// The patterns of every MERGE of `writes` but the one at `skip`.
MergePatterns merge_patterns_of(const std::vector<WriteOp>& writes, std::size_t skip) {
  MergePatterns patterns;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto* merge = std::get_if<MergeWrite>(&writes[i]);
    if (merge != nullptr && i != skip) add_merge_pattern(*merge, patterns);
  }
  return patterns;
}

// Whether a node made with `labels` has every label some MERGE node has,
// so that the MERGE may find it.
bool a_merge_may_find(const std::vector<std::string>& labels, const MergePatterns& patterns) {
  return std::any_of(patterns.node_labels.begin(), patterns.node_labels.end(),
                     [&labels](const std::vector<std::string>& wanted) {
                       return std::all_of(wanted.begin(), wanted.end(), [&labels](const std::string& label) {
                         return std::find(labels.begin(), labels.end(), label) != labels.end();
                       });
                     });
}

std::set<std::string> key_names(const engine::ir::DynamicProps& props) {
  std::set<std::string> names;
  add_keys(props, names);
  return names;
}

// The unbound nodes of a MERGE.
std::vector<const engine::ir::MergeNode*> made_nodes(const MergeWrite& merge) {
  std::vector<const engine::ir::MergeNode*> nodes;
  if (!merge.left.bound) nodes.push_back(&merge.left);
  if (merge.right && !merge.right->bound) nodes.push_back(&*merge.right);
  return nodes;
}

// Whether a node the MERGE `made` makes for one row may be found by the
// MERGE `finder` for a later row, where the set-based run would answer
// otherwise. Two node MERGEs looking for the same labels by the same keys
// make one node per key value either way, so only their ON CREATE and ON
// MATCH actions could tell; any other overlap (a hop makes its nodes with
// it) changes what is made.
bool merge_may_find_what_other_makes(const MergeWrite& made, const MergeWrite& finder) {
  const bool acts = !made.on_create.empty() || !made.on_match.empty() || !finder.on_create.empty() ||
                    !finder.on_match.empty() || made.edge || finder.edge;
  for (const engine::ir::MergeNode* node : made_nodes(made)) {
    for (const engine::ir::MergeNode* wanted : made_nodes(finder)) {
      const bool has_all = std::all_of(wanted->labels.begin(), wanted->labels.end(), [node](const std::string& l) {
        return std::find(node->labels.begin(), node->labels.end(), l) != node->labels.end();
      });
      if (!has_all) continue;
      if (acts || node->labels != wanted->labels || key_names(node->props) != key_names(wanted->props)) return true;
    }
  }
  return made.edge && finder.edge && made.edge->type == finder.edge->type &&
         !(finder.left.bound && finder.right && finder.right->bound);
}

// Whether what the write at `index` makes may be found by the MERGE of
// another write. A MERGE's own rows are grouped so that they find what it
// made for the rows before them.
bool makes_what_another_merge_finds(const std::vector<WriteOp>& writes, std::size_t index) {
  if (const auto* create = std::get_if<CreateWrite>(&writes[index])) {
    const MergePatterns others = merge_patterns_of(writes, index);
    return std::any_of(create->nodes.begin(), create->nodes.end(),
                       [&others](const auto& node) { return a_merge_may_find(node.labels, others); }) ||
           std::any_of(create->edges.begin(), create->edges.end(),
                       [&others](const auto& edge) {
                         return others.edge_types.contains(edge.type) || others.bound_edge_types.contains(edge.type);
                       });
  }
  const auto* merge = std::get_if<MergeWrite>(&writes[index]);
  if (merge == nullptr) return false;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto* finder = std::get_if<MergeWrite>(&writes[i]);
    if (i != index && finder != nullptr && merge_may_find_what_other_makes(*merge, *finder)) return true;
  }
  return false;
}

bool write_touches_merge_patterns(const WriteOp& write, const MergePatterns& patterns) {
  if (const auto* set = std::get_if<SetWrite>(&write)) return touches_merge_patterns(*set, patterns);
  if (const auto* remove = std::get_if<RemoveWrite>(&write)) return touches_merge_patterns(*remove, patterns);
  if (const auto* merge = std::get_if<MergeWrite>(&write)) {
    for (const auto* actions : {&merge->on_create, &merge->on_match}) {
      for (const MergeAction& action : *actions) {
        if (action_touches_merge_patterns(action, patterns)) return true;
      }
    }
  }
  return false;
}

// The SQL the row-by-row run needs besides the planned writes.
struct RowByRowRun {
  std::string set_based;  // the writes over the whole binds table
  std::string count;      // the rows of the binds table
  std::string driver;     // their __rn, ascending
  std::string setup;      // creates the one-row and the result tables
  std::string row_fill;   // fills the one-row table, ending in "b.__rn = "
  Steps per_row;          // the writes over the one-row table
  std::string append;     // appends the one-row table's rows to the result
  std::string finish;     // the result becomes the binds table
};

void run_steps(sqlite3* db, const Steps& steps) {
  for (const engine::Op& step : steps) {
    if (const auto* exec = std::get_if<engine::op::Exec>(&step)) {
      sqlite::exec_batch(db, exec->sql.c_str());
    } else if (const auto* callback = std::get_if<engine::op::CallbackFn>(&step)) {
      callback->f(db);
    } else {
      throw internal_error("row-ordered writes expect SQL and callback steps only");
    }
  }
}

void run_row_by_row(sqlite3* db, const RowByRowRun& run, const Steps& set_based) {
  if (sqlite::query_int(db, run.count) <= 1) {
    run_steps(db, set_based);
    return;
  }
  std::vector<sqlite3_int64> rows;
  {
    const sqlite::StmtHandle driver = sqlite::prepare(db, run.driver);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(driver.get())) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(driver.get(), 0));
    if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  }
  sqlite::exec_batch(db, run.setup.c_str());
  for (const sqlite3_int64 rn : rows) {
    const std::string fill = run.row_fill + std::to_string(rn) + ";";
    sqlite::exec_batch(db, fill.c_str());
    run_steps(db, run.per_row);
    sqlite::exec_batch(db, run.append.c_str());
  }
  sqlite::exec_batch(db, run.finish.c_str());
}

}  // namespace writes_in_row_order_detail

using namespace writes_in_row_order_detail;

bool merge_needs_row_order(const std::vector<WriteOp>& writes) {
  if (std::none_of(writes.begin(), writes.end(),
                   [](const WriteOp& write) { return std::holds_alternative<MergeWrite>(write); }))
    return false;
  const MergePatterns patterns = merge_patterns_of(writes, writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (std::holds_alternative<DeleteWrite>(writes[i]) || write_touches_merge_patterns(writes[i], patterns) ||
        makes_what_another_merge_finds(writes, i))
      return true;
  }
  return false;
}

void plan_writes_in_row_order(const WriteTarget& target, std::uint64_t& temp_counter,
                              const std::function<void(const WriteTarget&, Steps&)>& plan_writes, Steps& steps) {
  Steps set_based;
  plan_writes(target, set_based);

  const std::string row_name = next_temp_name("__write_row", temp_counter);
  const std::string result_name = next_temp_name("__write_rows", temp_counter);
  const std::string row = sql::quote_ident(row_name);
  const std::string result = sql::quote_ident(result_name);
  const std::string columns = quoted_binds_columns(target.schema, "");
  const std::string sep = columns.empty() ? "" : ", ";
  RowByRowRun run;
  run.count = fmt::format("SELECT COUNT(*) FROM {}", target.binds);
  run.driver = fmt::format("SELECT b.\"__rn\" FROM {} b ORDER BY b.\"__rn\" ASC", target.binds);
  run.setup = binds_like_table_ddl(row_name, target.schema) + binds_like_table_ddl(result_name, target.schema);
  run.row_fill = fmt::format(
      "DELETE FROM {0};\nINSERT INTO {0}(\"__rn\"{1}{2}) SELECT b.\"__rn\"{1}{3} FROM {4} b WHERE b.\"__rn\" = ", row,
      sep, columns, quoted_binds_columns(target.schema, "b."), target.binds);
  plan_writes(WriteTarget{target.context, target.names, target.schema, row}, run.per_row);
  run.append = fmt::format(
      "INSERT INTO {0}(\"__rn\"{1}{2}) SELECT (SELECT COALESCE(MAX(\"__rn\"), 0) FROM {0}) + ROW_NUMBER() OVER "
      "(ORDER BY r.\"__rn\"){1}{3} FROM {4} r;\n",
      result, sep, columns, quoted_binds_columns(target.schema, "r."), row);
  // The binds table is made again rather than emptied: a list it held once
  // per source row (held_seed_values.h) is no column rows can be written to.
  run.finish = create_binds_table_sql(target.binds, target.schema) +
               fmt::format("INSERT INTO {0}(\"__rn\"{1}{2}) SELECT \"__rn\"{1}{2} FROM {3};\n"
                           "DROP TABLE {3};\nDROP TABLE IF EXISTS {4};\n",
                           target.binds, sep, columns, result, row);
  steps.push_back(engine::op::CallbackFn{[run = std::move(run), set_based = std::move(set_based)](sqlite3* db) {
    writes_in_row_order_detail::run_row_by_row(db, run, set_based);
  }});
}

}  // namespace zarn::staged::stage4
