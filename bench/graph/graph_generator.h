#pragma once
// The seeded graph the benchmark loads: persons with five properties and a
// heavy-tailed KNOWS relation between them. The same seed gives the same
// graph on every platform (no standard distributions, whose output varies by
// library).

#include <cstdint>
#include <string>
#include <vector>

namespace zarn_bench {

struct Person {
  std::int64_t id;  // a shuffled 1..N
  std::string name;
  std::int64_t age;
  std::string city;
  double score;
};

// A relationship between persons given by their positions in Graph::persons.
struct Knows {
  std::uint32_t from;
  std::uint32_t to;
  std::int64_t since;
};

struct Graph {
  std::vector<Person> persons;
  std::vector<Knows> knows;          // grouped by `from`
  std::vector<std::uint32_t> starts; // positions of the persons point queries start from
};

// persons persons, about persons * 10 KNOWS relationships (out-degrees
// Pareto-distributed with shape 1.5, each 1 to 2,000, no self-loops, no
// duplicate pairs) and 100 start persons (fewer when there are fewer
// persons).
Graph generate_graph(std::uint32_t persons, std::uint64_t seed);

}  // namespace zarn_bench
