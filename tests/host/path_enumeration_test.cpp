// Named paths with a variable-length part, checked against paths enumerated
// here: over a small graph with a cycle, parallel relationships and
// self-loops, every pattern of one walk (each direction and range) with a
// fixed relationship or none before and after it must give, on the read fast
// path and on the staged script, exactly the enumerated paths, with
// length(p), nodes(p) and relationships(p) in path order, and length(p)
// grouped, ordered and aggregated and the path functions filtered on as the
// enumeration says.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"
#include "route_twins.h"

namespace path_enumeration_test {

using Strings = std::vector<std::string>;

// a -> b (w 0), b -> c (1), c -> a (2), a -> b (3), b -> b (4), c -> d (5), d -> d (6).
struct Rel {
  int from;
  int to;
};
constexpr Rel kRels[] = {{0, 1}, {1, 2}, {2, 0}, {0, 1}, {1, 1}, {2, 3}, {3, 3}};
constexpr char kNames[] = {'a', 'b', 'c', 'd'};
constexpr int kNodeCount = 4;

// One relationship of a pattern: 'R' along it, 'L' against it, 'A' either way.
struct Hop {
  char direction;
  int min;
  int max;
};

struct Path {
  std::vector<int> nodes;
  std::vector<int> rels;
  std::vector<int> hop_ends;  // the node each hop of the pattern ends at
};

// Every path of the hops from every node; no relationship twice in one path.
std::vector<Path> enumerate_paths(const std::vector<Hop>& hops) {
  std::vector<Path> found;
  const auto step = [&](const auto& self, std::size_t hop, int taken, Path& path) -> void {
    if (hop == hops.size()) {
      found.push_back(path);
      return;
    }
    const Hop& h = hops[hop];
    if (taken >= h.min) {
      path.hop_ends.push_back(path.nodes.back());
      self(self, hop + 1, 0, path);
      path.hop_ends.pop_back();
    }
    if (taken == h.max) return;
    const int at = path.nodes.back();
    for (int r = 0; r < static_cast<int>(std::size(kRels)); ++r) {
      if (std::find(path.rels.begin(), path.rels.end(), r) != path.rels.end()) continue;
      const bool along = (h.direction != 'L') && kRels[r].from == at;
      // A self-loop is one relationship, met once in either direction.
      const bool against = (h.direction != 'R') && kRels[r].to == at && !(along && kRels[r].from == at);
      for (const bool forward : {true, false}) {
        if (!(forward ? along : against)) continue;
        path.nodes.push_back(forward ? kRels[r].to : kRels[r].from);
        path.rels.push_back(r);
        self(self, hop, taken + 1, path);
        path.nodes.pop_back();
        path.rels.pop_back();
      }
    }
  };
  for (int start = 0; start < kNodeCount; ++start) {
    Path path{{start}, {}, {}};
    step(step, 0, 0, path);
  }
  return found;
}

std::string arrow(char direction, const std::string& inside) {
  if (direction == 'R') return "-[" + inside + "]->";
  if (direction == 'L') return "<-[" + inside + "]-";
  return "-[" + inside + "]-";
}

// "a|c|2|abc|0,1": the ends, the length, the node names, the relationships' w.
std::string path_digest(const Path& path) {
  std::string names, ws;
  for (const int n : path.nodes) names += kNames[n];
  for (const int r : path.rels) ws += (ws.empty() ? "" : ",") + std::to_string(r);
  return std::string{kNames[path.nodes.front()]} + "|" + kNames[path.nodes.back()] + "|" +
         std::to_string(path.rels.size()) + "|" + names + "|" + ws;
}

// The same digest of a JSON row [x.name, end.name, length(p), nodes(p),
// relationships(p)]: names are the only "name" members, weights the only "w".
std::string row_digest(const std::string& row) {
  const auto members = [&row](const std::string& key, bool text) {
    std::string out;
    const std::string marker = "\"" + key + "\":" + (text ? "\"" : "");
    for (auto at = row.find(marker); at != std::string::npos; at = row.find(marker, at + 1)) {
      const auto start = at + marker.size();
      const auto end = row.find_first_of(text ? "\"" : ",}", start);
      out += (text || out.empty() ? "" : ",") + row.substr(start, end - start);
    }
    return out;
  };
  const auto cell = [&row](std::size_t index) {
    std::size_t start = 1;
    for (std::size_t i = 0; i < index; ++i) start = row.find(',', start) + 1;
    return row.substr(start, row.find(',', start) - start);
  };
  const auto unquote = [](std::string text) { return text.substr(1, text.size() - 2); };
  return unquote(cell(0)) + "|" + unquote(cell(1)) + "|" + cell(2) + "|" + members("name", true) + "|" +
         members("w", false);
}

class PathEnumerationTest : public zarn_test::MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    std::string create = "CREATE ";
    for (int n = 0; n < kNodeCount; ++n) create += "(n" + std::to_string(n) + ":N {name: '" + kNames[n] + "'}), ";
    for (int r = 0; r < static_cast<int>(std::size(kRels)); ++r) {
      create += "(n" + std::to_string(kRels[r].from) + ")-[:K {w: " + std::to_string(r) + "}]->(n" +
                std::to_string(kRels[r].to) + ")";
      if (r + 1 < static_cast<int>(std::size(kRels))) create += ", ";
    }
    ASSERT_EQ(run(create.c_str()), "ok");
  }

  // The query's rows, on both read routes, are the enumerated paths.
  void expect_paths_on_both_routes(const std::string& query, Strings digests) {
    std::sort(digests.begin(), digests.end());
    ASSERT_FALSE(digests.empty()) << query;
    for (const char* fast : {"1", "0"}) {
      const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
      Strings got;
      for (const std::string& row : zarn_test::sorted_rows(db_, query))
        got.push_back(row.starts_with("error") ? row : row_digest(row));
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, digests) << query << " (ZARN_READ_FAST_PATH=" << fast << ")";
    }
  }
};

