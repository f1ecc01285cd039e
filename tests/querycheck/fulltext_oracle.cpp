#include "fulltext_oracle.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "scratch_directory.h"

namespace querycheck {
namespace {

// Words no stemmer folds into one another and no stop list drops.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = {"alpha", "kappa", "sigma", "omega", "zeta"};
  return words;
}

class FulltextHistory {
 public:
  explicit FulltextHistory(RandomSource& random) : random_(random) {}

  std::string random_text(std::vector<std::string>& words) {
    std::string text;
    const int count = random_.between(1, 3);
    for (int n = 0; n < count; ++n) {
      std::string word = random_.pick(vocabulary());
      words.push_back(word);
      if (random_.chance(30)) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      if (random_.chance(10)) std::transform(word.begin(), word.end(), word.begin(), ::toupper);
      text += (n > 0 ? random_.pick({" ", ", ", " - "}) : "") + word;
    }
    return text;
  }

  void create(int count) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
      std::vector<std::string> words;
      const std::string text = random_text(words);
      rows += (rows.empty() ? "" : ", ") + std::string("{i: ") + std::to_string(next_) + ", t: '" + text + "'}";
      live_[next_++] = words;
    }
    add("UNWIND [" + rows + "] AS r CREATE (:F {i: r.i, t: r.t})");
  }

  // A new text, a number (not indexed) or no property at all.
  void rewrite(int count) {
    const int kind = random_.between(0, 4);
    std::string rows;
    for (const int i : pick(count)) {
      std::vector<std::string> words;
      const std::string value = kind == 0 ? "7" : "'" + random_text(words) + "'";
      rows += (rows.empty() ? "" : ", ") + std::string("{i: ") + std::to_string(i) + ", t: " + value + "}";
      live_[i] = words;
    }
    if (rows.empty()) return;
    add(kind == 1 ? "UNWIND [" + rows + "] AS r MATCH (n:F {i: r.i}) REMOVE n.t"
                  : "UNWIND [" + rows + "] AS r MATCH (n:F {i: r.i}) SET n.t = r.t");
    if (kind == 1) {
      for (auto& [i, words] : live_) {
        if (rows.find("{i: " + std::to_string(i) + ",") != std::string::npos) words.clear();
      }
    }
  }

  void remove(int count) {
    std::string ids;
    for (const int i : pick(count)) {
      ids += (ids.empty() ? "" : ", ") + std::to_string(i);
      live_.erase(i);
    }
    if (!ids.empty()) add("MATCH (n:F) WHERE n.i IN [" + ids + "] DETACH DELETE n");
  }

  void add(std::string statement) { history_.push_back(std::move(statement)); }

  FulltextCase finish(int filter_floor) {
    FulltextCase out{std::move(history_), {}, filter_floor};
    for (const std::string& word : vocabulary()) {
      std::vector<int> ids;
      for (const auto& [i, words] : live_) {
        if (std::find(words.begin(), words.end(), word) != words.end()) ids.push_back(i);
      }
      out.hits.emplace_back(word, std::move(ids));
    }
    return out;
  }

  int next_id() const { return next_; }

 private:
  std::vector<int> pick(int count) { return pick_keys(random_, live_, count); }

  RandomSource& random_;
  int next_ = 0;
  std::map<int, std::vector<std::string>> live_;
  std::vector<std::string> history_;
};

Answer id_rows(const std::vector<int>& ids, int floor) {
  std::vector<std::vector<std::string>> rows;
  for (const int i : ids) {
    if (i >= floor) rows.push_back({std::to_string(i)});
  }
  return rows_answer(rows);
}

}  // namespace

FulltextCase random_fulltext_case(RandomSource& random) {
  const std::string index = "CREATE FULLTEXT INDEX f FOR (n:F) ON EACH [n.t]";
  FulltextHistory history(random);
  const int indexed_after = random.between(0, 3);  // steps run before the index exists
  const int steps = random.between(2, 8);
  for (int step = 0; step < steps; ++step) {
    if (step == indexed_after) history.add(index);
    const int size = random.chance(50) ? 1 : random.between(2, 12);
    switch (step == 0 ? 0 : random.between(0, 2)) {
      case 0: history.create(size + (step == 0 ? 5 : 0)); break;
      case 1: history.rewrite(size); break;
      default: history.remove(size); break;
    }
  }
  if (indexed_after >= steps) history.add(index);
  return history.finish(random.between(0, std::max(0, history.next_id() - 1)));
}

Probe fulltext_probe(FulltextCase fulltext_case) {
  return {"procedures.fulltext", [fulltext_case](Fixture&, const Query&) -> std::optional<Finding> {
            const ScratchDirectory directory;
            Database db(directory.file("texts.db"));
            std::string setup;
            for (const std::string& statement : fulltext_case.history) {
              const Answer answer = db.run(statement);
              if (!answer.ok) {
                return Finding{"procedures.fulltext", "a write of the history failed", setup, statement, "default",
                               answer, "(the history)", "expected", rows_answer({})};
              }
              setup += (setup.empty() ? "" : "; ") + statement;
            }
            const Comparison as_set{false, false, NumberMode::Numeric, {}};
            for (const auto& [word, ids] : fulltext_case.hits) {
              const std::string call = "CALL db.index.fulltext.queryNodes('f', '" + word + "') YIELD node";
              const std::string floor = std::to_string(fulltext_case.filter_floor);
              const std::pair<std::string, Answer> checks[] = {
                  {call + " RETURN node.i AS i", id_rows(ids, 0)},
                  {call + " WITH node WHERE node.i >= " + floor + " RETURN node.i AS i",
                   id_rows(ids, fulltext_case.filter_floor)},
              };
              for (const auto& [statement, expected] : checks) {
                if (auto finding = compare_pair("procedures.fulltext", statement, "default", db.run(statement),
                                                "(the live nodes whose text holds '" + word + "')", "expected",
                                                expected, as_set)) {
                  finding->setup = setup;
                  return finding;
                }
              }
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
