/*
 * Fills the SQLite storage tables with a generated graph through prepared INSERTs and answers the
 * benchmark's queries there in SQL. load_by_hand commits persons and their properties first, then
 * passes the relationships to insert_knows_by_hand, which opens its own connection and finds the
 * nodes through their stored id property. SqlRunner comes after both, because its constructor
 * looks up dictionary ids, some of them added by the relationship load, and writes them into the
 * statement texts. run and read then step the same statements through each_row and differ in what
 * they do with a cell.
 */
#include "sql_runner.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "sqlite_helpers.h"

namespace zarn_bench {
namespace {

// Executes a prepared INSERT with its bindings and resets it.
void step_insert(sqlite3* db, sqlite3_stmt* stmt) {
  // An INSERT that returns no rows finishes in one step, so no loop is needed.
  check_sqlite(db, sqlite3_step(stmt), sqlite3_sql(stmt));
  // Parameters can be bound again only after a reset. The reset keeps the old bindings, which lets
  // load_by_hand bind a node id once for all properties of a person.
  sqlite3_reset(stmt);
}

// The type is asked for before any value is read, since sqlite3_column_text may convert the cell
// and leave its type undefined.
std::string column_text(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return "null";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return float_cell(sqlite3_column_double(stmt, column));
    default:
      // Braces evaluate left to right, so the text is fetched before its length;
      // sqlite3_column_bytes then counts the bytes of that UTF-8 form.
      return {reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
              static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
  }
}

// Texts follow kQueries (Q8 and Q8u are built by hop_chain_sql). Cities are
// all texts here, so SQLite's order of them is Cypher's; Cypher sorts a null
// score first in descending order.
constexpr std::array<const char*, kQueries.size()> kHandWritten = {
    "SELECT nm.value AS name FROM {start} "
    "LEFT JOIN node_property nm ON nm.node_id = p.id AND nm.key_id = {k_name}",
    "SELECT fn.value AS name FROM {start} "
    "JOIN edge e ON e.from_node = p.id AND e.type_id = {knows} "
    "LEFT JOIN node_property fn ON fn.node_id = e.to_node AND fn.key_id = {k_name}",
    "SELECT count(DISTINCT e2.to_node) AS n FROM {start} "
    "JOIN edge e1 ON e1.from_node = p.id AND e1.type_id = {knows} "
    "JOIN edge e2 ON e2.from_node = e1.to_node AND e2.type_id = {knows} AND e2.id <> e1.id "
    "AND e2.to_node <> p.id",
    "SELECT c.value AS city, count(*) AS n FROM node p "
    "LEFT JOIN node_property c ON c.node_id = p.id AND c.key_id = {k_city} "
    "WHERE p.label_group_id IN ({persons}) "
    "GROUP BY c.value ORDER BY n DESC, c.value IS NULL, c.value",
    "SELECT nm.value AS name, sc.value AS score FROM node p "
    "JOIN node_property ag ON ag.node_id = p.id AND ag.key_id = {k_age} "
    "LEFT JOIN node_property nm ON nm.node_id = p.id AND nm.key_id = {k_name} "
    "LEFT JOIN node_property sc ON sc.node_id = p.id AND sc.key_id = {k_score} "
    "WHERE p.label_group_id IN ({persons}) "
    "AND typeof(ag.value) IN ('integer', 'real') AND ag.value > 30 "
    "ORDER BY sc.value IS NULL DESC, sc.value DESC LIMIT 10",
    "SELECT fn.value AS name FROM {start} "
    "JOIN edge e ON e.from_node = p.id AND e.type_id = {knows} "
    "JOIN edge_property s ON s.edge_id = e.id AND s.key_id = {k_since} "
    "AND typeof(s.value) IN ('integer', 'real') AND s.value > 2019 "
    "LEFT JOIN node_property fn ON fn.node_id = e.to_node AND fn.key_id = {k_name}",
    "SELECT count(*) AS n FROM edge WHERE type_id = {knows}",
    "SELECT count(*) AS n FROM {start} {hops}",
    "SELECT count(*) AS n FROM node_property a0 CROSS JOIN node p ON p.id = a0.node_id "
    "AND p.label_group_id IN ({persons}) {hops} "
    "WHERE a0.key_id = {k_age} AND typeof(a0.value) IN ('integer', 'real') AND a0.value = 18",
};

// The numeric test `age_test` (say "< 25") of property `key` of node `node`.
std::string age_join(const std::string& alias, const std::string& node, std::int64_t key, const char* age_test) {
  // The typeof test is needed because SQLite sorts every text above every number, so a text age
  // would pass a test such as "> 30". CROSS JOIN makes SQLite keep the written table order. The
  // trailing space lets the next fragment be appended directly.
  return fmt::format(
      "CROSS JOIN node_property {0} ON {0}.node_id = {1}.id AND {0}.key_id = {2} "
      "AND typeof({0}.value) IN ('integer', 'real') AND {0}.value {3} ",
      alias, node, key, age_test);
}

// Relationships e1, e2, ... without a direction from node `p` through
// nodes n1, n2, ... (Persons, in the order written), each read through the
// two endpoint indexes of its near end: the far end is the end that is not
// the near one, and the type test is kept out of index choice (SQLite would
// rather scan the type). Node k's age passes ages[k - 1] when there is one.
std::string hop_chain_sql(std::size_t hops, std::int64_t knows, const std::string& persons, std::int64_t age_key,
                          const std::vector<const char*>& ages) {
  std::string sql;
  std::string near = "p";
  // Each pass appends one relationship and the node at its far end. For k = 2 the near node is n1,
  // the relationship e2 and the far node n2.
  for (std::size_t k = 1; k <= hops; ++k) {
    const std::string e = fmt::format("e{}", k);
    const std::string far = fmt::format("n{}", k);
    sql += fmt::format("CROSS JOIN edge {0} ON ({0}.from_node = {1}.id OR {0}.to_node = {1}.id) AND +{0}.type_id = {2} ",
                       e, near, knows);
    // Compares with each earlier relationship, so k = 3 adds e3.id <> e1.id and e3.id <> e2.id.
    // Only relationships must differ; a node may be met again.
    for (std::size_t j = 1; j < k; ++j) sql += fmt::format("AND {}.id <> e{}.id ", e, j);
    // A relationship from a node to itself matches the OR above once, and the CASE then gives that
    // same node as the far end.
    sql += fmt::format(
        "CROSS JOIN node {0} ON {0}.id = CASE WHEN {1}.from_node = {2}.id THEN {1}.to_node ELSE {1}.from_node END "
        "AND {0}.label_group_id IN ({3}) ",
        far, e, near, persons);
    // A list shorter than the chain leaves the later nodes without an age test: with two tests and
    // three hops, n3 may have any age or none.
    if (k <= ages.size()) sql += age_join(fmt::format("a{}", k), far, age_key, ages[k - 1]);
    near = far;
  }
  return sql;
}

// The position matters: load_by_hand picks the Person field to bind by the same index, so a
// reordered name would store values under the wrong key.
constexpr const char* kPersonKeys[] = {"id", "name", "age", "city", "score"};

}  // namespace

// Seventeen significant digits are enough to tell any two doubles apart. The form shows no type:
// 2.0 becomes "2", just like the integer 2, and 0.1 becomes "0.10000000000000001".
std::string float_cell(double value) { return fmt::format("{:.17g}", value); }

// Times the persons from BEGIN to COMMIT, without the opening of the file, and takes the
// relationship time from insert_knows_by_hand. An exception closes the connection before COMMIT
// and is passed on.
LoadSeconds load_by_hand(const Graph& graph, const std::string& path) {
  sqlite3* db = open_sql(path);
  LoadSeconds seconds;
  try {
    const auto start = std::chrono::steady_clock::now();
    // Without an open transaction each INSERT would commit on its own, and the commits would swamp
    // the time measured.
    exec_sql(db, "BEGIN");
    exec_sql(db,
             "INSERT OR IGNORE INTO label_type(type) VALUES ('Person');"
             "INSERT OR IGNORE INTO key_dict(name) VALUES ('id'), ('name'), ('age'), ('city'), ('score');");
    // The id is read back by name, because an ignored INSERT does not set
    // sqlite3_last_insert_rowid.
    const std::int64_t person = dictionary_id(db, "label_type", "type", "Person");
    // The signature of a group with one label is that label's id in decimal: if Person has id 1,
    // the signature is '1'. The second INSERT finds the group by signature, so it works whether
    // the group is new or was there before.
    const std::string group_sql = fmt::format(
        "INSERT OR IGNORE INTO label_group(signature, labels_json) VALUES ('{0}', '[\"Person\"]');"
        "INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal) "
        "SELECT id, {0}, 0 FROM label_group WHERE signature = '{0}';",
        person);
    exec_sql(db, group_sql.c_str());
    const std::int64_t group = dictionary_id(db, "label_group", "signature", std::to_string(person).c_str());
    std::array<std::int64_t, 5> keys{};
    for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = dictionary_id(db, "key_dict", "name", kPersonKeys[k]);

    sqlite3_stmt* node = prepare_sql(db, "INSERT INTO node(label_group_id) VALUES (?1)");
    sqlite3_stmt* property = prepare_sql(db, "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, ?2, ?3)");
    for (const Person& p : graph.persons) {
      sqlite3_bind_int64(node, 1, group);
      step_insert(db, node);
      // Must be read before the first property INSERT, which may change the last rowid. The
      // binding then holds for all the property rows of this person.
      sqlite3_bind_int64(property, 1, sqlite3_last_insert_rowid(db));
      for (std::size_t k = 0; k < keys.size(); ++k) {
        sqlite3_bind_int64(property, 2, keys[k]);
        switch (k) {
          case 0: sqlite3_bind_int64(property, 3, p.id); break;
          // SQLITE_STATIC makes SQLite keep the pointer without copying, so the string has to stay
          // unchanged while it is bound; the const graph outlives the statement.
          case 1: sqlite3_bind_text(property, 3, p.name.data(), static_cast<int>(p.name.size()), SQLITE_STATIC); break;
          case 2: sqlite3_bind_int64(property, 3, p.age); break;
          case 3: sqlite3_bind_text(property, 3, p.city.data(), static_cast<int>(p.city.size()), SQLITE_STATIC); break;
          default: sqlite3_bind_double(property, 3, p.score); break;
        }
        step_insert(db, property);
      }
    }
    sqlite3_finalize(node);
    sqlite3_finalize(property);
    // The graph-shape counts Zarn keeps, set once from the loaded rows.
    const std::string shape_sql = fmt::format(
        "INSERT INTO graph_shape_node_scope(label_id, owner_count) SELECT {0}, count(*) FROM node "
        "WHERE label_group_id = {1} HAVING count(*) > 0;"
        "INSERT INTO graph_shape_node_property(label_id, key_id, storage_class, tag, present_count) "
        "SELECT {0}, key_id, typeof(value), '', count(*) FROM node_property GROUP BY key_id, typeof(value);",
        person, group);
    // Runs after the inserts because it counts their rows. HAVING drops the scope row for a graph
    // without persons, so no zero count is stored. A key whose values have two storage classes
    // gets a row for each.
    exec_sql(db, shape_sql.c_str());
    exec_sql(db, "COMMIT");
    // Taken after COMMIT, so the cost of the commit is part of the result.
    seconds.nodes = seconds_since(start);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  sqlite3_close_v2(db);
  // The other connection sees the persons only because they are committed by now; 0 starts at the
  // first relationship.
  seconds.relationships = insert_knows_by_hand(graph, path, 0);
  return seconds;
}

// Can be called again with a later `first` to append to relationships already stored. A `first` at
// or past the end inserts nothing but still renews the counts.
double insert_knows_by_hand(const Graph& graph, const std::string& path, std::size_t first) {
  sqlite3* db = open_sql(path);
  double seconds = 0;
  try {
    // Node ids by person id, read before the clock starts.
    std::unordered_map<std::int64_t, std::int64_t> node_of_person;
    // Maps the benchmark's person id to the node id SQLite assigned. Should two nodes share a
    // person id, emplace keeps the first one read.
    sqlite3_stmt* nodes = prepare_sql(
        db, "SELECT np.value, np.node_id FROM node_property np JOIN key_dict k ON k.id = np.key_id "
            "WHERE k.name = 'id'");
    while (sqlite3_step(nodes) == SQLITE_ROW)
      node_of_person.emplace(sqlite3_column_int64(nodes, 0), sqlite3_column_int64(nodes, 1));
    sqlite3_finalize(nodes);

    const auto start = std::chrono::steady_clock::now();
    exec_sql(db, "BEGIN");
    // OR IGNORE matters for a later call, when the type and the key are already in the
    // dictionaries.
    exec_sql(db, "INSERT OR IGNORE INTO edge_type(type) VALUES ('KNOWS');"
                 "INSERT OR IGNORE INTO key_dict(name) VALUES ('since');");
    const std::int64_t person = dictionary_id(db, "label_type", "type", "Person");
    const std::int64_t knows = dictionary_id(db, "edge_type", "type", "KNOWS");
    const std::int64_t since = dictionary_id(db, "key_dict", "name", "since");
    sqlite3_stmt* edge = prepare_sql(db, "INSERT INTO edge(from_node, to_node, type_id) VALUES (?1, ?2, ?3)");
    sqlite3_stmt* edge_property =
        prepare_sql(db, "INSERT INTO edge_property(edge_id, key_id, value) VALUES (?1, ?2, ?3)");
    for (std::size_t i = first; i < graph.knows.size(); ++i) {
      const Knows& k = graph.knows[i];
      // k.from and k.to are positions in graph.persons, not ids. With k.from = 2, persons[2] might
      // have id 17, and 17 is what the map turns into a node id. at() throws when that person is
      // not in the database, which ends the load before COMMIT.
      sqlite3_bind_int64(edge, 1, node_of_person.at(graph.persons[k.from].id));
      sqlite3_bind_int64(edge, 2, node_of_person.at(graph.persons[k.to].id));
      sqlite3_bind_int64(edge, 3, knows);
      step_insert(db, edge);
      // Read before the property INSERT below, which may change the last rowid.
      sqlite3_bind_int64(edge_property, 1, sqlite3_last_insert_rowid(db));
      sqlite3_bind_int64(edge_property, 2, since);
      sqlite3_bind_int64(edge_property, 3, k.since);
      step_insert(db, edge_property);
    }
    sqlite3_finalize(edge);
    sqlite3_finalize(edge_property);
    // The relationship graph-shape counts, set again from every KNOWS.
    const std::string shape_sql = fmt::format(
        "DELETE FROM graph_shape_edge_scope WHERE type_id = {1};"
        "DELETE FROM graph_shape_edge_property WHERE type_id = {1};"
        "INSERT INTO graph_shape_edge_scope(type_id, source_label_id, target_label_id, owner_count) "
        "SELECT {1}, {0}, {0}, count(*) FROM edge WHERE type_id = {1} HAVING count(*) > 0;"
        "INSERT INTO graph_shape_edge_property(type_id, source_label_id, target_label_id, key_id, storage_class, "
        "tag, present_count) SELECT {1}, {0}, {0}, ep.key_id, typeof(ep.value), '', count(*) FROM edge_property ep "
        "JOIN edge e ON e.id = ep.edge_id WHERE e.type_id = {1} GROUP BY ep.key_id, typeof(ep.value);",
        person, knows);
    // Deleting first keeps a repeated call from leaving two sets of counts. The new counts cover
    // all stored KNOWS, not just those from `first` on. Person stands as both source and target
    // label.
    exec_sql(db, shape_sql.c_str());
    exec_sql(db, "COMMIT");
    seconds = seconds_since(start);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  sqlite3_close_v2(db);
  return seconds;
}

// Prepares everything up front, so run and read spend no time on parsing or dictionary lookups.
SqlRunner::SqlRunner(const std::string& path) : db_(open_sql(path)) {
  const auto key = [&](const char* name) { return dictionary_id(db_, "key_dict", "name", name); };
  const std::int64_t person = dictionary_id(db_, "label_type", "type", "Person");
  const std::int64_t knows = dictionary_id(db_, "edge_type", "type", "KNOWS");
  const std::int64_t age = key("age");
  const std::string persons = label_groups(db_, person);
  // Filled in a pass of its own, because fmt does not look for placeholders inside an inserted
  // argument.
  const std::string start =
      fmt::format(kStartPerson, fmt::arg("k_id", key("id")), fmt::arg("persons", persons));
  // One index ties kQueries, kHandWritten and statements_ together, so the SQL texts must keep the
  // order of kQueries.
  for (std::size_t q = 0; q < kQueries.size(); ++q) {
    const std::string name = kQueries[q].name;
    std::string hops;
    // Q8 tests the ages of n1 and n2 and leaves n3 free, while Q8u tests all three.
    if (name == "Q8") hops = hop_chain_sql(3, knows, persons, age, {"< 25", "< 25"});
    if (name == "Q8u") hops = hop_chain_sql(3, knows, persons, age, {"= 19", "= 20", "= 21"});
    // fmt ignores named arguments that a text does not use, so one full set serves every query.
    const std::string sql = fmt::format(
        fmt::runtime(kHandWritten[q]), fmt::arg("start", start), fmt::arg("persons", persons),
        fmt::arg("knows", knows), fmt::arg("k_name", key("name")), fmt::arg("k_age", age),
        fmt::arg("k_city", key("city")), fmt::arg("k_score", key("score")), fmt::arg("k_since", key("since")),
        fmt::arg("hops", hops));
    statements_[q] = prepare_sql(db_, sql);
  }
}

// Statements go first, since sqlite3_close_v2 keeps a connection alive until its last statement is
// finalized.
SqlRunner::~SqlRunner() {
  for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

// Defined here and not in the header because its callers, run and read, are in this file.
template <typename Visit>
void SqlRunner::each_row(std::size_t index, std::optional<std::int64_t> id, Visit visit) {
  sqlite3_stmt* stmt = statements_[index];
  // A reset keeps bindings, so a call without an id leaves parameter 1 as the previous call set
  // it.
  if (id) sqlite3_bind_int64(stmt, 1, *id);
  const int width = sqlite3_column_count(stmt);
  int rc = 0;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) visit(stmt, width);
  // The reset comes before the check so that an error, too, leaves the statement ready for the
  // next call; rc already holds the result of the last step.
  sqlite3_reset(stmt);
  check_sqlite(db_, rc, kQueries[index].name);
}

// column_text copies each cell, so the rows stay valid after the statement is reset.
Rows SqlRunner::run(std::size_t index, std::optional<std::int64_t> id) {
  Rows rows;
  each_row(index, id, [&](sqlite3_stmt* stmt, int width) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < width; ++c) row.push_back(column_text(stmt, c));
  });
  return rows;
}

// Passes each value on by its storage class, with row() called ahead of the cells of each row.
void SqlRunner::read(std::size_t index, std::optional<std::int64_t> id, CellSink& sink) {
  each_row(index, id, [&](sqlite3_stmt* stmt, int width) {
    sink.row();
    for (int c = 0; c < width; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL: sink.null(); break;
        case SQLITE_INTEGER: sink.integer(sqlite3_column_int64(stmt, c)); break;
        case SQLITE_FLOAT: sink.real(sqlite3_column_double(stmt, c)); break;
        default: {
          // The pointer holds only until the next step or reset, so the sink has to use or copy
          // the bytes during the call. Fetching the text first makes the byte count match it.
          const unsigned char* bytes = sqlite3_column_text(stmt, c);
          sink.text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
          break;
        }
      }
    }
  });
}

}  // namespace zarn_bench