TEST_F(PathEnumerationTest, EveryWalkDirectionRangeAndFixedHopGivesTheEnumeratedPaths) {
  const Hop ranges[] = {{'R', 0, 2}, {'R', 1, 1}, {'R', 1, 3}, {'R', 2, 2}};
  const std::string fixed_options = "-RL";  // none, along, against
  for (const char direction : {'R', 'L', 'A'}) {
    for (const Hop& range : ranges) {
      for (const char before : fixed_options) {
        for (const char after : fixed_options) {
          std::vector<Hop> hops;
          std::string pattern = "(x)";
          if (before != '-') {
            hops.push_back({before, 1, 1});
            pattern += arrow(before, "r1:K") + "(m)";
          }
          hops.push_back({direction, range.min, range.max});
          pattern += arrow(direction, ":K*" + std::to_string(range.min) + ".." + std::to_string(range.max)) + "(y)";
          if (after != '-') {
            hops.push_back({after, 1, 1});
            pattern += arrow(after, "r2:K") + "(z)";
          }
          const std::string last = after != '-' ? "z" : "y";
          const std::string match = "MATCH p = " + pattern + " ";
          const std::vector<Path> paths = enumerate_paths(hops);

          Strings digests;
          std::map<std::size_t, int> per_length;
          std::size_t total_length = 0;
          for (const Path& path : paths) {
            digests.push_back(path_digest(path));
            ++per_length[path.rels.size()];
            total_length += path.rels.size();
          }
          std::sort(digests.begin(), digests.end());
          Strings groups, lengths;
          for (const auto& [length, count] : per_length) {
            groups.push_back("int:" + std::to_string(length));
            groups.push_back("int:" + std::to_string(count));
            lengths.push_back("int:" + std::to_string(length));
          }
          const Strings sums = per_length.empty()
                                   ? Strings{"int:0", "null"}
                                   : Strings{"int:" + std::to_string(total_length),
                                             "int:" + std::to_string(per_length.rbegin()->first)};
          const auto of_length = [&per_length](std::size_t length) {
            return Strings{"int:" + std::to_string(per_length.contains(length) ? per_length.at(length) : 0)};
          };
          Strings ends;
          if (before != '-' || after != '-') {
            for (const Path& path : paths) {
              const auto rel_end = [](int r, bool start) { return std::string{kNames[start ? kRels[r].from : kRels[r].to]}; };
              ends.push_back((before != '-' ? rel_end(path.rels.front(), true) : "") + "|" +
                             (after != '-' ? rel_end(path.rels.back(), false) : ""));
            }
            std::sort(ends.begin(), ends.end());
          }

          for (const char* fast : {"1", "0"}) {
            const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
            const std::string route = std::string(" (ZARN_READ_FAST_PATH=") + fast + ")";
            const std::string rows_query =
                match + "RETURN x.name, " + last + ".name, length(p), nodes(p), relationships(p)";
            Strings got;
            for (const std::string& row : zarn_test::sorted_rows(db_, rows_query))
              got.push_back(row.starts_with("error") ? row : row_digest(row));
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, digests) << rows_query << route;
            const std::string grouped = match + "RETURN length(p) AS l, count(*) AS c ORDER BY l";
            EXPECT_EQ(cells(grouped.c_str()), groups) << grouped << route;
            const std::string distinct = match + "RETURN DISTINCT length(p) AS l ORDER BY l";
            EXPECT_EQ(cells(distinct.c_str()), lengths) << distinct << route;
            const std::string aggregated = match + "RETURN sum(length(p)), max(length(p))";
            EXPECT_EQ(cells(aggregated.c_str()), sums) << aggregated << route;
            for (const char* where : {"length(p) = 2", "size(nodes(p)) = 3", "size(relationships(p)) = 2"}) {
              const std::string filtered = match + "WHERE " + where + " RETURN count(*)";
              EXPECT_EQ(cells(filtered.c_str()), of_length(2)) << filtered << route;
            }
            if (!ends.empty()) {
              const std::string endpoints =
                  match + "RETURN " + (before != '-' ? "startNode(r1).name" : "''") + " + '|' + " +
                  (after != '-' ? "endNode(r2).name" : "''") + " AS e ORDER BY e";
              Strings got_ends;
              for (const std::string& cell : cells(endpoints.c_str())) got_ends.push_back(cell.substr(5));
              EXPECT_EQ(got_ends, ends) << endpoints << route;
            }
          }
        }
      }
    }
  }
}

