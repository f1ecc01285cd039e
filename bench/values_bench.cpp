// The value layer's hot paths: storage round trips of common values and the
// sort key behind ORDER BY.

#include <benchmark/benchmark.h>

#include <numeric>

#include "types/cypher_sort_key.h"
#include "types/property_codec.h"
#include "types/result_value.h"

namespace zarn::types {
namespace {

// Times three conversions of the value layer: a value encoded to a cell and decoded back, a cell
// turned into a sort key, and a cell turned into a result value. Inputs are built before the
// timing loops, so their construction is not measured. Here each iteration encodes afresh and
// decodes from that cell, so the figure is the sum of both directions, and the value passed must
// be one that encodes.
void round_trip(benchmark::State& state, const PropertyValue& value) {
  for (auto _ : state) {
    auto cell = encode_property_value(value);
    auto decoded = decode_property_value(stored_cell_as_ref(*cell));
    benchmark::DoNotOptimize(decoded);
  }
}

// Fills the Ints form of ListValue with 1 to n, in contrast to generic_list, whose items are
// separate PropertyValues.
PropertyValue int_list(int n) {
  ListValue::Ints items(static_cast<std::size_t>(n));
  std::iota(items.begin(), items.end(), 1);
  return make_list(ListValue{std::move(items)});
}

// Alternates floats and integers, so the items share no single type: n = 4 gives 0.5, 1, 2.5, 3.
PropertyValue generic_list(int n) {
  ListValue::Generic items;
  for (int i = 0; i < n; ++i) items.push_back(i % 2 ? PropertyValue(std::int64_t{i}) : PropertyValue(i + 0.5));
  return make_list(ListValue{std::move(items)});
}

// Multiples of 0.25 are exact in a float; n = 128 runs from 0 to 31.75.
PropertyValue f32_vector(int n) {
  std::vector<float> items(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) items[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.25f;
  return VectorValue{VectorCoordType::F32, std::move(items)};
}

void BM_RoundTripInteger(benchmark::State& state) { round_trip(state, std::int64_t{123456789}); }
void BM_RoundTripShortText(benchmark::State& state) { round_trip(state, std::string("hello world")); }
void BM_RoundTripInt64List10(benchmark::State& state) { round_trip(state, int_list(10)); }
void BM_RoundTripGenericList10(benchmark::State& state) { round_trip(state, generic_list(10)); }
void BM_RoundTripPoint(benchmark::State& state) { round_trip(state, PointValue{4326, Xy{13.4, 52.5}}); }
void BM_RoundTripF32Vector128(benchmark::State& state) { round_trip(state, f32_vector(128)); }
BENCHMARK(BM_RoundTripInteger);
BENCHMARK(BM_RoundTripShortText);
BENCHMARK(BM_RoundTripInt64List10);
BENCHMARK(BM_RoundTripGenericList10);
BENCHMARK(BM_RoundTripPoint);
BENCHMARK(BM_RoundTripF32Vector128);

// The reference is taken once, leaving cypher_sort_key alone in the loop. Callers may pass a
// temporary cell, as it lives until this call returns.
void sort_key(benchmark::State& state, const StoredCell& cell) {
  const StoredCellRef ref = stored_cell_as_ref(cell);
  for (auto _ : state) benchmark::DoNotOptimize(cypher_sort_key(ref));
}
// Dereferences the encoding result directly, so `v` must be encodable.
StoredCell stored(const PropertyValue& v) { return *encode_property_value(v); }

void BM_SortKeyInteger(benchmark::State& state) { sort_key(state, std::int64_t{-42}); }
void BM_SortKeyFloat(benchmark::State& state) { sort_key(state, 3.25); }
void BM_SortKeyShortText(benchmark::State& state) { sort_key(state, CellText{"hello world"}); }
void BM_SortKeyInt64List10(benchmark::State& state) { sort_key(state, stored(int_list(10))); }
void BM_SortKeyRuntimeMap(benchmark::State& state) {
  // The blob is one leading byte followed by JSON text. The hex escape ends at the brace because
  // that is not a hex digit; a hex digit placed there would be taken into the escape.
  sort_key(state, CellBlob{"\x32{\"name\":\"Ada\",\"age\":36,\"tags\":[\"a\",\"b\"]}"});
}
BENCHMARK(BM_SortKeyInteger);
BENCHMARK(BM_SortKeyFloat);
BENCHMARK(BM_SortKeyShortText);
BENCHMARK(BM_SortKeyInt64List10);
BENCHMARK(BM_SortKeyRuntimeMap);

void BM_ResultValueInt64List10(benchmark::State& state) {
  // Kept in a local so that the cell outlives the reference used throughout the loop.
  const StoredCell cell = stored(int_list(10));
  const StoredCellRef ref = stored_cell_as_ref(cell);
  for (auto _ : state) benchmark::DoNotOptimize(result_value_from_cell(ref));
}
BENCHMARK(BM_ResultValueInt64List10);

}  // namespace
}  // namespace zarn::types
