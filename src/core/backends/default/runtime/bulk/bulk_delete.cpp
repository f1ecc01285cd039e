/*
 * Recognises two shapes of MATCH and DETACH DELETE, one by label and one by a property value in a
 * list, and plans them as set-based SQL scripts. Both entry points share one contract: nullopt
 * means the statement is not of that shape, an empty plan means it matches nothing, and otherwise
 * the plan holds the steps. Planning looks up ids and counts; the deleting SQL is only put into
 * the plan. The scripts first collect the doomed node ids in a temporary table, which the later
 * shape deltas and deletes read. The label path may instead rebuild the graph tables from the
 * survivors when most nodes go.
 */
#include "core/backends/default/runtime/bulk/bulk_delete.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/catalog/label_groups.h"
#include "core/backends/default/runtime/bulk/literal_values.h"
#include "core/backends/default/runtime/bulk/shortcut_patterns.h"
#include "core/backends/default/runtime/detach_delete_script.h"
#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/index_dirty_tracking.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/graph_shape_flush.h"
#include "types/sql_literal.h"

namespace zarn::runtime::bulk {

namespace bulk_delete_detail {

namespace catalog = backend::catalog;
namespace stage4 = staged::stage4;
using Ids = std::vector<std::int64_t>;

// Fewer doomed nodes than this never lead to a rewrite, whatever their share of the graph.
constexpr std::int64_t kRewriteMinimum = 1024;
// The migration step to version 5 drops the graph-shape triggers, and the scripts here record the
// shape deltas themselves. Databases below that version do not take these shortcuts.
constexpr std::int32_t kShortcutSchemaVersion = 5;

// These must match the names spelled out in kSurvivorCopySql, because the drop statements before
// and after that script are built from this list.
const char* const kKeepTables[] = {"__zarn_keep_node", "__zarn_keep_node_property", "__zarn_keep_edge",
                                   "__zarn_keep_edge_property"};

// An empty plan says the statement was recognised and has nothing to delete, unlike nullopt, which
// declines it.
engine::StatementPlan no_steps() { return engine::StatementPlan{}; }

// The DETACH DELETE of exactly MATCH (v ...) DETACH DELETE v: its node atom.
const ql::NodePattern* deleted_node(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  // The WHERE clause is deliberately left to the callers: the label path declines when there is
  // one, the value path needs one.
  if (db.schema_version < kShortcutSchemaVersion || clauses.size() != 2) return nullptr;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[0]);
  const auto* detach = std::get_if<ql::DetachDeleteClause>(&clauses[1]);
  if (match == nullptr || detach == nullptr || match->pattern.size() != 1) return nullptr;
  const ql::NodePattern* node = lone_node_atom(match->pattern.front());
  // Inline properties would narrow the match in a way neither script tests, so such a pattern is
  // declined.
  if (node == nullptr || !node->var || !node->properties.empty()) return nullptr;
  return detach_deletes_only(*detach, *node->var) ? node : nullptr;
}

// Clamps at the largest value instead of wrapping. The inputs are row counts and small factors,
// never negative, so an overflow can only be upward and large products still compare as large.
std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::int64_t>::max();
  return product;
}

// Only the first text is used, and an empty list becomes an empty string that can be passed on as
// SQL that does nothing.
std::string first_text(const std::vector<std::string>& texts) { return texts.empty() ? std::string() : texts.front(); }

// The dirty marks and trigger restore around the deletes, then the batches.
void append_detach_script(std::vector<engine::Op>& ops, const std::string& node_delta_sql,
                          const IndexPresence& indexes) {
  const std::string marks = first_text(detach_delete_dirty_sql(indexes.fulltext, indexes.vector));
  const std::string restore = first_text(detach_delete_dirty_restore_sql(indexes.fulltext, indexes.vector));
  // Each batch becomes its own step, in the order given. The doomed-node table must already be
  // filled and the transaction open, which both callers arrange with their earlier steps.
  for (std::string& batch : detach_delete_script(node_delta_sql, marks, restore)) {
    ops.emplace_back(engine::op::Exec{std::move(batch)});
  }
}

