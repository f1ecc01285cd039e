/*
 * Performs the benchmark's writes (a new person, a new relationship, a changed score) as prepared
 * SQL on the storage tables, raising the stored graph-shape counts along with the inserts. The
 * constructor puts dictionary ids into the statements, so the database should already hold the
 * loaded graph. write opens no transaction; the caller puts begin and commit around one or more
 * calls. shape_count_differences recounts the rows afterwards and reports where the stored counts
 * disagree.
 */
#include "sql_writer.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <variant>

#include "sqlite_helpers.h"

namespace zarn_bench {
namespace {

// Steps a statement to its end and resets it, keeping its bindings.
void step_write(sqlite3* db, sqlite3_stmt* stmt) {
  int rc = 0;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  // Resetting before the check leaves the statement usable after an error as well; rc was saved
  // from the last step.
  sqlite3_reset(stmt);
  check_sqlite(db, rc, sqlite3_sql(stmt));
}

// Returns the first match as a reference into args, so it is valid only as long as args is. A
// missing name throws.
const WriteArg& arg_named(const WriteArgs& args, const char* name) {
  for (const WriteArg& arg : args)
    if (std::string_view(arg.name) == name) return arg;
  throw std::runtime_error(std::string("no argument ") + name);
}

// std::get throws std::bad_variant_access if the argument holds another type; nothing is
// converted.
std::int64_t int_arg(const WriteArgs& args, const char* name) { return std::get<std::int64_t>(arg_named(args, name).value); }

// The statements of a write per call. Every person holds an integer id, a
// text name and a float score, so the written property rows and counters
// exist before the writes, and a float score replaced by a float leaves the
// counts as they are.
constexpr const char* kWriteSql[] = {
    "SELECT p.id FROM {start}",
    "INSERT INTO node(label_group_id) VALUES ({group})",
    "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, {k_id}, ?2), (?1, {k_name}, ?3)",
    "UPDATE graph_shape_node_scope SET owner_count = owner_count + 1 WHERE label_id = {person}",
    "UPDATE graph_shape_node_property SET present_count = present_count + 1 WHERE label_id = {person} AND tag = '' "
    "AND ((key_id = {k_id} AND storage_class = 'integer') OR (key_id = {k_name} AND storage_class = 'text'))",
    "INSERT INTO edge(from_node, to_node, type_id) VALUES (?1, ?2, {knows})",
    "INSERT INTO edge_property(edge_id, key_id, value) VALUES (?1, {k_since}, ?2)",
    "UPDATE graph_shape_edge_scope SET owner_count = owner_count + 1 "
    "WHERE type_id = {knows} AND source_label_id = {person} AND target_label_id = {person}",
    "UPDATE graph_shape_edge_property SET present_count = present_count + 1 "
    "WHERE type_id = {knows} AND source_label_id = {person} AND target_label_id = {person} "
    "AND key_id = {k_since} AND storage_class = 'integer' AND tag = ''",
    "UPDATE node_property SET value = ?2 WHERE node_id = ?1 AND key_id = {k_score}",
};

// The stored graph-shape counts against counts of the rows, both ways where
// a row may be missing on either side: every row a query yields is a
// difference.
constexpr const char* kShapeChecks[] = {
    "SELECT 'persons', owner_count FROM graph_shape_node_scope WHERE label_id = {person} "
    "EXCEPT SELECT 'persons', count(*) FROM node WHERE label_group_id IN ({persons})",
    "SELECT 'person property', key_id, storage_class, present_count FROM graph_shape_node_property "
    "WHERE label_id = {person} EXCEPT SELECT 'person property', np.key_id, typeof(np.value), count(*) "
    "FROM node_property np JOIN node p ON p.id = np.node_id AND p.label_group_id IN ({persons}) GROUP BY 2, 3",
    "SELECT 'stored person property', np.key_id, typeof(np.value), count(*) "
    "FROM node_property np JOIN node p ON p.id = np.node_id AND p.label_group_id IN ({persons}) GROUP BY 2, 3 "
    "EXCEPT SELECT 'stored person property', key_id, storage_class, present_count FROM graph_shape_node_property "
    "WHERE label_id = {person}",
    "SELECT 'knows', owner_count FROM graph_shape_edge_scope WHERE type_id = {knows} "
    "EXCEPT SELECT 'knows', count(*) FROM edge WHERE type_id = {knows}",
    "SELECT 'knows property', key_id, storage_class, present_count FROM graph_shape_edge_property "
    "WHERE type_id = {knows} EXCEPT SELECT 'knows property', ep.key_id, typeof(ep.value), count(*) "
    "FROM edge_property ep JOIN edge e ON e.id = ep.edge_id AND e.type_id = {knows} GROUP BY 2, 3",
};

// Joins the cells with "|", so a wrong person count reads like "persons|1001". SQLite turns
// numbers into text here, and a null pointer is written as "null".
std::string row_line(sqlite3_stmt* stmt) {
  std::string line;
  for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
    if (c != 0) line += "|";
    const unsigned char* text = sqlite3_column_text(stmt, c);
    line += text != nullptr ? reinterpret_cast<const char*>(text) : "null";
  }
  return line;
}

}  // namespace