// Several walks in one path, one after the other (bounded, open and
// zero-length ranges, a fixed relationship between two of them): no
// relationship twice across the walks, every split of a path between them a
// row of its own, on both routes.
TEST_F(PathEnumerationTest, ConsecutiveWalksGiveTheEnumeratedPaths) {
  // A pattern hop: its direction, range and written range ("" for a fixed K).
  struct PatternHop {
    Hop hop;
    const char* range;
  };
  const std::vector<std::vector<PatternHop>> patterns = {
      {{{'R', 0, 2}, "*0..2"}, {{'L', 1, 3}, "*1..3"}},
      {{{'A', 1, 64}, "*"}, {{'A', 1, 64}, "*"}},
      {{{'A', 1, 2}, "*1..2"}, {{'R', 1, 64}, "*"}, {{'A', 0, 1}, "*0..1"}},
      {{{'L', 2, 2}, "*2"}, {{'A', 1, 3}, "*1..3"}, {{'A', 0, 64}, "*0.."}},
      {{{'A', 1, 2}, "*..2"}, {{'R', 1, 1}, ""}, {{'A', 1, 64}, "*"}, {{'A', 1, 2}, "*1..2"}},
      {{{'A', 1, 5}, "*..5"}, {{'A', 1, 5}, "*..5"}, {{'A', 1, 5}, "*..5"}},
  };
  for (const auto& pattern_hops : patterns) {
    std::vector<Hop> hops;
    std::string pattern = "(x)";
    for (std::size_t i = 0; i < pattern_hops.size(); ++i) {
      hops.push_back(pattern_hops[i].hop);
      pattern += arrow(pattern_hops[i].hop.direction, std::string(":K") + pattern_hops[i].range) + "(y" +
                 std::to_string(i) + ")";
    }
    const std::string query = "MATCH p = " + pattern + " RETURN x.name, y" + std::to_string(pattern_hops.size() - 1) +
                              ".name, length(p), nodes(p), relationships(p)";
    Strings digests;
    for (const Path& path : enumerate_paths(hops)) digests.push_back(path_digest(path));
    expect_paths_on_both_routes(query, std::move(digests));
  }
}

