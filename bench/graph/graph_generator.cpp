/*
 * Builds a random graph from a person count and a seed. One random stream runs through all the
 * steps: persons first, then relationships, then the start positions, so an added, dropped or
 * moved draw changes whatever is generated after it. Out-degrees are settled for the whole graph
 * before the first target is drawn, and relationships refer to persons by position, not by id.
 */
#include "graph_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_set>

namespace zarn_bench {
namespace {

// splitmix64: small, fast and the same everywhere.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

  // Only the running sum, which wraps at 64 bits, carries over between calls; the mixing works on
  // a copy.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), without modulo bias.
  std::uint64_t below(std::uint64_t bound) {
    // The largest multiple of bound that fits. Values from it upwards are redrawn, as they would
    // favour small remainders: for bound 10, the top six values. The bound must not be zero.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t x = next();
    while (x >= limit) x = next();
    return x % bound;
  }
  // Both ends are included and high must not be below low: between(18, 90) adds below(73) to 18.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low + 1)));
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

constexpr std::array<const char*, 16> kFirstNames = {"Ada",  "Ben",   "Chloe", "Dev",  "Elena", "Farid",
                                                     "Gwen", "Hugo",  "Ines",  "Jon",  "Kira",  "Liam",
                                                     "Mara", "Noor",  "Oskar", "Pia"};
constexpr std::array<const char*, 12> kLastNames = {"Berg",  "Costa", "Dahl", "Eze",  "Fischer", "Garcia",
                                                    "Haddad", "Ito",  "Jensen", "Kowal", "Lund",  "Moreau"};
constexpr std::size_t kCityCount = 50;
constexpr std::uint32_t kMaxOutDegree = 2000;
constexpr std::size_t kStartPersons = 100;
constexpr double kParetoShape = 1.5;

// City k (from 0) weighted 1 / (k + 1): a few large cities, a long tail.
class CityPicker {
 public:
  CityPicker() {
    double total = 0;
    for (std::size_t k = 0; k < kCityCount; ++k) cumulative_[k] = total += 1.0 / static_cast<double>(k + 1);
    for (double& c : cumulative_) c /= total;
  }
  std::string pick(SeededRandom& random) const {
    const double u = random.unit();
    // The first running share above u names the city. City1 ends near 0.222 and City2 near 0.333,
    // so u = 0.3 gives City2.
    const auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin();
    return "City" + std::to_string(std::min<std::size_t>(static_cast<std::size_t>(at), kCityCount - 1) + 1);
  }

 private:
  std::array<double, kCityCount> cumulative_{};
};

std::vector<Person> make_persons(std::uint32_t count, SeededRandom& random) {
  std::vector<std::int64_t> ids(count);
  std::iota(ids.begin(), ids.end(), 1);
  // Fisher-Yates shuffle: ids stay unique but no longer follow the position.
  for (std::size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[random.below(i)]);
  const CityPicker cities;
  std::vector<Person> persons;
  persons.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Person p;
    p.id = ids[i];
    p.name = std::string(kFirstNames[random.below(kFirstNames.size())]) + " " +
             kLastNames[random.below(kLastNames.size())];
    p.age = random.between(18, 90);
    p.city = cities.pick(random);
    p.score = random.unit() * 100.0;
    persons.push_back(std::move(p));
  }
  return persons;
}

// Pareto draws scaled so that they sum to exactly `total`, each within
// [1, cap].
std::vector<std::uint32_t> out_degrees(std::uint32_t count, std::uint64_t total, std::uint32_t cap,
                                       SeededRandom& random) {
  std::vector<double> raw(count);
  double sum = 0;
  for (double& d : raw) {
    // Inverse Pareto sampling. Subtracting from 1 keeps the base above zero; a unit() of 0.875
    // gives 1 / 0.125^(2/3) = 4.
    d = std::min<double>(cap, 1.0 / std::pow(1.0 - random.unit(), 1.0 / kParetoShape));
    sum += d;
  }
  std::vector<std::uint32_t> degrees(count);
  std::uint64_t placed = 0;
  const double scale = static_cast<double>(total) / sum;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Rounding and clamping shift the sum, so the loops below correct it one unit at a time.
    degrees[i] = static_cast<std::uint32_t>(std::clamp<double>(std::round(raw[i] * scale), 1, cap));
    placed += degrees[i];
  }
  // Without this limit the filling loop could never end: 5 persons with cap 4 hold 20, not 50.
  total = std::min<std::uint64_t>(total, std::uint64_t{count} * cap);
  while (placed < total) {
    auto& d = degrees[random.below(count)];
    if (d < cap) ++d, ++placed;
  }
  while (placed > total && placed > count) {
    auto& d = degrees[random.below(count)];
    if (d > 1) --d, --placed;
  }
  return degrees;
}

std::vector<Knows> make_knows(std::uint32_t count, SeededRandom& random) {
  std::vector<Knows> knows;
  // Below two persons there is no other person to point to, and count - 1 gives no usable cap.
  if (count < 2) return knows;
  const std::uint32_t cap = std::min(kMaxOutDegree, count - 1);
  const std::vector<std::uint32_t> degrees = out_degrees(count, std::uint64_t{count} * 10, cap, random);
  std::unordered_set<std::uint32_t> targets;
  for (std::uint32_t from = 0; from < count; ++from) {
    targets.clear();
    // Self-loops and repeats are redrawn. This ends because a degree never exceeds count - 1, the
    // number of distinct targets.
    while (targets.size() < degrees[from]) {
      const auto to = static_cast<std::uint32_t>(random.below(count));
      if (to == from || !targets.insert(to).second) continue;
      knows.push_back({from, to, random.between(2000, 2024)});
    }
  }
  return knows;
}

}  // namespace

Graph generate_graph(std::uint32_t persons, std::uint64_t seed) {
  SeededRandom random(seed);
  Graph graph;
  graph.persons = make_persons(persons, random);
  graph.knows = make_knows(persons, random);
  std::vector<std::uint32_t> positions(persons);
  std::iota(positions.begin(), positions.end(), 0);
  const std::size_t starts = std::min<std::size_t>(kStartPersons, persons);
  // A partial shuffle: slot i takes a position from i onwards, so the starts are distinct.
  for (std::size_t i = 0; i < starts; ++i) std::swap(positions[i], positions[i + random.below(persons - i)]);
  graph.starts.assign(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(starts));
  return graph;
}

}  // namespace zarn_bench