// person_, persons_ and knows_ are kept as members because shape_count_differences formats its
// checks from them later.
SqlWriter::SqlWriter(const std::string& path) : db_(open_sql(path)) {
  const auto key = [&](const char* name) { return dictionary_id(db_, "key_dict", "name", name); };
  person_ = dictionary_id(db_, "label_type", "type", "Person");
  knows_ = dictionary_id(db_, "edge_type", "type", "KNOWS");
  since_ = key("since");
  persons_ = label_groups(db_, person_);
  // The group of nodes labelled Person alone.
  const std::int64_t group = dictionary_id(db_, "label_group", "signature", std::to_string(person_).c_str());
  // The start fragment has placeholders of its own and is filled first, as fmt would not expand
  // them once inserted.
  const std::string start = fmt::format(kStartPerson, fmt::arg("k_id", key("id")), fmt::arg("persons", persons_));
  for (std::size_t s = 0; s < kStatementCount; ++s) {
    // Statements are later picked by constants such as kFindPerson, so kWriteSql must stay in the
    // order of those constants.
    statements_[s] = prepare_sql(
        db_, fmt::format(fmt::runtime(kWriteSql[s]), fmt::arg("start", start), fmt::arg("group", group),
                         fmt::arg("person", person_), fmt::arg("knows", knows_), fmt::arg("k_id", key("id")),
                         fmt::arg("k_name", key("name")), fmt::arg("k_score", key("score")),
                         fmt::arg("k_since", since_)));
  }
}