// Walks between nodes a pattern names more than once, beside a fixed
// relationship or another walk between the same nodes: each step of the
// path is read from its own walk or relationship (a walk of no hop adds no
// element), on both routes.
TEST_F(PathEnumerationTest, WalksBetweenRepeatedNodesGiveTheEnumeratedPaths) {
  // A pattern hop: its direction and range, its written relationship, and
  // the variable of the node it ends at.
  struct RepeatingHop {
    Hop hop;
    const char* relationship;
    char node;
  };
  struct Pattern {
    char first;
    std::vector<RepeatingHop> hops;
  };
  const Pattern patterns[] = {
      {'x', {{{'L', 0, 1}, ":K|K*0..1", 'x'}, {{'A', 1, 1}, ":K", 'x'}}},
      {'x', {{{'A', 0, 2}, ":K*0..2", 'x'}, {{'A', 1, 1}, ":K", 'x'}}},
      {'x', {{{'R', 1, 3}, ":K*1..3", 'x'}, {{'L', 1, 1}, ":K", 'x'}}},
      {'x', {{{'R', 0, 1}, ":K|J*0..1", 'x'}, {{'R', 1, 1}, ":K", 'y'}}},
      {'x', {{{'R', 1, 1}, ":K", 'y'}, {{'L', 0, 1}, ":K*0..1", 'y'}}},
      {'x', {{{'A', 1, 1}, ":K", 'y'}, {{'A', 1, 2}, ":K|J*1..2", 'y'}}},
      {'x', {{{'A', 0, 1}, ":K*0..1", 'x'}, {{'A', 0, 1}, ":K*0..1", 'x'}}},
      {'x', {{{'R', 0, 1}, ":K*0..1", 'y'}, {{'R', 1, 1}, ":K", 'x'}, {{'R', 0, 1}, ":K*0..1", 'y'}}},
      {'x', {{{'L', 1, 2}, ":K*1..2", 'x'}}},
  };
  for (const Pattern& pattern : patterns) {
    std::vector<Hop> hops;
    std::string names{pattern.first};
    std::string written = std::string("(") + pattern.first + ")";
    for (const RepeatingHop& hop : pattern.hops) {
      hops.push_back(hop.hop);
      names += hop.node;
      written += arrow(hop.hop.direction, hop.relationship) + "(" + hop.node + ")";
    }
    const std::string query = "MATCH p = " + written + " RETURN x.name AS s, " + names.back() +
                              ".name AS e, length(p), nodes(p), relationships(p)";
    Strings digests;
    for (const Path& path : enumerate_paths(hops)) {
      std::vector<int> at{path.nodes.front()};
      at.insert(at.end(), path.hop_ends.begin(), path.hop_ends.end());
      bool same_nodes = true;
      for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j) same_nodes &= names[i] != names[j] || at[i] == at[j];
      if (same_nodes) digests.push_back(path_digest(path));
    }
    expect_paths_on_both_routes(query, std::move(digests));
  }
}