// Expects the table not to exist, since CREATE has no IF NOT EXISTS; callers drop it first. Groups
// 3 and 7 give the condition IN (3, 7). INDEXED BY makes SQLite refuse the statement if that index
// cannot be used, rather than quietly scan the table.
std::string collect_doomed_groups_sql(const Ids& groups) {
  return fmt::format(
      "CREATE TEMP TABLE {0}(\n  node_id INTEGER PRIMARY KEY\n) WITHOUT ROWID;\n\n"
      "INSERT OR IGNORE INTO {0}(node_id)\nSELECT n.id\nFROM node AS n INDEXED BY idx_node_label_group\n"
      "WHERE n.label_group_id IN ({1});\n",
      kDetachDeleteNodes, fmt::join(groups, ", "));
}

std::string drop_tables_sql(const std::vector<std::string>& tables) {
  std::string sql;
  // The temp. prefix keeps the drop away from a main-database table that has the same name.
  for (const std::string& table : tables) sql += fmt::format("DROP TABLE IF EXISTS temp.{};\n", table);
  return sql;
}

// The same list is dropped before the script, in case an earlier run left tables behind, and again
// after it.
std::vector<std::string> rewrite_tables() {
  std::vector<std::string> tables{kDetachDeleteNodes, kDetachDeleteEdges};
  tables.insert(tables.end(), std::begin(kKeepTables), std::end(kKeepTables));
  return tables;
}

// The survivors copied aside, the graph tables emptied and refilled with
// them under their own ids.
constexpr const char* kSurvivorCopySql = R"sql(
CREATE TEMP TABLE __zarn_keep_node AS
SELECT id, label_group_id
FROM node
WHERE id NOT IN (SELECT node_id FROM __zarn_detach_delete_nodes);

CREATE TEMP TABLE __zarn_keep_node_property AS
SELECT node_id, key_id, value
FROM node_property
WHERE node_id NOT IN (SELECT node_id FROM __zarn_detach_delete_nodes);

CREATE TEMP TABLE __zarn_keep_edge AS
SELECT id, from_node, to_node, type_id
FROM edge
WHERE id NOT IN (SELECT edge_id FROM __zarn_detach_delete_edges);

CREATE TEMP TABLE __zarn_keep_edge_property AS
SELECT edge_id, key_id, value
FROM edge_property
WHERE edge_id NOT IN (SELECT edge_id FROM __zarn_detach_delete_edges);

DELETE FROM edge_property;
DELETE FROM edge;
DELETE FROM node_property;
DELETE FROM node;

INSERT INTO node(id, label_group_id)
SELECT id, label_group_id
FROM __zarn_keep_node;

INSERT INTO node_property(node_id, key_id, value)
SELECT node_id, key_id, value
FROM __zarn_keep_node_property;

INSERT INTO edge(id, from_node, to_node, type_id)
SELECT id, from_node, to_node, type_id
FROM __zarn_keep_edge;

INSERT INTO edge_property(edge_id, key_id, value)
SELECT edge_id, key_id, value
FROM __zarn_keep_edge_property;
)sql";

// The order matters: the shape deltas join the doomed ids to the live node and property rows, so
// they are computed before the copy script empties those tables. That script clears properties and
// edges before nodes and refills nodes before edges, so no edge is written before its endpoints.
// The flush comes after the refill.
std::string rewrite_script(const Ids& groups, const std::string& node_delta_sql) {
  const std::vector<std::string> tables = rewrite_tables();
  return drop_tables_sql(tables) + collect_doomed_groups_sql(groups) + detach_delete_collect_edges_sql() + "\n" +
         detach_delete_shape_deltas_sql(node_delta_sql) + kSurvivorCopySql + "\n" +
         stage4::graph_shape_delta_flush_all_sql() + "\n" + drop_tables_sql(tables);
}