SqlWriter::~SqlWriter() {
  for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

// IMMEDIATE takes the write lock at once. A plain BEGIN would take it at the first write, and a
// transaction that had begun by looking up a person could then fail halfway with SQLITE_BUSY.
void SqlWriter::begin() { exec_sql(db_, "BEGIN IMMEDIATE"); }

// Rows and their counts become visible to other connections together.
void SqlWriter::commit() { exec_sql(db_, "COMMIT"); }

// Index 0 creates a person and 1 a relationship; any other index sets a score.
void SqlWriter::write(std::size_t index, const WriteArgs& args) {
  switch (index) {
    case 0: create_person(args); break;
    case 1: create_knows(args); break;
    default: set_score(args); break;
  }
}

// Collects all matches and resets the query before the caller writes, so no SELECT is open on
// tables being changed. The result is empty for an unknown id and has several nodes if they share
// one.
std::vector<std::int64_t> SqlWriter::persons_with_id(std::int64_t id) {
  sqlite3_stmt* find = statements_[kFindPerson];
  sqlite3_bind_int64(find, 1, id);
  std::vector<std::int64_t> nodes;
  int rc = 0;
  while ((rc = sqlite3_step(find)) == SQLITE_ROW) nodes.push_back(sqlite3_column_int64(find, 0));
  sqlite3_reset(find);
  check_sqlite(db_, rc, "finding a person");
  return nodes;
}

// The node goes in first because its rowid is the node_id of the properties. One INSERT then
// writes both the id and the name row.
void SqlWriter::create_person(const WriteArgs& args) {
  step_write(db_, statements_[kInsertNode]);
  sqlite3_stmt* properties = statements_[kInsertPersonProperties];
  const auto& name = std::get<std::string>(arg_named(args, "name").value);
  // Has to be read before the property INSERT runs, which may change the last rowid.
  sqlite3_bind_int64(properties, 1, sqlite3_last_insert_rowid(db_));
  sqlite3_bind_int64(properties, 2, int_arg(args, "id"));
  // SQLite borrows the string here; name refers into args, which lives through the step below.
  sqlite3_bind_text(properties, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  step_write(db_, properties);
  step_write(db_, statements_[kCountPerson]);
  // One UPDATE raises two counters, that of integer ids and that of text names. An UPDATE adds no
  // missing row, so both must exist already.
  step_write(db_, statements_[kCountPersonProperties]);
}

// Links every source to every target: two nodes matching a and one matching b give two
// relationships, each with its own property row and count increments. No match on either side
// writes nothing.
void SqlWriter::create_knows(const WriteArgs& args) {
  const std::vector<std::int64_t> sources = persons_with_id(int_arg(args, "a"));
  if (sources.empty()) return;
  // Both lookups are finished before the first INSERT.
  const std::vector<std::int64_t> targets = persons_with_id(int_arg(args, "b"));
  for (std::int64_t source : sources) {
    for (std::int64_t target : targets) {
      sqlite3_stmt* edge = statements_[kInsertEdge];
      sqlite3_bind_int64(edge, 1, source);
      sqlite3_bind_int64(edge, 2, target);
      step_write(db_, edge);
      sqlite3_stmt* since = statements_[kInsertSince];
      // The rowid of the new relationship, read before the INSERT of its property.
      sqlite3_bind_int64(since, 1, sqlite3_last_insert_rowid(db_));
      sqlite3_bind_int64(since, 2, int_arg(args, "s"));
      step_write(db_, since);
      step_write(db_, statements_[kCountKnows]);
      step_write(db_, statements_[kCountSince]);
    }
  }
}

// Gives the value to each node with the id; an unknown id changes nothing. The argument must hold
// a double, as std::get does not convert an integer.
void SqlWriter::set_score(const WriteArgs& args) {
  const double value = std::get<double>(arg_named(args, "v").value);
  for (std::int64_t node : persons_with_id(int_arg(args, "id"))) {
    sqlite3_stmt* update = statements_[kUpdateScore];
    sqlite3_bind_int64(update, 1, node);
    sqlite3_bind_double(update, 2, value);
    step_write(db_, update);
  }
}

// Each line shows the left side of an EXCEPT: a stored count of 1001 against 1000 person nodes
// gives "persons|1001". Person properties are compared both ways, so one wrong count there gives
// two lines, one with the stored and one with the counted number.
std::vector<std::string> SqlWriter::shape_count_differences() {
  std::vector<std::string> differences;
  for (const char* check : kShapeChecks) {
    // Prepared on each call and finalized after use, apart from the statements the writes reuse.
    sqlite3_stmt* stmt = prepare_sql(db_, fmt::format(fmt::runtime(check), fmt::arg("person", person_),
                                                      fmt::arg("persons", persons_), fmt::arg("knows", knows_)));
    while (sqlite3_step(stmt) == SQLITE_ROW) differences.push_back(row_line(stmt));
    sqlite3_finalize(stmt);
  }
  return differences;
}

}  // namespace zarn_bench
