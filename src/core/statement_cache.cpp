/*
 * Maps script text to its shared script and evicts the least recently used entry when full. order_
 * runs from oldest to newest use, and by_text_ holds iterators into it, which stay valid when
 * splice moves an entry.
 */
#include "core/statement_cache.h"

namespace zarn {

SharedScript StatementCache::lookup(std::string_view text) {
  const auto found = by_text_.find(text);
  if (found == by_text_.end()) return nullptr;
  order_.splice(order_.end(), order_, found->second);
  return found->second->second;
}

void StatementCache::insert(std::string_view text, SharedScript script) {
  if (const auto found = by_text_.find(text); found != by_text_.end()) {
    found->second->second = std::move(script);
    order_.splice(order_.end(), order_, found->second);
    return;
  }
  while (by_text_.size() >= kCapacity && !order_.empty()) {
    // Erased before pop_front, which destroys the key string.
    by_text_.erase(order_.front().first);
    order_.pop_front();
  }
  order_.emplace_back(std::string(text), std::move(script));
  const auto added = std::prev(order_.end());
  by_text_.emplace(added->first, added);
}

}  // namespace zarn
