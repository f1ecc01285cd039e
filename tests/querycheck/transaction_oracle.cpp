/*
 * Runs one write and one read on several fresh copies of the fixture's graph and compares what
 * they give. The first copy runs both on their own, the second inside a transaction that commits;
 * a third undoes the write twice, by savepoint and by full rollback, and is held against a fourth
 * that gets no write. Answers are compared before the graphs they leave, and the first difference
 * found ends the probe.
 */
#include "transaction_oracle.h"

#include <memory>
#include <string>

#include "graph_dump.h"
#include "query_grammar.h"
#include "route_oracle.h"
#include "write_oracle.h"

namespace querycheck {
namespace {

// A step of the host's own (begin, savepoint, commit) that failed.
Finding failed_step(const std::string& step, const std::string& message) {
  // A finding holds two answers, so a failed step is shown as its error message against an empty
  // answer that succeeded.
  Answer failed;
  failed.error = message;
  Answer fine;
  fine.ok = true;
  return Finding{"transactions", "a transaction step failed", "", step, "inside a transaction", failed, step,
                 "expected", fine};
}

// Rows compared unless both sides fail (a read may fail on either of two
// conditions, in whatever order the plan tests them).
std::optional<Finding> compare_rows(const std::string& what, const std::string& statement, const Answer& inside,
                                    const Answer& apart, const Comparison& how) {
  if (!inside.ok && !apart.ok) return std::nullopt;
  return compare_pair("transactions", statement, what, inside, statement, "on its own", apart, how);
}

// Whether the two answers to the read differ only as a value error against
// rows the read gives with its conditions in another order, on `db`.
bool read_order_only_differs(Database& db, const Query& read, Route route, const Answer& a, const Answer& b,
                             const Comparison& how) {
  // Asked in both directions, because either answer may be the one that failed.
  return only_condition_order_differs(db, read, a, route, b, how) ||
         only_condition_order_differs(db, read, b, route, a, how);
}

std::optional<Finding> compare_graphs(const std::string& what, Database& inside, const std::string& other_label,
                                      Database& other, const std::string& setup) {
  auto finding = compare_pair("transactions", graph_dump_statements(), what, graph_dump(inside),
                              graph_dump_statements(), other_label, graph_dump(other),
                              Comparison{false, true, NumberMode::Typed, {}});
  // The compared statements are the dump's own, so without the setup a report would not say which
  // write and read led to the two graphs.
  if (finding) finding->setup = setup;
  return finding;
}

}  // namespace

// All random choices are made here. The probe captures the read and the route by value and draws
// nothing itself, so applying it again, even to another write, repeats the same read on the same
// route.
std::optional<Probe> transaction_probe(RandomSource& random) {
  QueryGrammar grammar(random);
  const Query read = grammar.read_query();
  const Route route = random.chance(50) ? Route::Default : Route::NoWriteShortcuts;
  return Probe{"transactions", [read, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::string w = q.text(), r = read.text();
                 const Comparison write_how = query_comparison(q, true, NumberMode::Typed);
                 const Comparison read_how = query_comparison(read, true, NumberMode::Typed);
                 const std::string both = w + "; then " + r;

                 std::unique_ptr<Database> apart = fixture.fresh_copy();
                 // Write and read share this copy, so the read sees the write. The copy also
                 // serves later as the expected graph.
                 const Answer written = apart->run(w, route, q.rows_json);
                 const Answer read_after = apart->run(r, route);

                 std::unique_ptr<Database> committed = fixture.fresh_copy();
                 // The transaction calls return an empty string on success and the error message
                 // otherwise.
                 if (std::string e = committed->begin(); !e.empty()) return failed_step("begin", e);
                 const Answer written_inside = committed->run(w, route, q.rows_json);
                 const Answer read_inside = committed->run(r, route);
                 // The commit has to succeed even where the write or the read failed inside the
                 // transaction. It comes before the comparisons, so the graph compared below is
                 // the committed one.
                 if (std::string e = committed->end(true); !e.empty()) return failed_step("commit after " + both, e);
                 // A plan inside a transaction may test the conditions in
                 // another order than the plan on its own: then the two runs
                 // write and read different graphs.
                 const auto fresh = [&fixture] { return fixture.fresh_copy(); };
                 // Applies when exactly one of the two writes failed. Each graph dump belongs to
                 // the answer named just before it. A match ends the whole probe, the rollback
                 // half included, since the graphs then differ for a reason that has nothing to do
                 // with transactions.
                 if (written_inside.ok != written.ok &&
                     (write_order_only_differs(q, written_inside, route, written, graph_dump(*apart), fresh) ||
                      write_order_only_differs(q, written, route, written_inside, graph_dump(*committed), fresh)))
                   return std::nullopt;
                 // Two failed writes pass here and the probe goes on: they must still leave equal
                 // reads and equal graphs.
                 if (auto f = compare_rows("inside a transaction", w, written_inside, written, write_how)) return f;
                 const std::string after_write = "after the write, inside a transaction";
                 // The check runs on the copy that already holds the write, the graph this read
                 // was given. A match skips the comparison of rows but not that of the graphs.
                 if (!read_order_only_differs(*apart, read, route, read_inside, read_after, read_how))
                   if (auto f = compare_rows(after_write, r, read_inside, read_after, read_how)) return f;
                 if (auto f = compare_graphs("committed", *committed, "run on their own", *apart, both)) return f;

                 std::unique_ptr<Database> undone = fixture.fresh_copy();
                 std::unique_ptr<Database> untouched = fixture.fresh_copy();
                 const Answer read_before = untouched->run(r, route);
                 if (std::string e = undone->begin(); !e.empty()) return failed_step("begin", e);
                 if (std::string e = undone->savepoint("before"); !e.empty()) return failed_step("savepoint", e);
                 // The answer is dropped on purpose: whether the write succeeds or fails, the
                 // rollback must leave no trace of it.
                 undone->run(w, route, q.rows_json);
                 if (std::string e = undone->rollback_to("before"); !e.empty()) return failed_step("rollback to savepoint", e);
                 const Answer read_undone = undone->run(r, route);
                 // Rolling back to the savepoint has already removed the first write while the
                 // transaction stayed open. The write runs again so that the full rollback below
                 // has something to undo.
                 undone->run(w, route, q.rows_json);
                 if (std::string e = undone->end(false); !e.empty()) return failed_step("rollback", e);
                 const std::string undone_write = "after the write rolled back to a savepoint";
                 if (!read_order_only_differs(*untouched, read, route, read_undone, read_before, read_how))
                   if (auto f = compare_rows(undone_write, r, read_undone, read_before, read_how)) return f;
                 return compare_graphs("rolled back", *undone, "untouched", *untouched, "a transaction of " + w +
                                                                                         ", rolled back");
               }};
}

}  // namespace querycheck
