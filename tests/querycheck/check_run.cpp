/*
 * Runs a seeded sequence of checks against the library and keeps the tallies that decide the exit
 * status. run() walks the query indexes, renews the graph every few queries and calls run_query(),
 * which draws what kind of case the index gets. Each kind skips statements that are refused,
 * counts what it checks and passes any disagreement to handle(), which sets known faults aside,
 * shrinks the rest and prints each signature once. A query's random draws all come from one source
 * fixed by seed and index, so the order of the draws is part of what a seed means. When memory
 * runs out, the loop stops and leaves a continuation holding the counts so far.
 */
#include "check_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <new>
#include <vector>

#include "alias_oracle.h"
#include "answer_compare.h"
#include "equality_oracle.h"
#include "finding_report.h"
#include "fulltext_oracle.h"
#include "graph_dump.h"
#include "graph_generator.h"
#include "index_oracle.h"
#include "large_literal_oracle.h"
#include "optional_where_oracle.h"
#include "partition_oracles.h"
#include "per_row_oracle.h"
#include "query_grammar.h"
#include "rewrite_oracles.h"
#include "unknown_function_oracle.h"
#include "route_oracle.h"
#include "shrinker.h"
#include "slow_oracle.h"
#include "sql_size_oracle.h"
#include "text_oracle.h"
#include "text_sequence_oracle.h"
#include "transaction_oracle.h"
#include "union_oracle.h"
#include "vector_oracle.h"
#include "wrap_oracle.h"
#include "write_grammar.h"
#include "write_oracle.h"
#include "write_value_oracle.h"