// Labels of the doomed groups split into those whose every group is doomed
// and the others.
std::pair<Ids, Ids> doomed_label_classes(const backend::Store& db, const Ids& groups) {
  // Suppose group 1 holds A, group 2 holds A and B, and group 3 holds B. Deleting A dooms groups 1
  // and 2. All of A's groups are doomed, so A is whole; B also lives in group 3, so B is partial.
  const std::set<std::int64_t> doomed(groups.begin(), groups.end());
  sqlite::StmtHandle labels = sqlite::prepare(
      db.connection,
      fmt::format("SELECT DISTINCT type_id FROM label_group_member WHERE group_id IN ({}) ORDER BY type_id",
                  fmt::join(groups, ", ")));
  Ids whole;
  Ids partial;
  for (int rc = sqlite3_step(labels.get()); rc != SQLITE_DONE; rc = sqlite3_step(labels.get())) {
    // Any result other than a row or the end of rows is raised as an error, so a failed read
    // cannot pass for a shorter label list.
    if (rc != SQLITE_ROW) throw sqlite::error(db.connection, rc);
    const std::int64_t label = sqlite3_column_int64(labels.get(), 0);
    const Ids holding = catalog::label_group_id_lookup(db.catalog, db.connection, label);
    const bool all_doomed =
        std::all_of(holding.begin(), holding.end(), [&](std::int64_t group) { return doomed.count(group) != 0; });
    (all_doomed ? whole : partial).push_back(label);
  }
  return {std::move(whole), std::move(partial)};
}

// Keeps the first occurrence of each name, so A, B, A becomes A, B. The search is linear, which
// suits the few labels of one pattern.
std::vector<std::string> distinct_in_order(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// ---- value-keyed deletes ----

// The stored cells of the IN list; none for a list the shortcut cannot
// compare by stored value. NULL elements and floats that are not finite
// match no stored value and are left out.
std::optional<std::vector<types::StoredCell>> in_list_cells(const ql::Expression& list) {
  std::vector<ql::PrimV> literals;
  if (const auto* elements = std::get_if<ql::ListV>(&list.node)) {
    for (const ql::Expression& element : elements->elements) {
      std::optional<ql::PrimV> literal = literal_prim_of_expr(element);
      // This relies on the order of PrimKind, where the scalar kinds up to StringV come before the
      // lists. One element that is no such literal declines the whole list, since skipping it
      // could miss matches.
      if (!literal || ql::prim_kind(*literal) > ql::PrimKind::StringV) return std::nullopt;
      literals.push_back(std::move(*literal));
    }
  } else if (const auto* typed = std::get_if<ql::PrimV>(&list.node)) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::vector<bool>> || std::is_same_v<T, std::vector<std::int64_t>> ||
                        std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<std::string>>) {
            // The explicit value_type conversion gives a plain bool for vector<bool> too, whose
            // elements may be proxy objects.
            for (const auto& element : value) literals.emplace_back(typename T::value_type(element));
          }
        },
        *typed);
    // A scalar after IN is not a list and is declined. An empty typed list passes and yields no
    // cells.
    if (ql::prim_kind(*typed) < ql::PrimKind::BoolListV) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::vector<types::StoredCell> cells;
  // For [1, null, 'a'] two cells remain. For [null] the result is an empty vector rather than
  // nullopt, which the caller turns into a plan without steps.
  for (const ql::PrimV& literal : literals) {
    if (ql::prim_kind(literal) == ql::PrimKind::NullV) continue;
    if (const auto* number = std::get_if<double>(&literal); number != nullptr && !std::isfinite(*number)) continue;
    cells.push_back(literal_bind_value(literal));
  }
  return cells;
}

// (key, list) of `variable.key IN list`.
std::optional<std::pair<std::string, const ql::Expression*>> keyed_in_list(const ql::Where& where,
                                                                           const std::string& variable) {
  // The IN test must be the whole predicate; one that is joined by AND or negated has another node
  // on top and is declined.
  const auto* in = std::get_if<ql::BooleanExpr>(&where.predicate.node);
  if (in == nullptr || in->op != ql::BooleanOp::In || !in->right) return std::nullopt;
  const auto target = property_access_ref(*in->left);
  if (!target || target->first != variable) return std::nullopt;
  // The list pointer is borrowed from the query tree, so it is valid only while the clauses are.
  return std::make_pair(target->second, &**in->right);
}

