#pragma once
// The handle's cache of validated engine statements, keyed by the exact
// statement text (byte for byte: no trimming, no case folding). It holds the
// statement lists of the 64 most recently used texts and evicts the least
// recently used. Plans are not cached: they depend on parameters and on the
// stored graph and are rebuilt on every preparation.
//
// One thread at a time, like its handle.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/cypher_normalize.h"

namespace zarn {

class PlanCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  // A deep copy of the cached list (the cached one is never handed out);
  // the text becomes the most recently used.
  std::optional<std::vector<engine::EngineStatement>> lookup(std::string_view text);

  // Caches a copy of the list under the text (replacing a cached one) as
  // the most recently used, evicting the least recently used texts beyond
  // the capacity.
  void insert(std::string_view text, const std::vector<engine::EngineStatement>& statements);

  std::size_t size() const noexcept { return entries_.size(); }
  bool contains(std::string_view text) const;

 private:
  void touch(std::string_view text);  // moves the text to the most recent end

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::vector<engine::EngineStatement>, TextHash, std::equal_to<>> entries_;
  std::deque<std::string> order_;  // least recently used first; the same texts as entries_
};

}  // namespace zarn
