/*
 * Checks full-text search against a model kept beside the writes. random_fulltext_case draws a
 * random history of creates, rewrites, strips and removals, with the index created somewhere among
 * them, while IndexedElements tracks the words each live element holds; from that it records which
 * keys every vocabulary word should find. fulltext_probe replays the history in a fresh database
 * and compares each search with the recorded keys.
 */
#include "fulltext_oracle.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "scratch_directory.h"

namespace querycheck {
namespace {

// Words no stemmer folds into one another and no stop list drops.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = {"alpha", "kappa", "sigma", "omega", "zeta"};
  return words;
}

using Words = std::vector<std::string>;  // the vocabulary words a text holds

// A text of one to three words, in mixed letter case, and its words.
std::pair<std::string, Words> random_text(RandomSource& random) {
  std::string text;
  Words words;
  const int count = random.between(1, 3);
  for (int n = 0; n < count; ++n) {
    std::string word = random.pick(vocabulary());
    // The word is recorded before its letter case is changed, so the model stays in lower case and
    // the expected hits rest on a search that ignores case.
    words.push_back(word);
    if (random.chance(30)) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (random.chance(10)) std::transform(word.begin(), word.end(), word.begin(), ::toupper);
    text += (n > 0 ? random.pick({" ", ", ", " - "}) : "") + word;
  }
  return {"'" + text + "'", std::move(words)};
}

// Expected rows for the keys not below the floor: keys 1, 4, 6 with floor 4 give rows 4 and 6.
Answer id_rows(const std::vector<int>& ids, int floor) {
  std::vector<std::vector<std::string>> rows;
  for (const int i : ids) {
    if (i >= floor) rows.push_back({std::to_string(i)});
  }
  return rows_answer(rows);
}

}  // namespace

FulltextCase random_fulltext_case(RandomSource& random) {
  IndexedElements<Words> elements(random, ElementScope::random(random, "F", "t"));
  const std::string index = "CREATE FULLTEXT INDEX f FOR " + elements.scope().index_target() + " ON EACH [n." +
                            elements.scope().property() + "]";
  const auto text = [&random] { return random_text(random); };
  // A number is not indexed.
  const auto number = [] { return std::pair<std::string, Words>{"7", {}}; };
  // With 0 the index exists before any data; with a larger number it has to be built from elements
  // already stored.
  const int indexed_after = random.between(0, 3);  // steps run before the index exists
  const int steps = random.between(2, 8);
  for (int step = 0; step < steps; ++step) {
    if (step == indexed_after) elements.add(index);
    const int size = random.chance(50) ? 1 : random.between(2, 12);
    // The first step always creates, with five elements added to its size (6 to 17 in all), so
    // later rewrites and removals have something to work on.
    switch (step == 0 ? 0 : random.between(0, 2)) {
      case 0: elements.create(size + (step == 0 ? 5 : 0), text); break;
      case 1:
        switch (random.between(0, 4)) {
          case 0: elements.rewrite(size, number); break;
          case 1: elements.strip(size, {}); break;
          default: elements.rewrite(size, text); break;
        }
        break;
      default: elements.remove(size); break;
    }
  }
  // A short history can end before the chosen step: with 2 steps and indexed_after 2 or 3 the loop
  // never adds the index, and the searches need it.
  if (indexed_after >= steps) elements.add(index);
  const int filter_floor = random.between(0, std::max(0, elements.next_key() - 1));
  // The history is taken only now, after the last statement has been added to it.
  FulltextCase out{elements.scope(), elements.take_history(), {}, filter_floor};
  for (const std::string& word : vocabulary()) {
    std::vector<int> keys;
    // Only the final state counts, so a removed element or a replaced text no longer contributes.
    // A word nobody holds keeps an empty key list, which checks that its search finds nothing.
    for (const auto& [key, words] : elements.live()) {
      if (std::find(words.begin(), words.end(), word) != words.end()) keys.push_back(key);
    }
    out.hits.emplace_back(word, std::move(keys));
  }
  return out;
}

Probe fulltext_probe(FulltextCase fulltext_case) {
  return {"procedures.fulltext", [fulltext_case](Fixture&, const Query&) -> std::optional<Finding> {
            // Declared before the database, so it is destroyed after it and the file's directory
            // outlasts the open database.
            const ScratchDirectory directory;
            Database db(directory.file("texts.db"));
            std::string setup;
            for (const std::string& statement : fulltext_case.history) {
              const Answer answer = db.run(statement);
              if (!answer.ok) {
                // A refused write is itself a finding. The setup then holds just the statements
                // that succeeded before it, because each is appended after its run.
                return Finding{"procedures.fulltext", "a write of the history failed", setup, statement, "default",
                               answer, "(the history)", "expected", rows_answer({})};
              }
              setup += (setup.empty() ? "" : "; ") + statement;
            }
            const Comparison as_set{false, false, NumberMode::Numeric, {}};
            for (const auto& [word, ids] : fulltext_case.hits) {
              const std::string found = fulltext_case.scope.column();
              const std::string call = "CALL " + fulltext_case.scope.procedure("db.index.fulltext") + "('f', '" +
                                       word + "') YIELD " + found;
              const std::string floor = std::to_string(fulltext_case.filter_floor);
              // Each word is searched twice: once plainly, and once with the hits passed through
              // WITH and a filter on the key, whose expected rows are cut at the same floor.
              const std::pair<std::string, Answer> checks[] = {
                  {call + " RETURN " + found + ".i AS i", id_rows(ids, 0)},
                  {call + " WITH " + found + " WHERE " + found + ".i >= " + floor + " RETURN " + found + ".i AS i",
                   id_rows(ids, fulltext_case.filter_floor)},
              };
              for (const auto& [statement, expected] : checks) {
                const std::string holders =
                    "(the live " + fulltext_case.scope.describe() + " whose text holds '" + word + "')";
                if (auto finding = compare_pair("procedures.fulltext", statement, "default", db.run(statement), holders,
                                                "expected", expected, as_set)) {
                  finding->setup = setup;
                  return finding;
                }
              }
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
