/*
 * Computes min, max, collect and the percentiles one row at a time over a per-group state. Each
 * step reads its arguments, skips NULL values and updates the state; final turns the state into a
 * cell and accepts a null state for a group without rows. Equality and order in min, max and the
 * distinct collect come from the Cypher sort key, while the percentiles compare plain doubles. The
 * distinct collect only filters by key and leaves the list building to the plain collect.
 */
#include "types/sql_functions/aggregates.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/engine_error.h"
#include "types/cypher_sort_key.h"
#include "types/float_text.h"
#include "types/number_text.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sqlite_cell.h"
#include "types/value_text.h"

namespace zarn::types::sql_functions {

namespace {

// A percentile or a value of the percentile aggregates; nothing for NULL.
std::optional<double> percentile_number(sqlite3_value* value) {
  const StoredCellRef cell = stored_cell_ref(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&cell)) {
    // Refusing NaN here also keeps the comparison a strict weak ordering, which nth_element and
    // max_element need.
    if (!std::isfinite(*d)) fail_argument("TypeError: percentile value must be a finite number");
    return *d;
  }
  fail_argument("TypeError: percentile value must be numeric");
}

template <class Item>
bool percentile_item_less(const Item& a, const Item& b) {
  return a.number < b.number;
}

// The k-th smallest value (0-based), by selection rather than a full sort.
template <class Item>
const Item& kth_smallest(std::vector<Item>& values, std::size_t k) {
  // Reorders the group's values in place, so the returned reference holds only until the next
  // reordering. k must be below the size.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(),
                   percentile_item_less<Item>);
  return values[k];
}

}  // namespace

template <bool Max>
void MinMaxAggregate<Max>::step(State& state, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return;
  std::string key = take(cypher_sort_key(cell));
  if (state.has_value) {
    const int order = key.compare(state.key);
    // An equal key returns as well, which is what keeps the first of several equal values.
    if (Max ? order <= 0 : order >= 0) return;
  }
  state.has_value = true;
  // The argument's bytes belong to SQLite and last only for this call, so the winner has to be
  // copied.
  state.value = owned_cell(cell);
  state.key = std::move(key);
}

template <bool Max>
StoredCell MinMaxAggregate<Max>::final(State* state) {
  if (state == nullptr || !state->has_value) return std::monostate{};
  // The value can be moved out because the state is destroyed right after final.
  return std::move(state->value);
}

// The header declares these instantiations extern, so they have to be emitted here for other units
// to link.
template struct MinMaxAggregate<false>;
template struct MinMaxAggregate<true>;

void CollectAggregate::step(State& state, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return;
  // Scalars are written straight into the buffer with the renderer's own
  // building blocks; only blobs and the infinities need a rendering of their
  // own.
  const auto* d = std::get_if<double>(&cell);
  // The rendering goes to a separate string first, so a value that fails to render throws before a
  // comma or partial text reaches the list.
  const bool rendered = std::holds_alternative<CellBlobRef>(cell) || (d != nullptr && !std::isfinite(*d));
  std::string blob_json;
  if (const auto tag = blob_tag(cell); tag && (*tag == kNodeTag || *tag == kRelationshipTag)) {
    // An entity keeps its kind in the list (Overflow writes every double).
    (void)write_json(blob_json, cell_json_value(cell), NonFiniteJson::Overflow);
  } else if (rendered) {
    blob_json = take(cell_to_json_text(cell));
  }
  if (state.any) state.json.push_back(',');
  state.any = true;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) {
    append_int(state.json, *i);
  } else if (d != nullptr && !rendered) {
    append_sql_float(state.json, *d);
  } else if (const auto* t = std::get_if<CellTextRef>(&cell)) {
    write_json_string(state.json, t->bytes);
  } else {
    state.json.append(blob_json);
  }
}

StoredCell CollectAggregate::final(State* state) {
  std::string bytes(1, static_cast<char>(kJsonValueTag));
  // The buffer already starts with its opening bracket: after 5 and 'a' it holds [5,"a" and gets
  // its closing one here. A group with no rows gives an empty list, not NULL.
  bytes.append(state != nullptr ? state->json : "[");
  bytes.push_back(']');
  return CellBlob{std::move(bytes)};
}

void CollectDistinctAggregate::step(State& state, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return;
  // The insert succeeds only for a key not seen before, so a repeated value never reaches the
  // list.
  if (state.keys.insert(take(cypher_sort_key(cell))).second) CollectAggregate::step(state.collected, args);
}

StoredCell CollectDistinctAggregate::final(State* state) {
  return CollectAggregate::final(state != nullptr ? &state->collected : nullptr);
}

template <bool Cont>
void PercentileAggregate<Cont>::step(State& state, FunctionArgs args) {
  const std::optional<double> percentile = percentile_number(args[1]);
  // A row with a NULL percentile is dropped whole, its value included.
  if (!percentile) return;
  if (*percentile < 0.0 || *percentile > 1.0) {
    fail_argument("NumberOutOfRange: percentile must be between 0.0 and 1.0");
  }
  if (!state.percentile) {
    state.percentile = *percentile;
  } else if (std::bit_cast<std::uint64_t>(*state.percentile) != std::bit_cast<std::uint64_t>(*percentile)) {
    fail_argument("percentile argument must be constant within an aggregation group");
  }
  if (const std::optional<double> value = percentile_number(args[0])) {
    const StoredCellRef cell = stored_cell_ref(args[0]);
    const auto* integer = std::get_if<std::int64_t>(&cell);
    state.values.push_back({*value, integer != nullptr ? std::optional<std::int64_t>(*integer) : std::nullopt});
  }
}

template <bool Cont>
StoredCell PercentileAggregate<Cont>::final(State* state) {
  if (state == nullptr || !state->percentile || state->values.empty()) return std::monostate{};
  const double p = *state->percentile;
  std::vector<Item>& values = state->values;
  const std::size_t n = values.size();
  if constexpr (!Cont) {
    // Nearest rank: p = 0.5 over 4 values gives ceil(2) - 1 = 1, the second smallest. p = 0 gives
    // -1, which the clamp lifts to 0.
    const double k = std::ceil(p * static_cast<double>(n)) - 1;
    const auto index = static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(n - 1)));
    const Item& chosen = kth_smallest(values, index);
    if (chosen.integer) return *chosen.integer;
    return chosen.number;
  } else {
    if (n == 1) return values[0].number;
    // Position between neighbours: for 10, 20, 30, 40 and p = 0.5, pos is 1.5, lo 1 and hi 2, and
    // the result is 0.5 * (30 - 20) + 20 = 25. Since p is at most 1, hi stays within the values.
    const double pos = p * static_cast<double>(n - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const auto hi = static_cast<std::size_t>(std::ceil(pos));
    const double v_hi = kth_smallest(values, hi).number;
    if (lo == hi) return v_hi;
    // nth_element leaves every smaller value before hi: the lo-th smallest
    // is the largest of them when lo = hi - 1.
    const double v_lo =
        std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(hi), percentile_item_less<Item>)->number;
    return (pos - static_cast<double>(lo)) * (v_hi - v_lo) + v_lo;
  }
}

template struct PercentileAggregate<false>;
template struct PercentileAggregate<true>;

}  // namespace zarn::types::sql_functions
