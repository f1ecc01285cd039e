#pragma once
// What every oracle shares: the graph a probe runs on, the finding it reports
// and the probe itself, which the shrinker runs again on smaller graphs and
// queries.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "answer_compare.h"
#include "engine_session.h"
#include "test_graph.h"
#include "query_model.h"

namespace querycheck {

// A graph and, built on first use, one database holding it for reads.
class Fixture {
 public:
  explicit Fixture(TestGraph graph) : graph_(std::move(graph)) {}
  const TestGraph& graph() const { return graph_; }
  // The shared database: reads only.
  Database& reads();
  // A database of its own holding the graph, built on the default route.
  std::unique_ptr<Database> fresh_copy() const;

 private:
  TestGraph graph_;
  std::unique_ptr<Database> reads_;
};

// Two answers that should agree and do not.
struct Finding {
  std::string oracle;
  std::string detail;  // what differs
  std::string setup;   // statements run before, after the graph (may be empty)
  std::string query_a;
  std::string label_a;
  Answer answer_a;
  std::string query_b;
  std::string label_b;
  Answer answer_b;
};

// A rewritten statement that fails while the original answers: a form the
// engine does not take, or an error from a value the original never reads
// (an engine may skip a projection no clause uses). Counted apart, not a
// disagreement of answers; an internal error is a finding all the same. Where
// the rewritten form is one the engine must run whenever it runs the
// original (`form_must_run`: a WITH * added or a pass-through WITH dropped),
// its refusal is a finding too; an error of a value stays apart.
bool is_refused_rewrite(const Finding& finding, bool form_must_run = false);

using ProbeRun = std::function<std::optional<Finding>(Fixture&, const Query&)>;

// One oracle applied to one query. `run` gives a finding while the
// disagreement persists; it may be run again on a smaller graph or query.
struct Probe {
  std::string oracle;
  ProbeRun run;
  bool form_must_run = false;  // see is_refused_rewrite
};

// The finding when two answers disagree.
std::optional<Finding> compare_pair(const std::string& oracle, const std::string& query_a, const std::string& label_a,
                                    const Answer& a, const std::string& query_b, const std::string& label_b,
                                    const Answer& b, const Comparison& how);

}  // namespace querycheck
