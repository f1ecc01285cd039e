#include "vector_oracle.h"

#include <algorithm>
#include <map>

#include "scratch_directory.h"

namespace querycheck {
namespace {

// Small integer coordinates, so that equal vectors occur and each literal
// reads back exactly; never all zero, which cosine cannot compare.
std::string random_vector(RandomSource& random, int dimensions) {
  std::string text = "[";
  bool nonzero = false;
  for (int d = 0; d < dimensions; ++d) {
    int value = random.between(-3, 3);
    if (d == dimensions - 1 && !nonzero && value == 0) value = 1;
    nonzero = nonzero || value != 0;
    text += (d > 0 ? ", " : "") + std::to_string(value) + ".0";
  }
  return text + "]";
}

class VectorHistory {
 public:
  VectorHistory(RandomSource& random, int dimensions) : random_(random), dimensions_(dimensions) {}

  void create(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
      const std::string vector = random_vector(random_, dimensions_);
      rows += (rows.empty() ? "" : ", ") + std::string("{i: ") + std::to_string(next_) + ", e: " + vector + "}";
      live_[next_++] = vector;
    }
    add("UNWIND [" + rows + "] AS r CREATE (:V {i: r.i, e: r.e})");
  }

  void update(int count) {
    std::string rows;
    for (const int i : pick(count)) {
      const std::string vector = random_vector(random_, dimensions_);
      rows += (rows.empty() ? "" : ", ") + std::string("{i: ") + std::to_string(i) + ", e: " + vector + "}";
      live_[i] = vector;
    }
    if (!rows.empty()) add("UNWIND [" + rows + "] AS r MATCH (v:V {i: r.i}) SET v.e = r.e");
  }

  void remove(int count) {
    std::string ids;
    for (const int i : pick(count)) {
      ids += (ids.empty() ? "" : ", ") + std::to_string(i);
      live_.erase(i);
    }
    if (!ids.empty()) add("MATCH (v:V) WHERE v.i IN [" + ids + "] DETACH DELETE v");
  }

  void add(std::string statement) { history_.push_back(std::move(statement)); }

  VectorCase finish(std::string best_score_floor, std::string summary) {
    VectorCase out{std::move(history_), {}, {}, std::move(best_score_floor), std::move(summary)};
    for (const auto& [i, vector] : live_) {
      out.live.push_back(std::to_string(i));
      out.vectors.push_back(vector);
    }
    return out;
  }

 private:
  std::vector<int> pick(int count) { return pick_keys(random_, live_, count); }

  RandomSource& random_;
  int dimensions_;
  int next_ = 0;
  std::map<int, std::string> live_;
  std::vector<std::string> history_;
};

}  // namespace

VectorCase random_vector_case(RandomSource& random) {
  const int dimensions = random.between(2, 6);
  const char* metric = random.chance(50) ? "cosine" : "euclidean";
  const int links = random.pick(std::vector<int>{0, 4, 8, 16});
  std::string options = "`vector.dimensions`: " + std::to_string(dimensions) + ", `vector.similarity_function`: '" +
                        metric + "'";
  if (links > 0) options += ", `vector.hnsw.m`: " + std::to_string(links);
  const std::string index = "CREATE VECTOR INDEX v FOR (n:V) ON (n.e) OPTIONS {indexConfig: {" + options + "}}";
  VectorHistory history(random, dimensions);
  const int indexed_after = random.between(0, 3);  // steps run before the index exists
  const int steps = random.between(3, 10);
  for (int step = 0; step < steps; ++step) {
    if (step == indexed_after) history.add(index);
    const int size = random.chance(50) ? 1 : random.between(2, 25);
    switch (random.between(0, 2)) {
      case 0: history.create(size + (step == 0 ? 10 : 0)); break;
      case 1: history.update(size); break;
      default: history.remove(size); break;
    }
  }
  if (indexed_after >= steps) history.add(index);
  // Scores: 1 - distance for cosine, the negated distance for euclidean.
  const std::string floor = std::string(metric) == "cosine" ? "0.99999" : "-0.00001";
  return history.finish(floor, std::to_string(dimensions) + " dimensions, " + metric +
                        (links > 0 ? ", " + std::to_string(links) + " links" : "") + ", " + std::to_string(steps) +
                        " write steps");
}

Probe vector_probe(VectorCase vector_case) {
  return {"procedures.vector", [vector_case](Fixture&, const Query&) -> std::optional<Finding> {
            const ScratchDirectory directory;
            Database db(directory.file("vectors.db"));
            std::string setup;
            for (const std::string& statement : vector_case.history) {
              const Answer answer = db.run(statement);
              if (!answer.ok) {
                return Finding{"procedures.vector", "a write of the history failed", setup, statement, "default",
                               answer, "(" + vector_case.summary + ")", "expected", rows_answer({})};
              }
              setup += (setup.empty() ? "" : "; ") + statement;
            }
            // The nearest node to a stored vector scores as the node itself
            // does, the best score there is (itself, or another node with an
            // equal vector, or for cosine a parallel one).
            const Answer expected = rows_answer({{"true"}});
            for (std::size_t n = 0; n < vector_case.live.size(); ++n) {
              const std::string search = "CALL db.index.vector.queryNodes('v', 1, " + vector_case.vectors[n] +
                                         ") YIELD node, score RETURN score > " + vector_case.best_score_floor + " AS best";
              if (auto finding = compare_pair("procedures.vector", search, "default", db.run(search),
                                              "(a node holding the vector: " + vector_case.summary + ")", "expected",
                                              expected, Comparison{false, false, NumberMode::Numeric, {}})) {
                finding->setup = setup;
                return finding;
              }
            }
            // Asked for every live node, the search gives each once.
            const std::string all = "CALL db.index.vector.queryNodes('v', " +
                                    std::to_string(std::max<std::size_t>(1, vector_case.live.size())) +
                                    ", " + (vector_case.vectors.empty() ? std::string("[1.0]") : vector_case.vectors[0]) +
                                    ") YIELD node RETURN node.i AS i";
            if (!vector_case.live.empty()) {
              std::vector<std::vector<std::string>> rows;
              for (const std::string& i : vector_case.live) rows.push_back({i});
              if (auto finding = compare_pair("procedures.vector", all, "default", db.run(all),
                                              "(every live node once: " + vector_case.summary + ")", "expected",
                                              rows_answer(rows), Comparison{false, false, NumberMode::Numeric, {}})) {
                finding->setup = setup;
                return finding;
              }
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
