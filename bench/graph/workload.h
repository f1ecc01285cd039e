#pragma once
// The seven queries of the benchmark and the rows both sides answer with.

#include <array>
#include <chrono>
#include <string>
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

inline constexpr std::array<Query, 7> kQueries = {{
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
}};

std::string float_cell(double value);

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zarn_bench
