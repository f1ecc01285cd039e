// Writers killed at random moments. In each round two child processes
// write indexed nodes side by side, one statement or transaction at a time,
// each telling the test after each one succeeded, until the test kills them
// with SIGKILL. After the
// next open every write the child reported is there, nothing it deleted
// comes back, and the full-text and vector indexes find exactly the nodes
// of the graph. ZARN_KILL_ROUNDS sets the number of rounds (default 3);
// the figures go to standard output.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "child_pipe.h"
#include "index_test_support.h"
#include "memory_db_test.h"

namespace killed_writer_test {

using zarn_test::ChildPipe;

constexpr std::int32_t kOpsPerRound = 5000;
constexpr int kWriters = 2;  // side by side on one file

// The ids of a round are base + op number. By the op number n modulo 6:
//   1, 2, 3, 0: create node n;
//   4: delete node n - 3;
//   5: in one host transaction, create node n and append " edited" to the
//      title of node n - 3.
std::string title_of(std::int64_t id) { return "w" + std::to_string(id) + " common"; }

std::string create_text(std::int64_t id) {
  return "CREATE (:Doc {i: " + std::to_string(id) + ", title: '" + title_of(id) + "', embedding: [" +
         std::to_string(id) + ".0, 1.0]})";
}

bool run_op(zarn_db* db, std::int64_t base, std::int32_t n) {
  const std::int64_t id = base + n;
  switch (n % 6) {
    case 4: return zarn_run(db, ("MATCH (d:Doc {i: " + std::to_string(id - 3) + "}) DELETE d").c_str(), nullptr) == ZARN_OK;
    case 5: {
      zarn_tx* tx = nullptr;
      if (zarn_tx_begin(db, &tx, nullptr) != ZARN_OK) return false;
      const std::string edit =
          "MATCH (d:Doc {i: " + std::to_string(id - 3) + "}) SET d.title = d.title + ' edited'";
      const bool ok = zarn_tx_run(tx, create_text(id).c_str(), nullptr) == ZARN_OK &&
                      zarn_tx_run(tx, edit.c_str(), nullptr) == ZARN_OK;
      if (!ok) {
        zarn_tx_close(tx);
        return false;
      }
      return zarn_tx_commit(tx, nullptr) == ZARN_OK;
    }
    default: return zarn_run(db, create_text(id).c_str(), nullptr) == ZARN_OK;
  }
}

// What the graph holds: node id -> title.
using Titles = std::map<std::int64_t, std::string>;

void apply_op(Titles& titles, std::int64_t base, std::int32_t n) {
  const std::int64_t id = base + n;
  switch (n % 6) {
    case 4: titles.erase(id - 3); break;
    case 5:
      titles[id] = title_of(id);
      if (auto it = titles.find(id - 3); it != titles.end()) it->second += " edited";
      break;
    default: titles[id] = title_of(id);
  }
}

// The child: writes ops 1, 2, ... and sends each op number once it is
// committed, until it is killed. A failed op sends its number negated.
[[noreturn]] void write_until_killed(const std::string& path, std::int64_t base, ChildPipe& acks) {
  acks.keep_only(false);
  zarn_db* db = nullptr;
  // An open waits for the other writer as long as SQLite waits for a busy
  // file; on a loaded machine that may pass, which is no lost write: open
  // again.
  while (zarn_open(path.c_str(), &db, nullptr) != ZARN_OK) usleep(1000);
  for (std::int32_t n = 1; n < kOpsPerRound; ++n) {
    // A write that waited longer than the busy timeout for the other
    // writer left nothing: it is tried again, as a host would.
    bool ok = run_op(db, base, n);
    for (int retry = 0; !ok && retry < 100; ++retry) {
      usleep(10000);
      ok = run_op(db, base, n);
    }
    if (!acks.send(ok ? n : -n)) _exit(3);
  }
  for (;;) pause();
}

std::set<std::int64_t> ids_of(const std::vector<std::string>& cells) {
  std::set<std::int64_t> ids;
  for (const std::string& cell : cells) ids.insert(cell.rfind("int:", 0) == 0 ? std::stoll(cell.substr(4)) : -1);
  return ids;
}

std::size_t differences(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
  std::size_t count = 0;
  for (const std::int64_t id : a) count += b.count(id) == 0 ? 1 : 0;
  for (const std::int64_t id : b) count += a.count(id) == 0 ? 1 : 0;
  return count;
}

// Nodes missing from one side or titled differently.
std::size_t row_differences(const Titles& a, const Titles& b) {
  std::size_t count = 0;
  for (const auto& [id, title] : a) {
    const auto it = b.find(id);
    count += it == b.end() || it->second != title ? 1 : 0;
  }
  for (const auto& entry : b) count += a.count(entry.first) == 0 ? 1 : 0;
  return count;
}

struct Figures {
  int rounds = 0;
  int acknowledged = 0;
  int lost = 0;         // nodes whose acknowledged writes the graph lacks
  int fulltext = 0;     // nodes the full-text index finds wrongly or misses
  int vector = 0;       // the same for the vector index
  int not_online = 0;   // index catalog rows left in another state
};

class KilledWriter : public zarn_test::IndexDbTest {
 protected:
  // The graph after the reopen, against the model with and without each op
  // that was running when its writer died; the closest is kept.
  void check_round(Titles& titles, const std::vector<std::pair<std::int64_t, std::int32_t>>& in_doubt,
                   Figures& figures) {
    std::vector<Titles> candidates{titles};
    for (const auto& [base, op] : in_doubt) {
      for (std::size_t i = 0, count = candidates.size(); i < count; ++i) {
        candidates.push_back(candidates[i]);
        apply_op(candidates.back(), base, op);
      }
    }
    Titles found;
    const auto cells = zarn_test::query_cells(db(), "MATCH (d:Doc) RETURN d.i, d.title");
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2) found[std::stoll(cells[i].substr(4))] = cells[i + 1].substr(5);
    std::size_t wrong = row_differences(found, titles);
    for (const Titles& candidate : candidates) wrong = std::min(wrong, row_differences(found, candidate));
    figures.lost += static_cast<int>(wrong);
    EXPECT_EQ(wrong, 0U) << "graph, round " << figures.rounds;
    titles = found;
    std::set<std::int64_t> all;
    std::set<std::int64_t> edited;
    for (const auto& [id, title] : found) {
      all.insert(id);
      if (title.find(" edited") != std::string::npos) edited.insert(id);
    }
    const std::string limit = std::to_string(all.size() + 10);
    const auto text_hits = [&](const std::string& words) {
      return ids_of(zarn_test::query_cells(db(), ("CALL db.index.fulltext.queryNodes('docs', '" + words +
                                                  "', {limit: " + limit + "}) YIELD node RETURN node.i")
                                                     .c_str()));
    };
    const std::size_t text_wrong = differences(text_hits("common"), all) + differences(text_hits("edited"), edited);
    const std::size_t vector_wrong = differences(
        ids_of(zarn_test::query_cells(db(), ("CALL db.index.vector.queryNodes('vecs', " + limit +
                                              ", [0.0, 0.0]) YIELD node RETURN node.i")
                                                 .c_str())),
        all);
    figures.fulltext += static_cast<int>(text_wrong);
    figures.vector += static_cast<int>(vector_wrong);
    EXPECT_EQ(text_wrong, 0U) << "full-text index, round " << figures.rounds;
    EXPECT_EQ(vector_wrong, 0U) << "vector index, round " << figures.rounds;
    const std::string states = rows("SELECT state FROM zarn_fulltext_index_catalog UNION ALL "
                                    "SELECT state FROM zarn_vector_index_catalog");
    if (states != "ONLINE,ONLINE") {
      ++figures.not_online;
      ADD_FAILURE() << "index states after round " << figures.rounds << ": " << states;
    }
  }
};

