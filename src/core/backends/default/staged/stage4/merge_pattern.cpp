/*
 * Plans a MERGE as a run of SQL steps over five temporary tables. Rows of the binds table are
 * grouped by their match values and bound ends; each group is looked up in the graph, and a group
 * without a match makes one hop. The pick table then records which hops each row got and whether
 * that row made them, and the actions and the rebuild of the binds work from it. The steps share
 * group_, the list of grouping columns, and the property lists hold indexes into it.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/staged/label_group_filter.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/label_group_sql.h"
#include "core/backends/default/staged/stage4/merge_planner.h"
#include "core/backends/default/staged/stage4/property_upserts.h"

namespace zarn::staged::stage4 {

using engine::ir::DynamicProps;
using engine::ir::MergeNode;
using engine::ir::MergeWrite;

namespace merge_pattern_detail {

std::vector<std::string> group_column_names(const std::vector<MergeGroupColumn>& group, std::string_view prefix) {
  std::vector<std::string> out;
  for (const MergeGroupColumn& column : group) out.push_back(fmt::format("{}{}", prefix, column.column));
  return out;
}

// The ids of a node table column numbered from the last insert, in group
// order: the rows one multi-row INSERT just made.
std::string number_created_sql(std::string_view newk, std::string_view column) {
  // Works only directly after the insert, before another one moves last_insert_rowid(), and only
  // if that insert took consecutive ids in grp order. With a last id of 12 and three groups the
  // base is 9, so the groups get 10, 11 and 12 in ascending order of grp. An empty table has no
  // row to update, so a stale last id does no harm.
  return fmt::format(
      "WITH numbered AS (SELECT grp, ROW_NUMBER() OVER (ORDER BY grp) AS rn FROM {0}), base AS (SELECT "
      "last_insert_rowid() AS last, COUNT(*) AS n FROM {0}) UPDATE {0} SET {1} = (SELECT (base.last - base.n) + "
      "numbered.rn FROM numbered, base WHERE numbered.grp = {0}.grp);\n",
      newk, column);
}

}  // namespace merge_pattern_detail

using namespace merge_pattern_detail;

std::string merge_null_property_message(const std::string& key) {
  return fmt::format("MERGE cannot match a null property value for '{}'", key);
}

// Takes a new planner for each clause because group_ and the property lists are only ever appended
// to. The counter is shared by reference, so the temporary names of several clauses stay apart.
void plan_merge(const WriteTarget& target, const MergeWrite& merge, std::uint64_t& temp_counter, Steps& steps) {
  MergePlanner(target, temp_counter, steps).plan(merge);
}

void MergePlanner::plan(const MergeWrite& merge) {
  tables_ = MergeTables{next_temp_name("__merge_rows", counter_), next_temp_name("__merge_keys", counter_),
                        next_temp_name("__merge_matches", counter_), next_temp_name("__merge_newk", counter_),
                        next_temp_name("__merge_pick", counter_)};
  // The order matters. The group columns shape the tables that follow, null match values have to
  // stop the statement before the graph is changed, and matches are collected before anything is
  // made, so that a new hop is never taken for a match. The actions come before the rebuild
  // because they join the picks to the old row numbers.
  collect_group_columns(merge);
  fill_rows(merge);
  guard_null_keys();
  find_matches(merge);
  create_missing(merge);
  pick_rows();
  run_actions(merge, merge.on_create, true);
  run_actions(merge, merge.on_match, false);
  rebuild_binds(merge);
  const MergeTables& t = tables_;
  push_sql(steps_, fmt::format("DROP TABLE {};\nDROP TABLE {};\nDROP TABLE {};\nDROP TABLE {};\nDROP TABLE {};\n",
                               t.rows, t.keys, t.matches, t.newk, t.pick));
}

// ---- grouping ------------------------------------------------------------------------------------

void MergePlanner::add_props(const DynamicProps& props, std::vector<std::size_t>& columns) {
  // A repeated key is refused while planning, before any SQL of this MERGE is pushed.
  std::set<std::string> seen;
  for (const auto& [key, value] : props) {
    if (!seen.insert(key).second) {
      throw stage4_shape_error(fmt::format("MERGE has duplicate match key '{}'", key));
    }
    // The expression may rely on joins collected in row_joins_, so it holds only where fill_rows
    // adds them after the binds table b. Later steps read the stored column instead of evaluating
    // the expression again.
    const std::string value_sql =
        row_write_expr_sql(target_.context, target_.names, target_.schema, "b", row_joins_, value);
    // An index, not a pointer, is kept because group_ goes on growing. The first property becomes
    // k0, the next k1, across both nodes and the relationship.
    columns.push_back(group_.size());
    group_.push_back(MergeGroupColumn{fmt::format("k{}", group_.size()), canonical_value_sql(value_sql), key,
                                      stage4_key_id_of(target_.context, key)});
  }
}

// Match properties carry their key name, while the columns for bound ends have an empty one. That
// empty key is how fill_rows and guard_null_keys tell node ids from property values.
void MergePlanner::collect_group_columns(const MergeWrite& merge) {
  add_props(merge.left.props, left_props_);
  if (merge.edge) add_props(merge.edge->props, edge_props_);
  if (merge.right) add_props(merge.right->props, right_props_);
  // Rows asking between the same two bound nodes share a group; for an
  // undirected MERGE in either order.
  const bool both_bound = merge.right && merge.left.bound && merge.right->bound;
  const bool undirected = merge.edge && merge.edge->undirected;
  std::string left_id;
  if (merge.left.bound) left_id = bound_node_id_sql(target_.schema, merge.left.var, "b");
  std::string right_id;
  if (merge.right && merge.right->bound) right_id = bound_node_id_sql(target_.schema, merge.right->var, "b");
  // Ordering the pair makes both directions one group: rows with ends (4, 9) and (9, 4) both store
  // bl 4 and br 9. In a directed MERGE they stay two groups, each with its own relationship.
  if (both_bound && undirected) {
    group_.push_back(MergeGroupColumn{"bl", fmt::format("min({}, {})", left_id, right_id), "", 0});
    group_.push_back(MergeGroupColumn{"br", fmt::format("max({}, {})", left_id, right_id), "", 0});
  } else {
    if (!left_id.empty()) group_.push_back(MergeGroupColumn{"bl", left_id, "", 0});
    if (!right_id.empty()) group_.push_back(MergeGroupColumn{"br", right_id, "", 0});
  }
  // Without properties or bound ends, the constant puts all rows in one group, so at most one hop
  // is made however many rows there are. It also keeps the column lists below from being empty.
  if (group_.empty()) group_.push_back(MergeGroupColumn{"g0", "0", "", 0});
}

// A row with a null bound end is filtered out here. It gets no group and no pick, makes nothing,
// and reaches the rebuilt binds table unchanged.
void MergePlanner::fill_rows(const MergeWrite& merge) {
  std::vector<std::string> filters;
  if (merge.left.bound) filters.push_back(fmt::format("{} IS NOT NULL", bound_node_id_sql(target_.schema, merge.left.var, "b")));
  if (merge.right && merge.right->bound) {
    filters.push_back(fmt::format("{} IS NOT NULL", bound_node_id_sql(target_.schema, merge.right->var, "b")));
  }
  std::vector<std::string> defs;
  std::vector<std::string> values;
  for (const MergeGroupColumn& column : group_) {
    // BLOB affinity stores the values without conversion, so the text '1' and the number 1 stay
    // different.
    defs.push_back(column.column + " BLOB");
    values.push_back(fmt::format("({}) AS {}", column.value_sql, column.column));
  }
  const std::vector<std::string> names = group_column_names(group_, "");
  const std::vector<std::string> s_names = group_column_names(group_, "s.");
  // Rows whose match values are equal as Cypher compares them (lists
  // element by element) are one group.
  std::vector<std::string> partition;
  for (std::size_t i = 0; i < group_.size(); ++i)
    partition.push_back(group_[i].key.empty() ? s_names[i] : sql::equality_key_sql(s_names[i]));
  // Each row learns the lowest row number of its group. For rows 1, 2 and 3 with values 'a', 'b'
  // and 'a', "__rn_first" is 1, 2 and 1.
  push_sql(steps_,
           fmt::format("DROP TABLE IF EXISTS {0};\n"
                       "CREATE TEMP TABLE {0}(\"__src_rn\" INTEGER PRIMARY KEY, {1}, \"__rn_first\" INTEGER);\n"
                       "INSERT INTO {0}(\"__src_rn\", {2}, \"__rn_first\") SELECT s.\"__src_rn\", {3}, "
                       "MIN(s.\"__src_rn\") OVER (PARTITION BY {8}) FROM (SELECT b.\"__rn\" AS \"__src_rn\", {4} "
                       "FROM {5} b{6}{7}) s;\n",
                       tables_.rows, fmt::join(defs, ", "), fmt::join(names, ", "), fmt::join(s_names, ", "),
                       fmt::join(values, ", "), target_.binds, row_joins_.sql(),
                       filters.empty() ? "" : fmt::format("\nWHERE {}", fmt::join(filters, " AND ")),
                       fmt::join(partition, ", ")));
  // Keeps one line per group, and its grp is the row number of the group's first row. That is why
  // later steps can join grp to "__rn" of the binds table to read the bound ends.
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {0};\n"
                               "CREATE TEMP TABLE {0}(grp INTEGER PRIMARY KEY, {1});\n"
                               "INSERT INTO {0}(grp, {2}) SELECT \"__src_rn\", {2} FROM {3} WHERE \"__src_rn\" = "
                               "\"__rn_first\";\n",
                               tables_.keys, fmt::join(defs, ", "), fmt::join(names, ", "), tables_.rows));
}

// A null match value can match nothing and make nothing: the statement
// fails naming the key.
void MergePlanner::guard_null_keys() {
  // SQLite accepts RAISE only inside a trigger, hence the one-column table with a trigger that
  // aborts with the inserted text. When no match value is null the SELECT yields no row and the
  // trigger does not fire. If several are null in the row found, CASE names the first in group
  // order. Rows already left out for a null end are not tested.
  std::vector<std::string> cases;
  std::vector<std::string> tests;
  for (const MergeGroupColumn& column : group_) {
    if (column.key.empty()) continue;
    cases.push_back(fmt::format("WHEN {} IS NULL THEN {}", column.column,
                                sql::sql_quote_string(merge_null_property_message(column.key))));
    tests.push_back(column.column + " IS NULL");
  }
  if (tests.empty()) return;
  const std::string guard = next_temp_name("__merge_null_guard", counter_);
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(message TEXT);\n"
                               "CREATE TEMP TRIGGER {0}_fail BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, "
                               "NEW.message); END;\n"
                               "INSERT INTO {0}(message) SELECT CASE {1} END FROM {2} WHERE {3} LIMIT 1;\n"
                               "DROP TRIGGER {0}_fail;\nDROP TABLE {0};\n",
                               guard, fmt::join(cases, " "), tables_.rows, fmt::join(tests, " OR ")));
}

// ---- matching --------------------------------------------------------------------------------------

// The JOIN of a node of the hop under `alias`: `id_test` ties it to the
// row or the relationship; labels and match properties test it further.
std::string MergePlanner::node_match_sql(const MergeNode& node, std::string_view alias,
                                         const std::vector<std::size_t>& columns, std::string_view id_test,
                                         MergeKeyClass first_class) const {
  std::vector<std::string> tests;
  if (!id_test.empty()) tests.emplace_back(id_test);
  if (!node.labels.empty()) {
    std::vector<std::int64_t> ids;
    for (const std::string& label : node.labels) ids.push_back(label_id_of(target_.context, label));
    tests.push_back(fmt::format("{}.label_group_id IN ({})", alias, label_group_filter_sql(std::move(ids))));
  }
  std::string joins;
  std::size_t joined = 0;
  for (const std::size_t i : columns) {
    const MergeGroupColumn& column = group_[i];
    // Only the first property is looked up by storage class; the others narrow what it finds.
    const MergeKeyClass key_class = i == columns.front() ? first_class : MergeKeyClass::Any;
    std::string_view index;
    std::string typed;
    const std::string p = fmt::format("{}_{}", alias, column.column);
    switch (key_class) {
      case MergeKeyClass::Any: break;
      case MergeKeyClass::Number:
        // INDEXED BY makes SQLite reject the statement when it cannot use the named index, so the
        // typeof and prefix tests have to stay in step with the index definitions.
        index = " INDEXED BY idx_np_key_num";
        typed = fmt::format(" AND typeof({}.value) IN ('integer', 'real')", p);
        break;
      case MergeKeyClass::Text:
        index = " INDEXED BY idx_np_key_txt12";
        // The prefix only narrows the search; the full comparison below decides. 'abcdefghijklm'
        // and 'abcdefghijklx' share their first 12 characters and are still told apart.
        typed = fmt::format(" AND typeof({0}.value) = 'text' AND substr({0}.value, 1, 12) = substr(k.{1}, 1, 12)", p,
                            column.column);
        break;
      case MergeKeyClass::Blob:
        index = " INDEXED BY idx_np_keyid_node";
        typed = fmt::format(" AND typeof({}.value) = 'blob'", p);
        break;
    }
    const std::string k = fmt::format("k.{}", column.column);
    // Within one storage class of numbers or text a plain = is enough, and 1 = 1.0 holds in
    // SQLite. The other cases need the comparison that knows about lists.
    const std::string equal = key_class == MergeKeyClass::Number || key_class == MergeKeyClass::Text
                                  ? fmt::format("{}.value = {}", p, k)
                                  : sql::key_value_eq_sql(p + ".value", k);
    const std::string match = fmt::format("{0}.key_id = {1}{2} AND {3} AND {0}.node_id = {4}.id", p, column.key_id,
                                          typed, equal, alias);
    // SQLite joins at most 64 tables: keys past the first few are tested
    // by a lookup each.
    if (joined++ < sql::read::kMaxJoinedLocalFilters) {
      joins += fmt::format("\nJOIN node_property {}{} ON {}", p, index, match);
    } else {
      tests.push_back(fmt::format("EXISTS (SELECT 1 FROM node_property {} WHERE {})", p, match));
    }
  }
  // A node without id test, labels or properties matches every node, and the ON clause still needs
  // a condition. The property joins are put after the node's own JOIN because they refer to its
  // id.
  if (tests.empty()) tests.emplace_back("1");
  return fmt::format("\nJOIN node {} ON {}{}", alias, fmt::join(tests, " AND "), joins);
}

// The matches of every group; `left_class` picks the index the left
// node's first match property is looked up by.
std::string MergePlanner::match_select_sql(const MergeWrite& merge, MergeKeyClass left_class) const {
  const auto bound_id = [this](const MergeNode& node) { return bound_node_id_sql(target_.schema, node.var, "b"); };
  std::string joins = node_match_sql(merge.left, "nl", left_props_,
                                     merge.left.bound ? fmt::format("nl.id = {}", bound_id(merge.left)) : "",
                                     left_class);
  std::string edge_id = "NULL";
  std::string right_id = "NULL";
  if (merge.edge) {
    const bool undirected = merge.edge->undirected;
    // An undirected relationship is read from the left node through both
    // endpoint indexes: "+e.type_id" keeps the type index from driving the
    // OR (SQLite without statistics would read every relationship of the
    // type for each row).
    joins += fmt::format("\nJOIN edge e ON {}e.type_id = {} AND {}", undirected ? "+" : "",
                         edge_type_id_of(target_.context, merge.edge->type),
                         undirected ? "(e.from_node = nl.id OR e.to_node = nl.id)" : "e.from_node = nl.id");
    for (std::size_t n = 0; n < edge_props_.size(); ++n) {
      const MergeGroupColumn& column = group_[edge_props_[n]];
      const std::string match =
          fmt::format("e_{0}.edge_id = e.id AND e_{0}.key_id = {1} AND {2}", column.column, column.key_id,
                      sql::key_value_eq_sql(fmt::format("e_{}.value", column.column), "k." + column.column));
      // The EXISTS form has no JOIN of its own: it continues the ON clause of the join written
      // just before it, so the joined properties have to come first.
      joins += n < sql::read::kMaxJoinedLocalFilters
                   ? fmt::format("\nJOIN edge_property e_{} ON {}", column.column, match)
                   : fmt::format("\nAND EXISTS (SELECT 1 FROM edge_property e_{} WHERE {})", column.column, match);
    }
    // Takes the end that is not the left node. For a relationship from 4 to 9, left node 9 gives 4
    // and left node 4 gives 9; a relationship from a node to itself gives that node again.
    std::string right_test = fmt::format(
        "nr.id = {}", undirected ? "(CASE WHEN e.from_node = nl.id THEN e.to_node ELSE e.from_node END)" : "e.to_node");
    if (merge.right->bound) right_test += fmt::format(" AND nr.id = {}", bound_id(*merge.right));
    joins += node_match_sql(*merge.right, "nr", right_props_, right_test);
    edge_id = "e.id";
    right_id = "nr.id";
  }
  // Bound ends are read from the group's first row, which speaks for the whole group. In an
  // undirected group another row may hold the two ends swapped, but bound variables are not
  // replaced from the picks, so it keeps its own order.
  return fmt::format("SELECT DISTINCT k.grp AS grp, nl.id AS l_id, {} AS e_id, {} AS r_id FROM {} k JOIN {} b ON "
                     "b.\"__rn\" = k.grp{}",
                     edge_id, right_id, tables_.keys, target_.binds, joins);
}

// Stored values and match values compare without conversion: numbers with
// numbers (1 matches 1.0), text with text, blobs byte for byte except lists,
// which compare element by element ([1] matches [1.0]). A left node
// with match properties is found through the property indexes, one storage
// class at a time.
void MergePlanner::find_matches(const MergeWrite& merge) {
  // A bound left node is found by its id and one without properties has no value to look up, so
  // one select does. Otherwise the three selects can be joined with UNION ALL without repeats,
  // because a stored value has just one storage class.
  std::string select;
  if (merge.left.bound || left_props_.empty()) {
    select = match_select_sql(merge, MergeKeyClass::Any);
  } else {
    select = fmt::format("{}\nUNION ALL\n{}\nUNION ALL\n{}", match_select_sql(merge, MergeKeyClass::Number),
                         match_select_sql(merge, MergeKeyClass::Text), match_select_sql(merge, MergeKeyClass::Blob));
  }
  // The matches of a group are numbered from 1 by relationship id, then node ids, which makes the
  // order of the resulting rows repeatable. For a MERGE of a single node e_id is null throughout,
  // so the left id decides.
  push_sql(steps_,
           fmt::format("DROP TABLE IF EXISTS {0};\n"
                       "CREATE TEMP TABLE {0}(grp INTEGER NOT NULL, \"__ord\" INTEGER NOT NULL, l_id INTEGER, e_id "
                       "INTEGER, r_id INTEGER, PRIMARY KEY(grp, \"__ord\")) WITHOUT ROWID;\n"
                       "INSERT INTO {0}(grp, \"__ord\", l_id, e_id, r_id) SELECT s.grp, ROW_NUMBER() OVER (PARTITION "
                       "BY s.grp ORDER BY s.e_id, s.l_id, s.r_id), s.l_id, s.e_id, s.r_id FROM (\n{1}) s;\n",
                       tables_.matches, select));
}

// ---- making what is missing ---------------------------------------------------------------------

void MergePlanner::create_node(const MergeNode& node, std::string_view column, const std::vector<std::size_t>& props) {
  // Fills one id column of the new-hop table. A bound end is copied from the group's first row and
  // nothing is inserted; otherwise one node is made per group.
  const std::string& newk = tables_.newk;
  if (node.bound) {
    push_sql(steps_, fmt::format("UPDATE {0} SET {1} = (SELECT {2} FROM {3} b WHERE b.\"__rn\" = {0}.grp);\n", newk,
                                 column, bound_node_id_sql(target_.schema, node.var, "b"), target_.binds));
    return;
  }
  // Pushes its own step first, so the group exists before the nodes refer to it and its inserts do
  // not come between the node insert and the numbering.
  const std::string label_group = label_group_id_sql(target_.context, steps_, node.labels);
  // ORDER BY grp is what lets the numbering give each group its own node. The property inserts
  // have to wait until the ids are filled in, both because they read them and because they would
  // move last_insert_rowid().
  std::string sql = fmt::format("INSERT INTO node(label_group_id) SELECT {} FROM {} ORDER BY grp;\n", label_group, newk);
  sql += number_created_sql(newk, column);
  for (const std::size_t i : props) {
    sql += fmt::format("INSERT INTO node_property(node_id, key_id, value) SELECT nk.{0}, {1}, k.{2} FROM {3} nk JOIN "
                       "{4} k ON k.grp = nk.grp;\n",
                       column, group_[i].key_id, group_[i].column, newk, tables_.keys);
  }
  // Counts are taken from the stored rows, so these statements follow the inserts. The filter
  // limits them to the nodes just made.
  if (target_.context.keep_graph_shape) {
    const std::string made = fmt::format("IN (SELECT {} FROM {})", column, newk);
    sql += nodes_scope_delta_sql(DeltaSign::Add, "FROM node AS n", "n.id " + made);
    if (!props.empty()) sql += node_properties_delta_sql(DeltaSign::Add, "FROM node_property AS np", "np.node_id " + made);
  }
  push_sql(steps_, std::move(sql));
}

// One hop per group without a match: its new nodes, then the relationship
// from the left end to the right end, as the group's first row names them.
void MergePlanner::create_missing(const MergeWrite& merge) {
  const std::string& newk = tables_.newk;
  // Holds only the groups without a match. If every group matched, the table is empty and the
  // inserts below add nothing.
  push_sql(steps_, fmt::format("DROP TABLE IF EXISTS {0};\n"
                               "CREATE TEMP TABLE {0}(grp INTEGER PRIMARY KEY, l_id INTEGER, e_id INTEGER, r_id "
                               "INTEGER);\n"
                               "INSERT INTO {0}(grp) SELECT k.grp FROM {1} k WHERE NOT EXISTS (SELECT 1 FROM {2} m "
                               "WHERE m.grp = k.grp);\n",
                               newk, tables_.keys, tables_.matches));
  create_node(merge.left, "l_id", left_props_);
  // For a single node e_id and r_id stay null. With a relationship the right node has to be
  // present in the merge, as it is dereferenced without a test.
  if (!merge.edge) return;
  create_node(*merge.right, "r_id", right_props_);
  const std::int64_t type_id = edge_type_id_of(target_.context, merge.edge->type);
  // Both ends have their ids by now, as the insert needs them. An undirected MERGE is stored from
  // left to right too: if the first row has ends (9, 4) and a later one (4, 9), the group makes
  // one relationship from 9 to 4.
  std::string sql =
      fmt::format("INSERT INTO edge(from_node, to_node, type_id) SELECT l_id, r_id, {} FROM {} ORDER BY grp;\n", type_id, newk);
  sql += number_created_sql(newk, "e_id");
  for (const std::size_t i : edge_props_) {
    sql += fmt::format("INSERT INTO edge_property(edge_id, key_id, value) SELECT nk.e_id, {0}, k.{1} FROM {2} nk JOIN "
                       "{3} k ON k.grp = nk.grp;\n",
                       group_[i].key_id, group_[i].column, newk, tables_.keys);
  }
  // The nodes of the hop were counted as they were made, so only the relationship and its
  // properties are added here.
  if (target_.context.keep_graph_shape) {
    const std::string made = fmt::format("IN (SELECT e_id FROM {})", newk);
    sql += edges_scope_delta_sql(DeltaSign::Add, "FROM edge AS e", "e.id " + made);
    if (!edge_props_.empty()) {
      sql += edge_properties_delta_sql(DeltaSign::Add, "FROM edge_property AS ep", "ep.edge_id " + made);
    }
  }
  push_sql(steps_, std::move(sql));
}

// Every row of a group takes every match, or the hop its group made; the
// group's first row is the one that made it.
void MergePlanner::pick_rows() {
  // A group is either in the matches or among the new hops, so the two inserts cannot collide on
  // the primary key. If rows 1 and 3 form group 1 and it had no match, both get the new hop with
  // "__ord" 1. Row 1 equals grp and has created = 1, so it runs ON CREATE; row 3 has 0 and runs ON
  // MATCH.
  push_sql(steps_,
           fmt::format("DROP TABLE IF EXISTS {0};\n"
                       "CREATE TEMP TABLE {0}(\"__src_rn\" INTEGER NOT NULL, \"__ord\" INTEGER NOT NULL, l_id "
                       "INTEGER, e_id INTEGER, r_id INTEGER, created INTEGER NOT NULL, PRIMARY KEY(\"__src_rn\", "
                       "\"__ord\")) WITHOUT ROWID;\n"
                       "INSERT INTO {0}(\"__src_rn\", \"__ord\", l_id, e_id, r_id, created) SELECT r.\"__src_rn\", "
                       "m.\"__ord\", m.l_id, m.e_id, m.r_id, 0 FROM {1} r JOIN {2} m ON m.grp = r.\"__rn_first\";\n"
                       "INSERT INTO {0}(\"__src_rn\", \"__ord\", l_id, e_id, r_id, created) SELECT r.\"__src_rn\", 1, "
                       "nk.l_id, nk.e_id, nk.r_id, r.\"__src_rn\" = nk.grp FROM {1} r JOIN {3} nk ON nk.grp = "
                       "r.\"__rn_first\";\n",
                       tables_.pick, tables_.rows, tables_.matches, tables_.newk));
}

}  // namespace zarn::staged::stage4
