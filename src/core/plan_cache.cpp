/*
 * Pairs a map of statement lists with a queue of the same texts in order of use: a hit or an
 * overwrite moves its text to the back, and eviction takes from the front.
 */
#include "core/plan_cache.h"

#include <algorithm>

namespace zarn {

void PlanCache::touch(std::string_view text) {
  const auto at = std::find(order_.begin(), order_.end(), text);
  if (at == order_.end()) return;
  // Moved out before the erase, which invalidates the iterator.
  std::string key = std::move(*at);
  order_.erase(at);
  order_.push_back(std::move(key));
}

std::optional<std::vector<engine::EngineStatement>> PlanCache::lookup(std::string_view text) {
  const auto found = entries_.find(text);
  if (found == entries_.end()) return std::nullopt;
  std::vector<engine::EngineStatement> copy = found->second;
  touch(text);
  return copy;
}

void PlanCache::insert(std::string_view text, const std::vector<engine::EngineStatement>& statements) {
  if (const auto found = entries_.find(text); found != entries_.end()) {
    found->second = statements;
    touch(text);
    return;
  }
  // Room is made before adding, so the map does not exceed kCapacity.
  while (entries_.size() >= kCapacity && !order_.empty()) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  order_.emplace_back(text);
  entries_.emplace(std::string(text), statements);
}

bool PlanCache::contains(std::string_view text) const { return entries_.find(text) != entries_.end(); }

}  // namespace zarn