// The enumeration itself, and the cases as reported, on a chain
// Ann -KNOWS-> Bob -KNOWS-> Cid with a second Ann -K-> Bob.
TEST_F(PathEnumerationTest, LeftPointingWalksCountTheirHops) {
  EXPECT_EQ(enumerate_paths({{'L', 1, 1}}).size(), std::size(kRels));
  EXPECT_EQ(enumerate_paths({{'A', 1, 1}}).size(), 2 * std::size(kRels) - 2);  // self-loops once
  ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
  ASSERT_EQ(run("CREATE (a:P {name: 'Ann'})-[:KNOWS]->(b:P {name: 'Bob'})-[:KNOWS]->(:P {name: 'Cid'}), "
                "(a)-[:K]->(b)"),
            "ok");
  const struct {
    const char* query;
    Strings cells;
  } cases[] = {
      {"MATCH p = (x)<-[:K*1..1]-(y) RETURN length(p)", {"int:1"}},
      {"MATCH p = (a {name: 'Cid'})<-[:KNOWS*1..2]-(b) WHERE length(p) = 2 RETURN b.name", {"text:Ann"}},
      {"MATCH p = (a {name: 'Cid'})<-[:KNOWS*1..2]-(b) RETURN length(p) AS l ORDER BY l DESC", {"int:2", "int:1"}},
      {"MATCH p = (a)<-[*1..2]-(b) RETURN DISTINCT length(p) AS l ORDER BY l", {"int:1", "int:2"}},
      {"MATCH p = (a)-[:K]->(b)<-[:KNOWS*1..2]-(c) RETURN length(p), count(*)", {"int:2", "int:1"}},
      {"MATCH p = (a)<-[:KNOWS*1..2]-(b) WITH p WHERE size(nodes(p)) = 3 RETURN length(p)", {"int:2"}},
      {"MATCH p = (a:P)-[:K]->(b) WITH p WHERE size(relationships(p)) = 1 RETURN length(p)", {"int:1"}},
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
    for (const auto& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query << " fast path " << fast;
  }
}

// The elements of nodes(p) and relationships(p) are nodes and relationships
// inside a list comprehension or quantifier of a read WHERE: their
// properties are read by key, not as members of the element's JSON.
TEST_F(PathEnumerationTest, PathElementsKeepTheirPropertiesInAReadWhere) {
  ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
  ASSERT_EQ(run("CREATE (:L {v: 1})-[:T {w: 5}]->({v: 2}), (:L {v: 3})-[:T {w: 7}]->({v: 4})-[:T {w: 9}]->({v: 5})"),
            "ok");
  const struct {
    const char* query;
    Strings cells;
  } cases[] = {
      {"MATCH p = (a:L)-[:T]->(b) WHERE any(n IN nodes(p) WHERE n.v = 4) RETURN a.v", {"int:3"}},
      {"MATCH p = (a:L)-[:T]->(b) WHERE all(r IN relationships(p) WHERE r.w > 6) RETURN a.v", {"int:3"}},
      {"MATCH p = (a:L)-[:T*]->(b) WHERE any(n IN nodes(p) WHERE n.v = 4) RETURN b.v AS v ORDER BY v",
       {"int:4", "int:5"}},
      {"MATCH p = (a:L)-[:T*]->(b) WHERE none(r IN relationships(p) WHERE r.w = 9) RETURN b.v AS v ORDER BY v",
       {"int:2", "int:4"}},
      {"MATCH p = (a:L)-[:T*]->(b) WHERE [r IN relationships(p) | r.w] = [7, 9] RETURN b.v", {"int:5"}},
      {"MATCH p = (a:L)-[:T*]->(b) WHERE size([n IN nodes(p) WHERE n.v > 2]) = 3 RETURN a.v, b.v",
       {"int:3", "int:5"}},
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
    for (const auto& c : cases) EXPECT_EQ(cells(c.query), c.cells) << c.query << " fast path " << fast;
  }
}

// A variable-length relationship variable is the list of its relationships
// in the MATCH's own WHERE as after a WITH.
TEST_F(PathEnumerationTest, WalkVariablesAreListsInWhere) {
  // From a: [0] and [3] reach b; [0, 1] and [3, 1] reach c; [0, 4] and [3, 4] reach b.
  const std::string walk = "MATCH (x {name: 'a'})-[r:K*1..2]->(y) ";
  const struct {
    std::string query;
    Strings cells;
  } cases[] = {
      {walk + "WITH y, r WHERE size(r) = 2 RETURN y.name AS n ORDER BY n", {"text:b", "text:b", "text:c", "text:c"}},
      {walk + "WITH y, r WHERE all(e IN r WHERE e.w < 2) RETURN y.name AS n ORDER BY n", {"text:b", "text:c"}},
      {walk + "WITH r, y WHERE size(r) = 1 RETURN y.name, size(r)", {"text:b", "int:1", "text:b", "int:1"}},
      {walk + "WHERE size(r) = 2 RETURN y.name AS n ORDER BY n", {"text:b", "text:b", "text:c", "text:c"}},
      {walk + "WHERE all(e IN r WHERE e.w < 2) RETURN y.name AS n ORDER BY n", {"text:b", "text:c"}},
      {walk + "WHERE y.name = 'b' AND any(e IN r WHERE e.w = 4) RETURN size(r)", {"int:2", "int:2"}},
      {walk + "WHERE none(e IN r WHERE e.w IN [0, 1]) RETURN y.name, size(r) AS s ORDER BY s",
       {"text:b", "int:1", "text:b", "int:2"}},
      {walk + "WHERE size(r) = 1 OR y.name = 'c' RETURN y.name AS n ORDER BY n",
       {"text:b", "text:b", "text:c", "text:c"}},
      {walk + "WHERE size(r) = 2 WITH y.name AS n RETURN n, count(*) ORDER BY n", {"text:b", "int:2", "text:c", "int:2"}},
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::SwitchScope route_switch(fast, zarn_test::kReadFastPathSwitch);
    for (const auto& c : cases) EXPECT_EQ(cells(c.query.c_str()), c.cells) << c.query << " fast path " << fast;
  }
}

// A SET reads length(p) and the relationship list of a walk it matched,
// and a MATCH's WHERE over a walk decides which rows a SET writes.
TEST_F(PathEnumerationTest, WritesReadTheirBlocksPathsAndWalks) {
  const struct {
    const char* write;
    Strings cells;
  } cases[] = {
      {"MATCH p = (:S)-[:T*]->(x) SET x.v = length(p)", {"int:1", "int:2", "int:3"}},
      {"MATCH p = (:S)-[:T]->(y)-[:T]->(x) SET x.v = length(p) + 10", {"null", "int:12", "null"}},
      {"MATCH (:S)-[r:T*]->(x) SET x.v = size(r) * 100", {"int:100", "int:200", "int:300"}},
      {"MATCH (:S)-[r:T*]->(x) WHERE any(e IN r WHERE e.w = 2) SET x.v = 1", {"null", "int:1", "int:1"}},
      {"MATCH (s:S) OPTIONAL MATCH p = (s)-[:T]->(x) SET x.v = length(p)", {"int:1", "null", "null"}},
  };
  for (const char* fast : {"1", "0"}) {
    const zarn_test::SwitchScope write_switch(fast);
    for (const auto& c : cases) {
      ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
      ASSERT_EQ(run("CREATE (:S)-[:T {w: 1}]->({i: 1})-[:T {w: 2}]->({i: 2})-[:T {w: 3}]->({i: 3})"), "ok");
      EXPECT_EQ(run(c.write), "ok") << c.write << " fast path " << fast;
      EXPECT_EQ(cells("MATCH (n) WHERE n.i IS NOT NULL RETURN n.v ORDER BY n.i"), c.cells) << c.write << " fast path " << fast;
    }
  }
}

}  // namespace path_enumeration_test
