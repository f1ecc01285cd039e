/*
 * Writes a random history of vector statements, keeps track of the elements it leaves, and replays
 * it in a database of its own to test the index. The case is made first and holds everything the
 * probe needs, so each run of the probe repeats the same statements. After the replay, one search
 * per live element looks for the best score, and one last search asks for all of them.
 */
#include "vector_oracle.h"

#include <algorithm>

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
    // Forces the last coordinate when the others are all zero: draws of 0, 0, 0 give [0.0, 0.0,
    // 1.0].
    if (d == dimensions - 1 && !nonzero && value == 0) value = 1;
    nonzero = nonzero || value != 0;
    text += (d > 0 ? ", " : "") + std::to_string(value) + ".0";
  }
  return text + "]";
}

}  // namespace

VectorCase random_vector_case(RandomSource& random) {
  IndexedElements<std::string> elements(random, ElementScope::random(random, "V", "e"));
  const int dimensions = random.between(2, 6);
  const char* metric = random.chance(50) ? "cosine" : "euclidean";
  const int links = random.pick(std::vector<int>{0, 4, 8, 16});
  std::string options = "`vector.dimensions`: " + std::to_string(dimensions) + ", `vector.similarity_function`: '" +
                        metric + "'";
  // Zero links means the option is left out and the engine uses its own default.
  if (links > 0) options += ", `vector.hnsw.m`: " + std::to_string(links);
  const std::string index = "CREATE VECTOR INDEX v FOR " + elements.scope().index_target() + " ON (n." +
                            elements.scope().property() + ") OPTIONS {indexConfig: {" + options + "}}";
  const auto vector = [&random, dimensions] {
    std::string literal = random_vector(random, dimensions);
    return std::pair<std::string, std::string>{literal, literal};
  };
  const int indexed_after = random.between(0, 3);  // steps run before the index exists
  const int steps = random.between(3, 10);
  for (int step = 0; step < steps; ++step) {
    // With indexed_after 0 the index exists before any write; with 2 it is created over what the
    // first two steps left.
    if (step == indexed_after) elements.add(index);
    const int size = random.chance(50) ? 1 : random.between(2, 25);
    switch (random.between(0, 2)) {
      // A first step that creates gets ten more elements, so a size of 1 becomes 11 and later
      // updates and deletes have something to work on.
      case 0: elements.create(size + (step == 0 ? 10 : 0), vector); break;
      case 1: elements.rewrite(size, vector); break;
      default: elements.remove(size); break;
    }
  }
  // The loop never reaches its own index step when indexed_after equals the number of steps, as
  // with 3 and 3, so the index is created after the last write.
  if (indexed_after >= steps) elements.add(index);
  // Scores: 1 - distance for cosine, the negated distance for euclidean.
  const std::string floor = std::string(metric) == "cosine" ? "0.99999" : "-0.00001";
  // A vector's distance to itself is 0, which scores 1 for cosine and 0 for euclidean; the floor
  // lies 0.00001 lower to leave room for rounding. The history is taken here, after the last
  // statement has been added.
  VectorCase out{elements.scope(), elements.take_history(), {}, {}, floor,
                 elements.scope().describe() + ", " + std::to_string(dimensions) + " dimensions, " + metric +
                     (links > 0 ? ", " + std::to_string(links) + " links" : "") + ", " + std::to_string(steps) +
                     " write steps"};
  // Both lists are filled in one pass, so the same position in each describes the same element.
  for (const auto& [key, literal] : elements.live()) {
    out.live.push_back(std::to_string(key));
    out.vectors.push_back(literal);
  }
  return out;
}

Probe vector_probe(VectorCase vector_case) {
  return {"procedures.vector", [vector_case](Fixture&, const Query&) -> std::optional<Finding> {
            // Declared before the database and therefore destroyed after it, so the directory
            // outlasts the open database file.
            const ScratchDirectory directory;
            Database db(directory.file("vectors.db"));
            std::string setup;
            for (const std::string& statement : vector_case.history) {
              const Answer answer = db.run(statement);
              // A failed write ends the probe, since the live elements recorded in the case assume
              // that every statement took effect. The setup then holds the statements that ran
              // before it.
              if (!answer.ok) {
                return Finding{"procedures.vector", "a write of the history failed", setup, statement, "default",
                               answer, "(" + vector_case.summary + ")", "expected", rows_answer({})};
              }
              setup += (setup.empty() ? "" : "; ") + statement;
            }
            // The nearest element to a stored vector scores as the element
            // itself does, the best score there is (itself, or another with an
            // equal vector, or for cosine a parallel one).
            const std::string search_call = "CALL " + vector_case.scope.procedure("db.index.vector") + "('v', ";
            const std::string found = vector_case.scope.column();
            // Each search for one element must return a single row saying that its score is above
            // the floor; no row, or false, is a finding.
            const Answer expected = rows_answer({{"true"}});
            for (std::size_t n = 0; n < vector_case.live.size(); ++n) {
              const std::string search = search_call + "1, " + vector_case.vectors[n] + ") YIELD " + found +
                                         ", score RETURN score > " + vector_case.best_score_floor + " AS best";
              if (auto finding = compare_pair("procedures.vector", search, "default", db.run(search),
                                              "(an element holding the vector: " + vector_case.summary + ")", "expected",
                                              expected, Comparison{false, false, NumberMode::Numeric, {}})) {
                finding->setup = setup;
                return finding;
              }
            }
            // Asked for every live element, the search gives each once.
            const std::string all = search_call + std::to_string(std::max<std::size_t>(1, vector_case.live.size())) +
                                    ", " + (vector_case.vectors.empty() ? std::string("[1.0]") : vector_case.vectors[0]) +
                                    ") YIELD " + found + " RETURN " + found + ".i AS i";
            // With no live element the search is not run; the count of 1 and the vector [1.0]
            // above merely keep its text well formed.
            if (!vector_case.live.empty()) {
              std::vector<std::vector<std::string>> rows;
              // One row for each live element: a deleted element still found, a live one missed or
              // one given twice makes the rows differ.
              for (const std::string& i : vector_case.live) rows.push_back({i});
              if (auto finding = compare_pair("procedures.vector", all, "default", db.run(all),
                                              "(every live element once: " + vector_case.summary + ")", "expected",
                                              rows_answer(rows), Comparison{false, false, NumberMode::Numeric, {}})) {
                finding->setup = setup;
                return finding;
              }
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
