#pragma once
// The aggregates min(), max(), collect(), collect(DISTINCT), percentileDisc()
// and percentileCont(), in the shape aggregate_step_entry and
// aggregate_final_entry call: a per-group State, step and final.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "types/sql_function_entry.h"

namespace zarn::types::sql_functions {

// min and max order by the Cypher sort key and return the winning value as
// it was received; on equal keys the first value stays.
template <bool Max>
struct MinMaxAggregate {
  struct State {
    bool has_value = false;
    StoredCell value;
    std::string key;
  };
  static void step(State& state, FunctionArgs args);
  static StoredCell final(State* state);
};

// collect: the non-NULL values' JSON texts as a JSON-backed list.
struct CollectAggregate {
  struct State {
    std::string json = "[";
    bool any = false;
  };
  static void step(State& state, FunctionArgs args);
  static StoredCell final(State* state);
};

// collect(DISTINCT x): the first of each set of equal values (equal sort
// keys: 1 and 1.0, [1] and [1.0]), in the order they came.
struct CollectDistinctAggregate {
  struct State {
    CollectAggregate::State collected;
    std::unordered_set<std::string> keys;
  };
  static void step(State& state, FunctionArgs args);
  static StoredCell final(State* state);
};

// percentileDisc (Cont false) and percentileCont (Cont true) over the
// group's numbers; the percentile must be the same on every row.
template <bool Cont>
struct PercentileAggregate {
  // A value as the percentiles order it, and the integer it was received
  // as: percentileDisc returns the chosen element itself.
  struct Item {
    double number;
    std::optional<std::int64_t> integer;
  };
  struct State {
    std::optional<double> percentile;
    std::vector<Item> values;
  };
  static void step(State& state, FunctionArgs args);
  static StoredCell final(State* state);
};

extern template struct MinMaxAggregate<false>;
extern template struct MinMaxAggregate<true>;
extern template struct PercentileAggregate<false>;
extern template struct PercentileAggregate<true>;

}  // namespace zarn::types::sql_functions
