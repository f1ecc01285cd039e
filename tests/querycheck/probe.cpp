/*
 * Builds the databases that probes run on, one shared for reads and a new one per call for writes,
 * and turns two differing answers into a finding.
 */
#include "probe.h"

#include <stdexcept>

#include "answer_compare.h"

namespace querycheck {

Database& Fixture::reads() {
  if (!reads_) reads_ = fresh_copy();
  return *reads_;
}

std::unique_ptr<Database> Fixture::fresh_copy() const {
  auto db = std::make_unique<Database>();
  const std::string create = graph_.create_text();
  // An empty graph has no CREATE to run; the new database is already right.
  if (!create.empty()) {
    const Answer built = db->run(create);
    if (!built.ok) throw std::runtime_error("the graph's CREATE failed: " + first_line(built.error) + "\n" + create);
  }
  return db;
}

bool is_refused_rewrite(const Finding& finding, bool form_must_run) {
  // Must come first, as the test below would count this refusal as a mere refused rewrite. Equal
  // texts there mean two routes, not a rewrite.
  if (form_must_run && is_refusal(finding.answer_b)) return false;
  return finding.query_a != finding.query_b && finding.answer_a.ok && !finding.answer_b.ok &&
         !is_internal_fault(finding.answer_b);
}

std::optional<Finding> compare_pair(const std::string& oracle, const std::string& query_a, const std::string& label_a,
                                    const Answer& a, const std::string& query_b, const std::string& label_b,
                                    const Answer& b, const Comparison& how) {
  const std::string why = disagreement(a, b, how);
  if (why.empty()) return std::nullopt;
  return Finding{oracle, why, "", query_a, label_a, a, query_b, label_b, b};
}

}  // namespace querycheck