// The collection of one storage class: its value test, index and equality.
struct ValueClassSql {
  // A format pattern with one hole, filled once with v.value and once with np.value, so both sides
  // must be of the same storage class.
  const char* type_test;
  std::string index;
  std::string match;
};

// In SQLite, CROSS JOIN fixes the join order: the listed values drive the loop and the properties
// are probed through the named index. OR IGNORE absorbs a node found twice, as happens when the
// list holds both 1 and 1.0.
std::string collect_by_class_sql(const ValueClassSql& value_class, const std::string& join, std::int64_t key_id) {
  return fmt::format(
      "INSERT OR IGNORE INTO {0}(node_id)\nSELECT np.node_id\nFROM __zarn_detach_delete_values AS v\n"
      "CROSS JOIN node_property AS np {1}\n{2}\nWHERE v.value IS NOT NULL\n  AND {3}\n  AND np.key_id = {4}\n"
      "  AND {5}\n  AND {6};\n",
      kDetachDeleteNodes, value_class.index, join, fmt::format(fmt::runtime(value_class.type_test), "v.value"),
      key_id, fmt::format(fmt::runtime(value_class.type_test), "np.value"), value_class.match);
}

std::string collect_by_values_sql(const std::vector<types::StoredCell>& values, const std::string& join,
                                  std::int64_t key_id, const std::optional<std::string>& text_index) {
  // Each storage class gets its own INSERT, and only when the list holds a value of that class.
  const auto holds = [&](auto predicate) { return std::any_of(values.begin(), values.end(), predicate); };
  std::string collect;
  if (holds([](const types::StoredCell& v) { return std::holds_alternative<types::CellText>(v); })) {
    // The 12-character prefix test serves the forced index, and the full comparison then decides.
    // 'abcdefghijklX' and 'abcdefghijklY' share the prefix and are told apart only by the second
    // test.
    ValueClassSql text{"typeof({}) = 'text'", "INDEXED BY idx_np_key_txt12",
                       "substr(np.value, 1, 12) = substr(v.value, 1, 12)\n  AND np.value = v.value"};
    // When the key has a text index of its own, full equality alone is enough and the prefix test
    // is dropped.
    if (text_index) {
      text.index = "INDEXED BY " + sql::quote_ident(*text_index);
      text.match = "np.value = v.value";
    }
    collect += collect_by_class_sql(text, join, key_id);
  }
  if (holds([](const types::StoredCell& v) {
        return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
      })) {
    // Integers and reals share one pass because SQLite compares them by numeric value, so 2 in the
    // list also finds a stored 2.0.
    collect += collect_by_class_sql(
        {"typeof({}) IN ('integer', 'real')", "INDEXED BY idx_np_key_num", "np.value = v.value"}, join, key_id);
  }
  if (holds([](const types::StoredCell& v) { return std::holds_alternative<types::CellBlob>(v); })) {
    collect += collect_by_class_sql({"typeof({}) = 'blob'", "INDEXED BY idx_np_keyid_node", "np.value = v.value"},
                                    join, key_id);
  }
  std::vector<std::string> rows;
  // There must be at least one value, since VALUES needs a row; the caller returns before this for
  // an empty list.
  for (const types::StoredCell& value : values) {
    rows.push_back("(" + types::sql_literal_from_cell(types::stored_cell_as_ref(value)) + ")");
  }
  // The value column is declared without a type, so SQLite applies no conversion and the typeof
  // tests see each literal's own storage class. The edge table is only dropped here, not created.
  return fmt::format(
      "DROP TABLE IF EXISTS temp.__zarn_detach_delete_values;\nDROP TABLE IF EXISTS temp.{0};\n"
      "DROP TABLE IF EXISTS temp.{1};\n\nCREATE TEMP TABLE __zarn_detach_delete_values(value);\n"
      "INSERT INTO __zarn_detach_delete_values(value)\nVALUES\n  {2};\n\n"
      "CREATE TEMP TABLE {0}(\n  node_id INTEGER PRIMARY KEY\n) WITHOUT ROWID;\n{3}",
      kDetachDeleteNodes, kDetachDeleteEdges, fmt::join(rows, ",\n  "), collect);
}

}  // namespace bulk_delete_detail

