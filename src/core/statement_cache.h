#pragma once
// The handle's cache of checked statements, keyed by the exact statement
// text (byte for byte: no trimming, no case folding). It holds the checked
// scripts of the 64 most recently used texts and evicts the least recently
// used. Plans are not kept here: they depend on parameters and on the stored
// graph and are rebuilt on every preparation, except the plans of reads
// whose parameters stay bound values (core/bound_plans.h).
//
// A cached script is immutable and shared: a hit hands out the same object,
// never a copy, and it stays valid for its holders after eviction.
//
// One thread at a time, like its handle.

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/cypher_normalize.h"
#include "core/engine/cypher_summary.h"

namespace zarn {

// One parsed, normalised and validated statement.
struct CheckedStatement {
  engine::EngineStatement statement;
  // Holds a $parameter reference: binding needs a private copy to rewrite.
  bool takes_params = false;
  // The parameters when they may stay bound values, or when the plan of a
  // write may be kept per their kinds (core/params/bindable_params.h).
  std::vector<std::string> bindable_params;
  bool kept_write = false;
};

// The statements of one text, in text order, with their summary.
struct CheckedScript {
  std::vector<CheckedStatement> statements;
  engine::ScriptSummary summary;
};
using SharedScript = std::shared_ptr<const CheckedScript>;

class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  // The cached script of the text, or null; a hit becomes the most recently
  // used.
  SharedScript lookup(std::string_view text);

  // Caches the script under the text (replacing a cached one) as the most
  // recently used, evicting the least recently used texts beyond the
  // capacity.
  void insert(std::string_view text, SharedScript script);

  std::size_t size() const noexcept { return by_text_.size(); }
  bool contains(std::string_view text) const { return by_text_.find(text) != by_text_.end(); }

 private:
  using Entry = std::pair<std::string, SharedScript>;
  using Order = std::list<Entry>;  // least recently used first

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  Order order_;
  // Keys view the texts held by order_, whose nodes never move.
  std::unordered_map<std::string_view, Order::iterator, TextHash, std::equal_to<>> by_text_;
};

}  // namespace zarn
