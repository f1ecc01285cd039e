/*
 * Reads a vector index's tuning settings from JSON text into optional numbers and applies the
 * search one to an opened index. A table ties each setting to its accepted names, its upper bound
 * and the options field it fills, and one loop looks each setting up in the parsed object and
 * checks its value. Settings that no member names stay empty, and members that match no name are
 * ignored.
 */
#include "core/backends/default/vector/hnsw_options.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/hnsw_index.h"
#include "types/json_value.h"

namespace zarn::backend::vector {
namespace {

// The pointer to member lets one loop fill whichever field a row stands for.
struct HnswKeyList {
  std::optional<std::uint64_t> HnswOptions::*field;
  std::uint64_t maximum;
  std::array<std::string_view, 6> keys;  // the first is the display name; empty entries pad
};

constexpr std::array<HnswKeyList, 3> kHnswKeyLists{{
    {&HnswOptions::connectivity, 512, {"vector.hnsw.m", "hnsw.m", "hnsw_m", "hnswM", "connectivity", ""}},
    {&HnswOptions::expansion_add,
     3200,
     {"vector.hnsw.ef_construction", "hnsw.ef_construction", "hnsw_ef_construction", "hnswEfConstruction",
      "expansion_add", "expansionAdd"}},
    {&HnswOptions::expansion_search,
     3200,
     {"vector.hnsw.ef_search", "hnsw.ef_search", "hnsw_ef_search", "hnswEfSearch", "expansion_search",
      "expansionSearch"}},
}};

// An empty JSON key is turned away first, because it would otherwise match an empty padding entry.
bool names_setting(const HnswKeyList& list, std::string_view key) {
  return !key.empty() && std::find(list.keys.begin(), list.keys.end(), key) != list.keys.end();
}

std::uint64_t hnsw_setting_value(const HnswKeyList& list, const types::JsonValue& value) {
  const std::string_view display = list.keys.front();
  std::uint64_t number = 0;
  // A negative number fails both branches and is refused as no integer, while 0 gets through here
  // and fails the range check below.
  if (const auto* i = std::get_if<std::int64_t>(&value.data); i != nullptr && *i >= 0) {
    number = static_cast<std::uint64_t>(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&value.data)) {
    number = *u;
  } else {
    throw sidecar_refusal("vector index option " + std::string(display) + " must be an integer");
  }
  if (number < 1 || number > list.maximum)
    throw sidecar_refusal("vector index option " + std::string(display) + " must be between 1 and " +
                       std::to_string(list.maximum));
  return number;
}

}  // namespace

HnswOptions parse_hnsw_options(const VectorIndexSpec& spec) {
  auto parsed = types::parse_json(spec.sidecar_options_json);
  if (!parsed) throw sidecar_context_refusal("parse vector sidecar_options_json", parsed.error());
  const auto* object = std::get_if<types::JsonObject>(&parsed->data);
  if (object == nullptr) throw sidecar_refusal("vector sidecar_options_json must be a JSON object");
  HnswOptions options;
  for (const HnswKeyList& list : kHnswKeyLists) {
    // Members are held in ascending key order, so the first match is the
    // key that sorts first.
    const auto deciding = std::find_if(object->members.begin(), object->members.end(),
                                       [&](const types::JsonMember& m) { return names_setting(list, m.first); });
    // Only the deciding member is checked: with "connectivity" 32 and "hnsw_m" 9999,
    // "connectivity" sorts first, so 32 is taken and 9999 is never looked at.
    if (deciding != object->members.end()) options.*list.field = hnsw_setting_value(list, deciding->second);
  }
  return options;
}

// All settings are parsed, so a bad connectivity throws here too, before the index is changed.
void apply_search_expansion(HnswIndex& index, const VectorIndexSpec& spec) {
  index.change_expansion_search(parse_hnsw_options(spec).expansion_search.value_or(kDefaultExpansionSearch));
}

}  // namespace zarn::backend::vector