// True from 1024 doomed nodes on, when they make up at least three quarters of all nodes. Of 2000
// nodes, 1500 qualify because 6000 >= 6000, while 1499 give 5996 and do not. Multiplying both
// sides avoids the rounding of an integer division.
bool label_delete_rewrites(std::int64_t doomed, std::int64_t total) {
  using namespace bulk_delete_detail;
  return doomed >= kRewriteMinimum && saturating_product(doomed, 4) >= saturating_product(total, 3);
}

// Builds the count changes in two ways, depending on whether a label loses all its nodes. The
// result must run while the doomed nodes and their properties still exist, because the partial
// part joins to them.
std::string label_delete_shape_deltas_sql(const std::vector<std::int64_t>& whole_labels,
                                          const std::vector<std::int64_t>& partial_labels) {
  namespace stage4 = staged::stage4;
  std::string sql;
  if (!whole_labels.empty()) {
    // A label that loses every node needs no counting: its stored counts are negated, so an
    // owner_count of 40 becomes a delta of -40.
    sql += fmt::format(
        "INSERT INTO {0}(label_id, delta)\nSELECT label_id, -owner_count AS delta\nFROM graph_shape_node_scope\n"
        "WHERE label_id IN ({2});\n"
        "INSERT INTO {1}(label_id, key_id, storage_class, tag, delta)\n"
        "SELECT label_id, key_id, storage_class, tag, -present_count AS delta\nFROM graph_shape_node_property\n"
        "WHERE label_id IN ({2});\n",
        stage4::kNodeScopeDelta, stage4::kNodePropertyDelta, fmt::join(whole_labels, ", "));
  }
  if (!partial_labels.empty()) {
    // Labels that keep some nodes are counted from the doomed rows. The restriction leaves out the
    // whole labels, which would otherwise be subtracted twice.
    const std::string restricted = fmt::format("lgm.type_id IN ({})", fmt::join(partial_labels, ", "));
    sql += stage4::nodes_scope_delta_sql(
        stage4::DeltaSign::Remove, fmt::format("FROM {} AS d\nJOIN node AS n ON n.id = d.node_id", kDetachDeleteNodes),
        restricted);
    sql += stage4::node_properties_delta_sql(
        stage4::DeltaSign::Remove,
        fmt::format("FROM {} AS d\nJOIN node_property AS np ON np.node_id = d.node_id", kDetachDeleteNodes),
        restricted);
  }
  return sql;
}

