/*
 * Compares a statement's result on a plain graph with its result on a copy that has property
 * indexes. The keys to index are found in the statement's text, the copy is built with the indexes
 * before or after the data, and both sides then run the same text. Reads share the fixture's
 * database, while writes get fresh copies and have their graphs dumped and compared too. A
 * difference that comes only from the order in which conditions are tested is not reported.
 */
#include "index_oracle.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "graph_dump.h"
#include "graph_vocabulary.h"
#include "route_oracle.h"
#include "write_oracle.h"

namespace querycheck {
namespace {

// Whether the statement reads or writes `key` as a property: `x.key` or a
// map entry `key: ...`.
bool names_property(const std::string& text, const std::string& key) {
  // For the key i this matches `n.i` and `{i: 1}` but not `n.id`, because of the word boundary. A
  // list item such as `, s` matches as well, which merely adds an index. Keys are plain letters,
  // so they need no escaping in the pattern.
  const std::regex property("(\\.|[{,]\\s*)" + key + "\\b");
  return std::regex_search(text, property);
}

// One index per property key the statement names, for nodes and for
// relationships (an index covers its key whatever the label or type).
std::vector<std::string> index_commands(const std::string& text) {
  // A key that nodes and relationships share, such as f, gives two commands. A statement that
  // names no key gives none, and the probes below then decline it.
  std::vector<std::string> commands;
  for (const PropertyKey& key : node_keys()) {
    if (names_property(text, key.key)) {
      commands.push_back("CREATE INDEX FOR (n:" + node_labels().front() + ") ON (n." + key.key + ")");
    }
  }
  for (const PropertyKey& key : relationship_keys()) {
    if (names_property(text, key.key)) {
      commands.push_back("CREATE INDEX FOR ()-[r:" + relationship_types().front() + "]-() ON (r." + key.key + ")");
    }
  }
  return commands;
}

// A null db is the sign of failure, and then setup holds just the step that failed. The copy owns
// its database, so it can be moved but not copied.
struct IndexedCopy {
  std::unique_ptr<Database> db;
  std::string setup;  // what was run on it, for reports
  Answer failure;     // a failed step, when db is null
};

IndexedCopy indexed_copy(const TestGraph& graph, const std::vector<std::string>& commands, bool indexes_first) {
  IndexedCopy copy{std::make_unique<Database>(), "", {}};
  std::vector<std::string> steps;
  const std::string create = graph.create_text();
  // A graph whose CREATE text is empty has no such step, since an empty statement is not to be
  // run.
  if (!indexes_first && !create.empty()) steps.push_back(create);
  steps.insert(steps.end(), commands.begin(), commands.end());
  if (indexes_first && !create.empty()) steps.push_back(create);
  for (const std::string& step : steps) {
    Answer answer = copy.db->run(step);
    if (!answer.ok) {
      copy.failure = std::move(answer);
      copy.setup = step;
      // Dropping the database marks the copy as failed; callers test db before they use anything
      // else.
      copy.db.reset();
      return copy;
    }
    // The CREATE is left out, so a report lists only the index commands, joined by semicolons; the
    // suffix added after the loop tells on which side of the graph they ran.
    if (step != create) copy.setup += (copy.setup.empty() ? "" : "; ") + step;
  }
  copy.setup += indexes_first ? " (before the graph)" : " (after the graph)";
  return copy;
}

// An index command or the graph's CREATE failing on the indexed copy.
Finding failed_setup(const IndexedCopy& copy) {
  // The plain side had no such step to run, so an empty successful answer stands in for it
  // opposite the failure.
  Answer built;
  built.ok = true;
  return Finding{"indexes", "a step building the indexed copy failed", "", copy.setup, "without indexes", built,
                 copy.setup, "indexed", copy.failure};
}

}  // namespace

std::optional<Probe> index_read_probe(RandomSource& random, const Query& query) {
  if (index_commands(query.text()).empty()) return std::nullopt;
  // Drawn once here and captured by value, so each run of the probe builds its copy in the same
  // order and needs neither the random source nor the query given to this function.
  const bool indexes_first = random.chance(50);
  return Probe{"indexes", [indexes_first](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::string text = q.text();
                 // The commands come from the query passed to the probe, not from the one it was
                 // made for, so the indexes fit the text that is actually run.
                 IndexedCopy copy = indexed_copy(fixture.graph(), index_commands(text), indexes_first);
                 if (!copy.db) return failed_setup(copy);
                 const Comparison how = query_comparison(q, true, NumberMode::Typed);
                 for (const Route route : {Route::Default, Route::StagedReads}) {
                   // A read leaves the graph as it was, so both routes can use the fixture's
                   // shared database and the one indexed copy.
                   const Answer plain = fixture.reads().run(text, route, q.rows_json);
                   const Answer indexed = copy.db->run(text, route, q.rows_json);
                   // A value error on one side only may come from a condition
                   // the other plan tests after another that drops the row.
                   if (!plain.ok && !indexed.ok) continue;
                   if (auto finding = compare_pair("indexes", text, route_name(route), plain, text,
                                                   std::string(route_name(route)) + ", indexed", indexed, how)) {
                     // When the plain run succeeded, the indexed answer is the one to explain, so
                     // its database is passed along with it; when the plain run failed, the two
                     // sides change places.
                     const bool order_only =
                         plain.ok ? only_condition_order_differs(*copy.db, q, indexed, route, plain, how)
                                  : only_condition_order_differs(fixture.reads(), q, plain, route, indexed, how);
                     // Only this route is excused; the other is still compared.
                     if (order_only) continue;
                     finding->setup = copy.setup;
                     return finding;
                   }
                 }
                 return std::nullopt;
               }};
}

std::optional<Probe> index_write_probe(RandomSource& random, const Query& statement) {
  if (index_commands(statement.text()).empty()) return std::nullopt;
  const bool indexes_first = random.chance(50);
  return Probe{"indexes", [indexes_first](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::string text = q.text();
                 IndexedCopy copy = indexed_copy(fixture.graph(), index_commands(text), indexes_first);
                 if (!copy.db) return failed_setup(copy);
                 // The write changes its database, so it runs on a copy of its own and the
                 // fixture's shared one keeps the original graph.
                 std::unique_ptr<Database> plain_db = fixture.fresh_copy();
                 const Answer plain = plain_db->run(text, Route::Default, q.rows_json);
                 const Answer indexed = copy.db->run(text, Route::Default, q.rows_json);
                 // A value error on one side only may come from a condition
                 // the other plan tests after another that drops the row.
                 const auto fresh_plain = [&fixture] { return fixture.fresh_copy(); };
                 // A write cannot be tried again on a database it has already changed, so the
                 // order check gets a way to build another indexed copy by the same steps. The
                 // temporary's database is moved out, and the rest of it is discarded.
                 const auto fresh_indexed = [&] {
                   return indexed_copy(fixture.graph(), index_commands(text), indexes_first).db;
                 };
                 // The dump of the side that succeeded goes along as the graph the write should
                 // leave; the next test does the same with the sides exchanged.
                 if (plain.ok && !indexed.ok &&
                     write_order_only_differs(q, indexed, Route::Default, plain, graph_dump(*plain_db), fresh_indexed))
                   return std::nullopt;
                 if (!plain.ok && indexed.ok &&
                     write_order_only_differs(q, plain, Route::Default, indexed, graph_dump(*copy.db), fresh_plain))
                   return std::nullopt;
                 // True unless both sides failed: with one failure the ok flags differ, and with
                 // none plain.ok holds. Two failed writes are thus not compared by their answers,
                 // only by the graphs they leave.
                 if (plain.ok != indexed.ok || plain.ok) {
                   if (auto finding = compare_pair("indexes", text, "default", plain, text, "default, indexed", indexed,
                                                   query_comparison(q, true, NumberMode::Typed))) {
                     finding->setup = copy.setup;
                     return finding;
                   }
                 }
                 // Reached after two failures too, so a failed write must leave both graphs alike.
                 // The dumps contain ids, which means both copies have to number their elements
                 // the same way.
                 if (auto finding = compare_pair("indexes", graph_dump_statements(), "after the write", graph_dump(*plain_db),
                                                 graph_dump_statements(), "after the write, indexed", graph_dump(*copy.db),
                                                 Comparison{false, true, NumberMode::Typed, {}})) {
                   // The finding names only the dump queries as its statements, so the write
                   // itself is added to the setup; without it the report could not be replayed.
                   finding->setup = copy.setup + "; " + text;
                   return finding;
                 }
                 return std::nullopt;
               }};
}

}  // namespace querycheck
