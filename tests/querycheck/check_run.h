#pragma once
// One run of the checker: from a seed, graphs and queries; every query
// through its oracles; findings matched against the known faults, shrunk and
// reported; counts per oracle at the end.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "known_faults.h"
#include "probe.h"
#include "random_source.h"
#include "run_continuation.h"

namespace querycheck {

struct RunOptions {
  std::uint64_t seed = 1;
  long long queries = 1000;
  double seconds = 0;           // when > 0, stop between queries after this much CPU time
  int queries_per_graph = 12;
  bool shrink = true;
  bool require_known_hits = false;  // fail when an entry of the known list matched nothing
  bool verbose = false;             // print every query
  bool show_known = false;          // print the first finding each known entry matches
  long long only_index = -1;        // when >= 0, run only the query of this index (to repeat a finding)
  long long from_index = 0;         // the first query's index
  CarriedCounts carried;            // what the earlier processes of the run counted
  double slow_seconds = 1.0;        // a statement taking longer (CPU) is a finding; 0: no limit
};

struct OracleCounts {
  long long checked = 0;
  long long found = 0;  // findings no entry matched
  long long known = 0;  // findings a known entry matched
};

class CheckRun {
 public:
  CheckRun(RunOptions options, KnownFaults known)
      : options_(std::move(options)), known_(std::move(known)), equality_turns_(options_.carried.equality_turns) {}

  // Runs and prints the findings and the summary; the exit status.
  int run();
  // After run(): where a fresh process goes on, when the engine ran out of
  // memory before the run was over.
  const std::optional<Continuation>& continuation() const { return continuation_; }

 private:
  void run_query(long long index, Fixture& fixture);
  void read_query(long long index, RandomSource& random, Fixture& fixture);
  void write_query(long long index, RandomSource& random, Fixture& fixture);
  void equality_query(long long index, RandomSource& random, Fixture& fixture);
  void union_query(long long index, RandomSource& random, Fixture& fixture);
  void per_row_query(long long index, RandomSource& random, Fixture& fixture);
  // A probe whose case needs no generated query (text, large literals).
  void standalone_query(long long index, const Probe& probe, Fixture& fixture, bool uses_graph);
  void check_slow_answers(long long index, Fixture& fixture, const Query& query, const std::vector<Route>& routes,
                          const std::vector<Answer>& answers, bool writes);
  void check_shape(long long index, Fixture& fixture);
  // Runs one probe (if there is one) and handles its finding.
  void apply(const std::optional<Probe>& probe, long long index, Fixture& fixture, const Query& query);
  // `uses_graph` false: the probe runs on databases of its own; the finding
  // is neither shrunk nor shown with the graph.
  void handle(const Finding& finding, const Probe& probe, long long index, Fixture& fixture, const Query& query,
              bool uses_graph = true);
  void count_refusal(const std::string& message);
  void print_summary() const;
  // This process's counts added to those carried in.
  CarriedCounts counts_so_far() const;

  RunOptions options_;
  KnownFaults known_;
  std::map<std::string, OracleCounts> oracles_;
  std::map<std::string, long long> refusals_;  // by cause
  std::map<std::string, long long> errors_;    // run-time errors on every route, by cause
  std::map<std::string, long long> refused_rewrites_;  // by oracle and cause
  std::map<std::string, long long> signatures_;
  long long queries_run_ = 0;
  long long equality_turns_ = 0;
  std::optional<Continuation> continuation_;
};

}  // namespace querycheck