namespace querycheck {
namespace {

// Random streams: queries use their index; graphs a range of their own.
constexpr std::uint64_t kGraphStreams = 1ULL << 40;

// Processor time of this process, so time spent waiting does not use up the run's limit.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The largest counts first, then by name.
std::vector<std::pair<std::string, long long>> by_count(const std::map<std::string, long long>& counts) {
  // The map already yields its entries by name, and the stable sort keeps that order among equal
  // counts: a=3, b=3, c=5 comes out as c, a, b.
  std::vector<std::pair<std::string, long long>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

bool contains(const std::vector<int>& lines, int line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

void CheckRun::count_refusal(const std::string& message) { ++refusals_[refusal_class(message)]; }

// A known fault returns before any shrinking. A new finding is counted before its signature is
// looked up, so repeats that are not printed still raise the count and fail the run.
void CheckRun::handle(const Finding& finding, const Probe& probe, long long index, Fixture& fixture, const Query& query,
                      bool uses_graph) {
  OracleCounts& counts = oracles_[finding.oracle];
  // The hits are read after match(), so the value 1 singles out the first finding of an entry.
  if (const KnownFault* fault = known_.match(finding)) {
    ++counts.known;
    if (options_.show_known && fault->hits == 1) {
      // Marked apart from a disagreement's "====", which summarize_runs.py counts.
      std::string text = report_text(finding, uses_graph ? fixture.graph() : TestGraph{}, options_.seed, index);
      if (text.rfind("====", 0) == 0) text.replace(0, 4, "----");
      std::cout << "(known: " << fault->name << ")\n" << text << std::endl;
    }
    return;
  }
  ++counts.found;
  // The unshrunk case is the fallback, so the printing below is the same with or without
  // shrinking. The count was raised above: an oracle's 20th finding is still shrunk, its 21st is
  // not.
  ShrunkCase shrunk{uses_graph ? fixture.graph() : TestGraph{}, query, finding};
  // Shrinking costs a few hundred runs: the first findings of each oracle only.
  if (options_.shrink && uses_graph && counts.found <= 20) shrunk = shrink(probe, fixture.graph(), query, finding);
  // The signature is taken after shrinking, so different queries that shrink to the same
  // disagreement can be reported as one.
  const std::string signature = finding_signature(shrunk.finding);
  // The old count is tested: 0 lets the first finding through, and later ones only add to the
  // @signature line.
  if (signatures_[signature]++ > 0) return;
  std::cout << report_text(shrunk.finding, shrunk.graph, options_.seed, index);
  if (shrunk.query.text() != query.text()) std::cout << "(shrunk from: " << query.text() << ")\n";
  std::cout << std::endl;
}

// An empty probe means that the check does not fit this query, and then nothing is counted.
void CheckRun::apply(const std::optional<Probe>& probe, long long index, Fixture& fixture, const Query& query) {
  if (!probe) return;
  ++oracles_[probe->oracle].checked;
  std::optional<Finding> finding = probe->run(fixture, query);
  if (!finding) return;
  // A rewritten form the engine refuses is no disagreement unless the probe says that the form
  // must run. It stays counted as checked and is tallied by oracle and cause, taken from the
  // second answer's error.
  if (is_refused_rewrite(*finding, probe->form_must_run)) {
    ++refused_rewrites_[probe->oracle + ": " + refusal_class(finding->answer_b.error)];
    return;
  }
  handle(*finding, *probe, index, fixture, query);
}

// The query is drawn first and the probes draw from the same source afterwards, so changing the
// probes leaves the query text of an index as it was.
void CheckRun::read_query(long long index, RandomSource& random, Fixture& fixture) {
  QueryGrammar grammar(random);
  const Query query = grammar.read_query();
  if (options_.verbose) std::cout << "-- " << index << ": " << query.text() << std::endl;
  // A plan too large is reported and not run: its SQL takes seconds.
  long long sql_bytes = 0;
  // Only this early return counts sql.size by itself; a query of acceptable size is counted for it
  // further down, together with the route checks.
  if (std::optional<Finding> too_large = check_sql_size(fixture.reads(), query.text(), sql_bytes)) {
    ++oracles_["sql.size"].checked;
    handle(*too_large, sql_size_probe(), index, fixture, query);
    return;
  }
  if (options_.verbose) std::cout << "   sql bytes " << sql_bytes << std::endl;
  // Filled by check_read_routes() and read below by position: entry 0 decides whether the rewrites
  // run, so there must be at least one entry.
  std::vector<Answer> answers;
  const std::optional<Finding> finding = check_read_routes(fixture.reads(), query, answers);
  if (options_.verbose) {
    std::cout << "   " << (answers[0].ok ? std::to_string(answers[0].rows.size()) + " rows" : first_line(answers[0].error).substr(0, 200))
              << std::endl;
  }
  // Only a refusal by every route skips the query. When some routes refuse and others answer, the
  // query counts as checked and the finding, if there is one, is handled.
  if (std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return is_refusal(a); })) {
    count_refusal(answers[0].error);
    return;
  }
  // Counted only once the query is known not to be refused, so the checked column leaves out
  // skipped queries.
  for (const char* oracle : {"internal", "routes", "sql.size"}) ++oracles_[oracle].checked;
  if (finding) handle(*finding, read_route_probe(), index, fixture, query);
  check_slow_answers(index, fixture, query, all_routes(), answers, false);
  // Stands before the error return on purpose: this probe is also tried on queries whose first
  // answer is an error.
  apply(optional_where_probe(query, index), index, fixture, query);
  // The rewrites below are tried only on a query that gave an answer. An error is tallied by its
  // class instead.
  if (!answers[0].ok) {
    ++errors_[refusal_class(answers[0].error)];
    return;
  }
  // Each line draws its chance and then perhaps more inside the probe. A line inserted here shifts
  // the draws of the lines after it, so the same seed would then try other rewrites on the same
  // query.
  if (random.chance(50)) apply(with_star_probe(random, query), index, fixture, query);
  if (random.chance(60)) apply(bind_probe(random, query), index, fixture, query);
  if (random.chance(40)) apply(collect_unwind_probe(random, query), index, fixture, query);
  if (random.chance(40)) apply(where_partition_probe(random, query), index, fixture, query);
  if (random.chance(30)) apply(count_case_probe(random, query), index, fixture, query);
  if (random.chance(50)) apply(twin_literal_probe(random, query), index, fixture, query);
  if (random.chance(40)) apply(parameter_probe(random, query), index, fixture, query);
  if (random.chance(70)) apply(drop_with_probe(random, query), index, fixture, query);
  if (random.chance(50)) apply(wrap_probe(random, query), index, fixture, query);
  if (random.chance(70)) apply(fresh_alias_probe(random, query), index, fixture, query);
  if (random.chance(30)) apply(index_read_probe(random, query), index, fixture, query);
  // Takes nothing from the random source, so that the queries stay those of
  // the seed.
  if (index % 8 == 0) apply(unknown_function_probe(query), index, fixture, query);
}

// The answers are those already collected by the caller, with `routes` naming their routes in the
// same order. A limit of 0 leaves before counting, so the oracle "slow" then has no line in the
// summary.
void CheckRun::check_slow_answers(long long index, Fixture& fixture, const Query& query, const std::vector<Route>& routes,
                                  const std::vector<Answer>& answers, bool writes) {
  if (options_.slow_seconds <= 0) return;
  ++oracles_["slow"].checked;
  if (std::optional<Finding> slow = check_slow(fixture.reads(), query, routes, answers, options_.slow_seconds)) {
    handle(*slow, slow_probe(options_.slow_seconds, writes), index, fixture, query);
  }
}

// Draws one write statement, drops it if it is refused everywhere, and otherwise compares its
// routes before trying the further probes on it.
void CheckRun::write_query(long long index, RandomSource& random, Fixture& fixture) {
  const WriteStatement statement = random_write(random);
  if (options_.verbose) std::cout << "-- " << index << ": " << statement.query.text() << std::endl;
  std::string refusal;
  if (write_refused_everywhere(fixture, statement, refusal)) {
    if (options_.verbose) std::cout << "   " << first_line(refusal).substr(0, 200) << std::endl;
    count_refusal(refusal);
    return;
  }
  for (const char* oracle : {"internal", "writes.routes", "shape"}) ++oracles_[oracle].checked;
  // The read-back is counted only for statements that carry a key to read back by.
  if (!statement.readback_key.empty()) ++oracles_["writes.readback"].checked;
  std::vector<Answer> answers;
  // The answers are filled here and timed afterwards, so the slowness check must follow this call.
  if (std::optional<Finding> finding = check_write(fixture, statement, answers)) {
    handle(*finding, write_probe(statement), index, fixture, statement.query);
  }
  check_slow_answers(index, fixture, statement.query, write_routes(), answers, true);
  // Tried for every write, without a chance drawn first; the three after it run for about 30, 25
  // and 20 of 100 writes.
  apply(write_value_probe(random, statement), index, fixture, statement.query);
  if (random.chance(30)) apply(index_write_probe(random, statement.query), index, fixture, statement.query);
  if (random.chance(25)) apply(text_sequence_probe(random, statement), index, fixture, statement.query);
  // Built from the random source alone: the statement is passed on only as the query that a report
  // names.
  if (random.chance(20)) apply(transaction_probe(random), index, fixture, statement.query);
}

// The route is drawn once and given both to the check and to the probe, so that shrinking repeats
// the disagreement on the route that showed it.
void CheckRun::union_query(long long index, RandomSource& random, Fixture& fixture) {
  const Query query = union_query_text(random);
  if (options_.verbose) std::cout << "-- " << index << ": " << query.text() << std::endl;
  const Route route = random_read_route(random);
  std::string refusal;
  std::optional<Finding> finding = check_union(fixture.reads(), query, route, refusal);
  // A filled refusal text is the signal to skip, and it is tested before the finding is looked at.
  if (!refusal.empty()) {
    count_refusal(refusal);
    return;
  }
  for (const char* oracle : {"internal", "routes", "union.all", "union.distinct"}) ++oracles_[oracle].checked;
  if (finding) handle(*finding, union_probe(route), index, fixture, query);
}

void CheckRun::per_row_query(long long index, RandomSource& random, Fixture& fixture) {
  const Query statement = per_row_statement(random);
  if (options_.verbose) std::cout << "-- " << index << ": " << statement.text() << std::endl;
  // Half of the statements take each of these two routes; the staged-read route is not drawn here.
  const Route route = random.chance(50) ? Route::Default : Route::NoWriteShortcuts;
  std::string refusal;
  std::optional<Finding> finding = check_per_row(fixture, statement, route, refusal);
  if (!refusal.empty()) {
    count_refusal(refusal);
    return;
  }
  ++oracles_["writes.per_row"].checked;
  if (finding) handle(*finding, per_row_probe(route), index, fixture, statement);
}

// The probe carries its whole case, so an empty query stands in for the one that run() and
// handle() expect.
void CheckRun::standalone_query(long long index, const Probe& probe, Fixture& fixture, bool uses_graph) {
  ++oracles_[probe.oracle].checked;
  const Query none;
  if (std::optional<Finding> finding = probe.run(fixture, none)) handle(*finding, probe, index, fixture, none, uses_graph);
}

void CheckRun::equality_query(long long index, RandomSource& random, Fixture& fixture) {
  // The turn number advances with each equality query and is carried into a fresh process, so a
  // continued run goes on with the next turn instead of starting from the first.
  const Probe probe = equality_scenario_probe(random, equality_turns_++);
  ++oracles_[probe.oracle].checked;
  const Query none;
  if (std::optional<Finding> finding = probe.run(fixture, none)) handle(*finding, probe, index, fixture, none, false);
}

void CheckRun::check_shape(long long index, Fixture& fixture) {
  ++oracles_["shape"].checked;
  // Wrapped as a probe so that handle() can run the same check again on smaller graphs while
  // shrinking.
  const Probe probe{"shape", [](Fixture& f, const Query&) { return check_graph_shape(f.reads(), "after the graph's CREATE"); }};
  const Query none;
  if (std::optional<Finding> finding = probe.run(fixture, none)) handle(*finding, probe, index, fixture, none);
}

// The index and the seed alone fix the random source, whatever queries ran before.
void CheckRun::run_query(long long index, Fixture& fixture) {
  RandomSource random(options_.seed, static_cast<std::uint64_t>(index));
  // Raised before the graph is built, so a query whose graph fails still counts as run.
  ++queries_run_;
  // Building the graph runs a statement too: a failure there is a finding.
  try {
    fixture.reads();
  } catch (const std::exception& e) {
    ++oracles_["internal"].found;
    std::cout << "==== disagreement [internal]: the graph's CREATE failed (seed " << options_.seed << ", query " << index
              << ")\n" << e.what() << "\n" << std::endl;
    return;
  }
  // Of 100 draws, 53 are reads, 20 writes, 8 equality cases, 6 unions, 5 text cases and 3 large
  // literals. The last 5 are split by further draws: 2.75 go to per-row writes and about 1.1 each
  // to full-text and vector searches.
  const int kind = random.between(1, 100);
  if (kind <= 53) {
    read_query(index, random, fixture);
  } else if (kind <= 73) {
    write_query(index, random, fixture);
  } else if (kind <= 81) {
    equality_query(index, random, fixture);
  } else if (kind <= 87) {
    union_query(index, random, fixture);
  } else if (kind <= 92) {
    const TextCase text_case = random_text_case(random);
    if (options_.verbose) std::cout << "-- " << index << ": " << text_case.statement << std::endl;
    standalone_query(index, text_probe(text_case), fixture, false);
  } else if (kind <= 95) {
    const LargeLiteralCase literal_case = random_large_literal_case(random);
    // Only the first 200 bytes are printed, as the literal can make the statement very long.
    if (options_.verbose) std::cout << "-- " << index << ": " << literal_case.statement.substr(0, 200) << std::endl;
    standalone_query(index, large_literal_probe(literal_case), fixture, true);
  } else if (random.chance(55)) {
    per_row_query(index, random, fixture);
  } else if (random.chance(50)) {
    const FulltextCase fulltext_case = random_fulltext_case(random);
    if (options_.verbose) {
      std::cout << "-- " << index << ": full-text search after writes, " << fulltext_case.scope.describe() << std::endl;
    }
    standalone_query(index, fulltext_probe(fulltext_case), fixture, false);
  } else {
    const VectorCase vector_case = random_vector_case(random);
    if (options_.verbose) std::cout << "-- " << index << ": vector search after writes, " << vector_case.summary << std::endl;
    standalone_query(index, vector_probe(vector_case), fixture, false);
  }
}

// Three ways to end: a single index runs once, a time limit is tested between queries, and
// otherwise the index runs up to `queries`. That number is an end and not a count: from index 400
// with 1000 queries, 600 are run.
int CheckRun::run() {
  const double start = cpu_seconds();
  std::unique_ptr<Fixture> fixture;
  const bool single = options_.only_index >= 0;
  for (long long index = single ? options_.only_index : options_.from_index;
       single ? index == options_.only_index : options_.seconds > 0 || index < options_.queries; ++index) {
    if (options_.seconds > 0 && cpu_seconds() - start >= options_.seconds) break;
    // A run that starts in the middle of a block has no fixture yet and must build one at once, as
    // must a single query.
    if (index % options_.queries_per_graph == 0 || single || !fixture) {
      // The stream depends on the block and not on the index: with 12 queries per graph, indexes
      // 24 to 35 all use block 2, so repeating query 30 alone generates the same graph as the full
      // run.
      RandomSource graph_random(options_.seed, kGraphStreams + static_cast<std::uint64_t>(index / options_.queries_per_graph));
      fixture = std::make_unique<Fixture>(random_graph(graph_random));
      check_shape(index, *fixture);
    }
    const double query_start = cpu_seconds();
    bool out_of_memory = false;
    try {
      run_query(index, *fixture);
    } catch (const std::bad_alloc&) {
      // The address-space cap stopped a statement that allocates without end
      // where the checker, not the library, asked for the memory (a copy of
      // a huge answer).
      ++oracles_["internal"].found;
      std::cout << "==== disagreement [internal]: out of memory (seed " << options_.seed << ", query " << index
                << "; --query " << index << " --verbose shows it)\n" << std::endl;
      out_of_memory = true;
    }
    if (options_.verbose) std::printf("   (%.3f s)\n", cpu_seconds() - query_start);
    // Memory can run out in the checker, caught above, or in the engine, which reports it as an
    // error text. A single query does not go on, as there is nothing after it.
    if ((out_of_memory || engine_ran_out_of_memory()) && !single) {
      // The memory stays taken: the rest of the run goes on in a fresh process.
      const double left = options_.seconds > 0 ? options_.seconds - (cpu_seconds() - start) : 0;
      const bool more = options_.seconds > 0 ? left > 0 : index + 1 < options_.queries;
      // The carried counts are left empty here and filled in after the loop, once the totals are
      // known.
      if (more) continuation_ = Continuation{index + 1, left, {}};
      break;
    }
  }
  std::printf("== seed %llu: %lld queries in %.1f s of CPU\n", static_cast<unsigned long long>(options_.seed),
              queries_run_, cpu_seconds() - start);
  print_summary();
  // Counts of this process and the earlier ones together, while the lines printed above cover this
  // process alone.
  const CarriedCounts whole = counts_so_far();
  if (continuation_) {
    continuation_->carried = whole;
    std::printf("== out of memory at query %lld: the run goes on in a fresh process from query %lld",
                continuation_->from_index - 1, continuation_->from_index);
    if (continuation_->seconds > 0) std::printf(" for %.1f s of CPU", continuation_->seconds);
    std::printf("\n");
  } else if (options_.carried.queries > 0) {
    std::printf("== the whole run, over every process: %lld queries, %lld new findings\n", whole.queries, whole.found);
  }
  bool failed = whole.found > 0;
  // Judged only by the process that ends the run, since a later one may still match an entry.
  // Entries marked for long runs only are exempt.
  if (options_.require_known_hits && !continuation_) {
    for (const KnownFault& fault : known_.entries()) {
      if (!contains(whole.known_lines, fault.line) && !fault.long_runs_only) {
        std::printf("known fault matched nothing (line %d; mended? delete the entry): %s\n", fault.line, fault.name.c_str());
        failed = true;
      }
    }
  }
  return failed ? 1 : 0;
}

CarriedCounts CheckRun::counts_so_far() const {
  // Starts from what was carried in and adds to it. The turns are assigned and not added, because
  // equality_turns_ already began at the carried value.
  CarriedCounts counts = options_.carried;
  counts.queries += queries_run_;
  for (const auto& [name, oracle] : oracles_) counts.found += oracle.found;
  counts.equality_turns = equality_turns_;
  for (const KnownFault& fault : known_.entries()) {
    // A line already carried in is not added again, so each known entry appears once however many
    // processes matched it.
    if (fault.hits > 0 && !contains(counts.known_lines, fault.line)) counts.known_lines.push_back(fault.line);
  }
  return counts;
}

// Each oracle is printed twice: padded for reading, and as an @ line with single spaces for a
// program to pick up. The causes and names in the other @ lines come after the count, so spaces in
// them do no harm.
void CheckRun::print_summary() const {
  std::printf("%-26s %10s %8s %8s\n", "oracle", "checked", "new", "known");
  for (const auto& [name, counts] : oracles_) {
    std::printf("%-26s %10lld %8lld %8lld\n", name.c_str(), counts.checked, counts.found, counts.known);
    std::printf("@oracle %s %lld %lld %lld\n", name.c_str(), counts.checked, counts.found, counts.known);
  }
  long long refused = 0;
  for (const auto& entry : refusals_) refused += entry.second;
  std::printf("refused by every route (skipped): %lld\n", refused);
  for (const auto& [cause, count] : by_count(refusals_)) std::printf("@refused %lld %s\n", count, cause.c_str());
  for (const auto& [cause, count] : by_count(errors_)) std::printf("@error %lld %s\n", count, cause.c_str());
  for (const auto& [cause, count] : by_count(refused_rewrites_)) std::printf("@refused-rewrite %lld %s\n", count, cause.c_str());
  // Entries with no hits are printed too, so a reader can tell an unmatched entry from a missing
  // one.
  for (const KnownFault& fault : known_.entries()) std::printf("@known %lld %s\n", fault.hits, fault.name.c_str());
  for (const auto& [signature, count] : signatures_) std::printf("@signature %lld %s\n", count, signature.c_str());
  std::printf("@queries %lld\n", queries_run_);
}

}  // namespace querycheck