std::optional<engine::StatementPlan> try_label_wide_detach_delete(const backend::Store& db,
                                                                  const std::vector<ql::Clause>& clauses) {
  using namespace bulk_delete_detail;
  const ql::NodePattern* node = deleted_node(db, clauses);
  // A pattern without labels or with a WHERE is declined here, not treated as an empty match.
  if (node == nullptr || node->labels.empty() || std::get<ql::MatchClause>(clauses[0]).where_) return std::nullopt;
  const std::vector<std::string> labels = distinct_in_order(node->labels);
  const catalog::NameIds known =
      catalog::dictcache_lookup_names(db.connection, db.catalog, catalog::Dictionary::Label, labels);
  Ids label_ids;
  for (const std::string& label : labels) {
    const auto found = known.find(label);
    // A label missing from the dictionary is on no node, so a pattern that requires it matches
    // nothing.
    if (found == known.end()) return no_steps();
    label_ids.push_back(found->second);
  }
  // Every node points to one label group, so choosing the groups that hold all the wanted labels
  // chooses the nodes without reading them.
  const Ids groups = catalog::label_groups_with_all_labels(db.catalog, db.connection, label_ids);
  if (groups.empty()) return no_steps();
  const auto [whole, partial] = doomed_label_classes(db, groups);
  const std::string node_delta_sql = label_delete_shape_deltas_sql(whole, partial);
  const IndexPresence indexes = index_presence(db);
  // Both counts are taken at planning time and serve only to choose between the two scripts; an
  // empty node table skips the second query.
  const std::int64_t total = sqlite::query_int(db.connection, "SELECT count(*) FROM node");
  const std::int64_t doomed =
      total < 1 ? 0
                : sqlite::query_int(db.connection,
                                    fmt::format("SELECT count(*) FROM node INDEXED BY idx_node_label_group "
                                                "WHERE label_group_id IN ({})",
                                                fmt::join(groups, ", ")));
  engine::StatementPlan plan;
  // A rewrite would fire the index triggers for every survivor too.
  if (label_delete_rewrites(doomed, total) && !indexes.fulltext && !indexes.vector) {
    // The rewrite is a single step holding the whole script, with no BeginImmediate or Commit
    // added around it here.
    plan.ops.emplace_back(engine::op::StandaloneGraphRewrite{rewrite_script(groups, node_delta_sql)});
    return plan;
  }
  plan.ops.emplace_back(engine::op::BeginImmediate{});
  // Tables left by an earlier run are dropped first, because the collecting SQL creates its table
  // unconditionally.
  plan.ops.emplace_back(engine::op::Exec{
      drop_tables_sql({kDetachDeleteNodes, kDetachDeleteEdges}) + "\n" + collect_doomed_groups_sql(groups)});
  append_detach_script(plan.ops, node_delta_sql, indexes);
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

std::optional<engine::StatementPlan> try_value_keyed_detach_delete(const backend::Store& db,
                                                                   const std::vector<ql::Clause>& clauses) {
  using namespace bulk_delete_detail;
  const ql::NodePattern* node = deleted_node(db, clauses);
  // Only the first label is looked up below, so a pattern with several labels is declined.
  if (node == nullptr || node->labels.size() > 1) return std::nullopt;
  const auto& where = std::get<ql::MatchClause>(clauses[0]).where_;
  if (!where) return std::nullopt;
  const auto keyed = keyed_in_list(*where, *node->var);
  if (!keyed) return std::nullopt;
  const std::optional<std::vector<types::StoredCell>> values = in_list_cells(*keyed->second);
  if (!values) return std::nullopt;
  // Without a label the join asks only that the node exists; with one, it is replaced by a join
  // that also limits the label group.
  std::string join = "JOIN node AS n ON n.id = np.node_id";
  if (!node->labels.empty()) {
    const auto label_id = catalog::label_type_id_lookup(db.connection, db.catalog, node->labels.front());
    if (!label_id) return no_steps();
    const Ids groups = catalog::label_group_id_lookup(db.catalog, db.connection, *label_id);
    if (groups.empty()) return no_steps();
    join = fmt::format("JOIN node AS n INDEXED BY idx_node_label_group\n  ON n.id = np.node_id\n"
                       " AND n.label_group_id IN ({})",
                       fmt::join(groups, ", "));
  }
  const auto key_id = catalog::key_id_lookup(db.connection, db.catalog, keyed->first);
  // A key that was never stored, or a list with no comparable value, matches no node. Returning
  // here also keeps an empty VALUES list out of the script.
  if (!key_id || values->empty()) return no_steps();
  const std::optional<std::string> text_index = catalog::np_text_index_for_key(db.connection, *key_id);
  const IndexPresence indexes = index_presence(db);
  engine::StatementPlan plan;
  plan.ops.emplace_back(engine::op::BeginImmediate{});
  plan.ops.emplace_back(engine::op::Exec{collect_by_values_sql(*values, join, *key_id, text_index)});
  // Nodes picked by value need not empty any label, so the general delta SQL counts the collected
  // nodes instead of negating stored totals.
  append_detach_script(plan.ops, detach_delete_node_delta_sql(), indexes);
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

}  // namespace zarn::runtime::bulk