TEST_F(KilledWriter, EveryAcknowledgedWriteIsFoundByBothIndexes) {
  const char* rounds_text = std::getenv("ZARN_KILL_ROUNDS");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 3;
  run_ok("CREATE FULLTEXT INDEX docs FOR (n:Doc) ON EACH [n.title]");
  run_ok(zarn_test::stored_vector_index_ddl("vecs"));
  close_db();
  std::random_device seed;
  std::mt19937 random(seed());
  Titles titles;
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    ChildPipe acks[kWriters];
    pid_t children[kWriters];
    std::int64_t bases[kWriters];
    std::int32_t last[kWriters] = {};
    for (int w = 0; w < kWriters; ++w) {
      bases[w] = static_cast<std::int64_t>(round * kWriters + w) * kOpsPerRound;
      children[w] = fork();
      ASSERT_GE(children[w], 0);
      if (children[w] == 0) write_until_killed(path_, bases[w], acks[w]);
      acks[w].keep_only(true);
    }
    // Each writer's acknowledged ops, while there are any before the end
    // of its pipe or the first writer's op `until`.
    const auto take_acks = [&](int w, std::int32_t until) {
      std::int32_t op = 0;
      while (last[w] < until && acks[w].receive(op)) {
        ASSERT_GT(op, 0) << "op " << -op << " of writer " << w << " failed in round " << round;
        apply_op(titles, bases[w], op);
        last[w] = op;
      }
    };
    // Killed after a random number of the first writer's acknowledged ops,
    // a random moment into its next one.
    take_acks(0, std::uniform_int_distribution<std::int32_t>(1, 40)(random));
    usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    for (const pid_t child : children) kill(child, SIGKILL);
    std::vector<std::pair<std::int64_t, std::int32_t>> in_doubt;
    for (int w = 0; w < kWriters; ++w) {
      take_acks(w, kOpsPerRound);
      int status = 0;
      ASSERT_EQ(waitpid(children[w], &status, 0), children[w]);
      ASSERT_TRUE(WIFSIGNALED(status)) << "writer " << w << " stopped early with status " << status;
      figures.acknowledged += last[w];
      in_doubt.emplace_back(bases[w], last[w] + 1);
    }
    check_round(titles, in_doubt, figures);
    ++figures.rounds;
    close_db();
  }
  std::printf("[killed writer] rounds %d, acknowledged writes %d, lost %d, full-text mismatches %d, "
              "vector mismatches %d, indexes not ONLINE %d\n",
              figures.rounds, figures.acknowledged, figures.lost, figures.fulltext, figures.vector,
              figures.not_online);
}

}  // namespace killed_writer_test
