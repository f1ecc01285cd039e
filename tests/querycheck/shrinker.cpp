#include "shrinker.h"

#include "answer_compare.h"

#include <ctime>
#include <exception>

namespace querycheck {
namespace {

// The same kind of answer on each side: rows, or an error of the same kind.
// A smaller query that fails otherwise (a variable left undefined by a
// removed clause) shows another fault, if any.
bool same_answer_kind(const Answer& a, const Answer& b) {
  if (a.ok != b.ok) return false;
  return a.ok || refusal_class(a.error) == refusal_class(b.error);
}

bool same_answer_kinds(const Finding& a, const Finding& b) {
  return same_answer_kind(a.answer_a, b.answer_a) && same_answer_kind(a.answer_b, b.answer_b);
}

class Reducer {
 public:
  Reducer(const Probe& probe, ShrunkCase& best, int max_runs) : probe_(probe), best_(best), runs_left_(max_runs) {}

  // Keeps the candidate when the same kind of disagreement shows on it.
  bool accept(const TestGraph& graph, const Query& query) {
    if (exhausted()) return false;
    --runs_left_;
    std::optional<Finding> finding;
    try {
      Fixture fixture(graph);
      finding = probe_.run(fixture, query);
    } catch (const std::exception&) {
      return false;  // e.g. a graph the CREATE cannot build
    }
    if (!finding || finding->oracle != best_.finding.oracle || is_refused_rewrite(*finding, probe_.form_must_run) ||
        !same_answer_kinds(*finding, best_.finding))
      return false;
    best_ = {graph, query, *finding};
    return true;
  }

  // The work is capped by runs and by CPU time: a statement whose plan is
  // huge takes seconds per run.
  bool exhausted() const {
    return runs_left_ <= 0 || static_cast<double>(std::clock() - started_) / CLOCKS_PER_SEC > kMaxSeconds;
  }

  // Removes chunks of relationships, then of nodes, halving the chunk size.
  void shrink_graph() {
    for (const bool nodes : {false, true}) {
      std::size_t chunk = count(nodes);
      while (chunk >= 1 && !exhausted()) {
        bool removed = false;
        for (std::size_t start = 0; start < count(nodes) && !exhausted();) {
          TestGraph smaller = best_.graph;
          const std::size_t end = std::min(start + chunk, count(nodes));
          for (std::size_t i = end; i-- > start;) smaller = nodes ? smaller.without_node(i) : smaller.without_relationship(i);
          if (accept(smaller, best_.query)) {
            removed = true;
          } else {
            start += chunk;
          }
        }
        if (!removed) chunk /= 2;
      }
    }
  }

  void shrink_query() {
    bool changed = true;
    while (changed && !exhausted()) {
      changed = false;
      for (std::size_t c = 0; c < best_.query.clauses.size() && !exhausted(); ++c) {
        changed |= try_clause_edits(c);
      }
      // Whole clauses, never the last.
      for (std::size_t c = 0; c + 1 < best_.query.clauses.size() && !exhausted(); ++c) {
        Query smaller = best_.query;
        smaller.clauses.erase(smaller.clauses.begin() + static_cast<std::ptrdiff_t>(c));
        if (accept(best_.graph, smaller)) {
          changed = true;
          --c;
        }
      }
    }
  }

 private:
  std::size_t count(bool nodes) const { return nodes ? best_.graph.nodes.size() : best_.graph.relationships.size(); }

  bool try_edit(std::size_t c, const std::function<bool(Clause&)>& edit) {
    Query smaller = best_.query;
    if (!edit(smaller.clauses[c])) return false;
    return accept(best_.graph, smaller);
  }

  bool try_clause_edits(std::size_t c) {
    bool changed = false;
    for (std::size_t w = 0; w < best_.query.clauses[c].where.size();) {
      if (try_edit(c, [w](Clause& clause) { clause.where.erase(clause.where.begin() + static_cast<std::ptrdiff_t>(w)); return true; })) {
        changed = true;
      } else {
        ++w;
      }
    }
    for (std::size_t i = 0; best_.query.clauses[c].items.size() > 1 && i < best_.query.clauses[c].items.size();) {
      if (try_edit(c, [i](Clause& clause) {
            clause.items.erase(clause.items.begin() + static_cast<std::ptrdiff_t>(i));
            clause.order_by.clear();
            clause.skip.clear();
            clause.limit.clear();
            clause.order_is_total = false;
            return true;
          })) {
        changed = true;
      } else {
        ++i;
      }
    }
    changed |= try_edit(c, [](Clause& clause) {
      if (clause.order_by.empty() && clause.skip.empty() && clause.limit.empty()) return false;
      clause.order_by.clear();
      clause.skip.clear();
      clause.limit.clear();
      clause.order_is_total = false;
      return true;
    });
    changed |= try_edit(c, [](Clause& clause) {
      if (!clause.distinct) return false;
      clause.distinct = false;
      return true;
    });
    return changed;
  }

  static constexpr double kMaxSeconds = 20;

  const Probe& probe_;
  ShrunkCase& best_;
  int runs_left_;
  std::clock_t started_ = std::clock();
};

}  // namespace

ShrunkCase shrink(const Probe& probe, const TestGraph& graph, const Query& query, const Finding& finding, int max_runs) {
  ShrunkCase best{graph, query, finding};
  Reducer reducer(probe, best, max_runs);
  reducer.shrink_graph();
  reducer.shrink_query();
  // Fewer clauses may let more of the graph go.
  reducer.shrink_graph();
  return best;
}

}  // namespace querycheck
