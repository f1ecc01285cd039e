#pragma once
// A small deterministic random source (splitmix64). The checker derives every
// graph and query from a seed through it, so that one seed always gives the
// same run on every machine and library build.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace querycheck {

class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : state_(seed) {}
  // A source for one part of a run: the same (seed, stream) always starts the same.
  RandomSource(std::uint64_t seed, std::uint64_t stream) : state_(seed * 0x9E3779B97F4A7C15ULL ^ (stream + 1) * 0xD1B54A32D192ED03ULL) {
    next();
  }

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // True with probability percent / 100.
  bool chance(int percent) { return between(1, 100) <= percent; }

  template <class T>
  const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }
  std::string pick(std::initializer_list<const char*> items) {
    return *(items.begin() + below(items.size()));
  }

 private:
  std::uint64_t state_;
};

// Up to `count` distinct keys of a map with int keys, in the order drawn.
template <class Map>
std::vector<int> pick_keys(RandomSource& random, const Map& map, int count) {
  std::vector<int> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  std::vector<int> chosen;
  while (count-- > 0 && !keys.empty()) {
    const std::size_t at = random.below(keys.size());
    chosen.push_back(keys[at]);
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return chosen;
}

}  // namespace querycheck
