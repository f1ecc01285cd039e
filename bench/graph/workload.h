#pragma once
// The queries of the benchmark and the rows both sides answer with.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace zarn_bench {

// Each cell as text: "null", an integer in decimal, a float with 17
// significant digits, a text as it is.
using Rows = std::vector<std::vector<std::string>>;

struct Query {
  const char* name;
  const char* cypher;
  bool point;    // starts from one person given as $id
  bool ordered;  // the row order is part of the answer
};

inline constexpr std::array<Query, 9> kQueries = {{
    {"Q1", "MATCH (p:Person {id: $id}) RETURN p.name AS name", true, false},
    {"Q2", "MATCH (p:Person {id: $id})-[:KNOWS]->(f) RETURN f.name AS name", true, false},
    {"Q3",
     "MATCH (p:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(f) WHERE f <> p RETURN count(DISTINCT f) AS n", true,
     false},
    {"Q4", "MATCH (p:Person) RETURN p.city AS city, count(*) AS n ORDER BY n DESC, city", false, true},
    {"Q5", "MATCH (p:Person) WHERE p.age > 30 RETURN p.name AS name, p.score AS score ORDER BY score DESC LIMIT 10",
     false, true},
    {"Q6", "MATCH (p:Person {id: $id})-[k:KNOWS]->(f) WHERE k.since > 2019 RETURN f.name AS name", true, false},
    {"Q7", "MATCH ()-[k:KNOWS]->() RETURN count(k) AS n", false, false},
    // Three hops without a direction, from one person and from the persons
    // of an age; the ages of the nodes between keep the paths few.
    {"Q8",
     "MATCH (p:Person {id: $id})-[:KNOWS]-(f:Person)-[:KNOWS]-(g:Person)-[:KNOWS]-(h:Person) "
     "WHERE f.age < 25 AND g.age < 25 RETURN count(*) AS n",
     true, false},
    {"Q8u",
     "MATCH (a:Person)-[:KNOWS]-(b:Person)-[:KNOWS]-(c:Person)-[:KNOWS]-(d:Person) "
     "WHERE a.age = 18 AND b.age = 19 AND c.age = 20 AND d.age = 21 RETURN count(*) AS n",
     false, false},
}};

// The writes, one statement per call inside a transaction, each call with
// its own parameter values.
struct WriteQuery {
  const char* name;
  const char* cypher;
};

inline constexpr std::array<WriteQuery, 3> kWrites = {{
    {"W1", "CREATE (:Person {id: $id, name: $name})"},
    {"W2", "MATCH (a:Person {id: $a}), (b:Person {id: $b}) CREATE (a)-[:KNOWS {since: $s}]->(b)"},
    {"W3", "MATCH (p:Person {id: $id}) SET p.score = $v"},
}};

// One parameter of a write call.
struct WriteArg {
  const char* name;
  std::variant<std::int64_t, double, std::string> value;
};
using WriteArgs = std::vector<WriteArg>;

std::string float_cell(double value);

// What a host does with the cells it reads in the timed runs: takes each
// into its native type (an integer, a float, a text's bytes) and uses it,
// building no strings. The mix keeps the reads from being optimised away.
struct CellSink {
  std::uint64_t rows = 0;
  std::uint64_t mix = 0;

  void row() { ++rows; }
  void null() { mix = mix * 31 + 1; }
  void integer(std::int64_t value) { mix = mix * 31 + static_cast<std::uint64_t>(value); }
  void real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mix = mix * 31 + bits;
  }
  void text(const unsigned char* bytes, std::size_t length) {
    mix = mix * 31 + length + (length != 0 ? bytes[0] + bytes[length - 1] : 0);
  }
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zarn_bench
