/*
 * Checks parameter values, keeps them in a vector sorted by name, and converts them from JSON and
 * into SQLite cells. set_query_param passes a value through check_query_param_value before storing
 * it, and query_params_get finds it again by binary search, so both depend on the same ascending
 * order of names. param_value_to_sql turns scalars into cells directly and sends lists through
 * param_list_to_property_list, which recurses through generic_list_element when a list is mixed or
 * nested.
 */
#include "core/query_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/engine_error.h"
#include "types/json_value.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/property_value.h"

namespace zarn {
namespace {

template <class T>
bool all_items_of_kind(const std::vector<ParamValue>& items) {
  return std::all_of(items.begin(), items.end(),
                     [](const ParamValue& v) { return std::holds_alternative<T>(v.data); });
}

// Requires that all_items_of_kind held for the same T: std::get throws std::bad_variant_access on
// another alternative. The optionals are all filled, since a null element already fails that test.
template <class T>
std::vector<std::optional<T>> typed_items(const std::vector<ParamValue>& items) {
  std::vector<std::optional<T>> out;
  out.reserve(items.size());
  for (const auto& v : items) out.emplace_back(std::get<T>(v.data));
  return out;
}

// Declared ahead because this function and generic_list_element call each other for lists inside
// lists.
types::PropertyValue param_list_to_property_list(const std::vector<ParamValue>& items);

// A nested list is narrowed on its own: in [[1, 2], "a"] the outer list is generic while the inner
// one is still an Integer list. Maps and row batches reach the last lambda and throw, at whatever
// depth they sit.
types::PropertyValue generic_list_element(const ParamValue& value) {
  return std::visit(
      types::Overload{
          [](std::monostate) { return types::PropertyValue(); },
          [](bool b) { return types::PropertyValue(b); },
          [](std::int64_t i) { return types::PropertyValue(i); },
          [](double f) { return types::PropertyValue(f); },
          [](const std::string& s) { return types::PropertyValue(s); },
          [](const std::vector<ParamValue>& l) { return param_list_to_property_list(l); },
          [](const auto&) -> types::PropertyValue {
            throw message_error("query parameter row source list value is not storable");
          },
      },
      value.data);
}

// The narrowest list form that holds every element; an empty list is a Bool list.
types::PropertyValue param_list_to_property_list(const std::vector<ParamValue>& items) {
  types::ListValue list;
  // Kinds are matched exactly, without widening: [1, 2] becomes an Integer list, but [1, 2.5] and
  // [1, null] fail all four tests and become generic.
  if (all_items_of_kind<bool>(items)) {
    list.items = typed_items<bool>(items);
  } else if (all_items_of_kind<std::int64_t>(items)) {
    list.items = typed_items<std::int64_t>(items);
  } else if (all_items_of_kind<double>(items)) {
    list.items = typed_items<double>(items);
  } else if (all_items_of_kind<std::string>(items)) {
    list.items = typed_items<std::string>(items);
  } else {
    types::ListValue::Generic generic;
    generic.reserve(items.size());
    for (const auto& item : items) generic.push_back(generic_list_element(item));
    list.items = std::move(generic);
  }
  return types::make_list(std::move(list));
}

// The key marking nodes, relationships and temporal values inside the
// engine's JSON documents: a map holding it would read as one of those.
void check_map_key(std::string_view key) {
  if (key == types::kTypeMarkerKey) {
    throw message_error("query parameter map key '" + std::string(key) + "' is reserved");
  }
}

}  // namespace

// The result points into params itself, so it must not be used after that map is changed or
// destroyed.
const ParamValue* query_params_get(const QueryParams& params, std::string_view name) {
  const auto it = std::lower_bound(params.begin(), params.end(), name,
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
  // lower_bound gives the first name not less than the wanted one, which can be a different name:
  // with a and c stored, a search for b stops at c and has to yield null.
  return it != params.end() && it->first == name ? &it->second : nullptr;
}

void check_query_param_value(const ParamValue& value) {
  // Containers are walked recursively. Bool and Integer go to the catch-all rather than to the
  // double lambda, because an exact template match beats a converting one.
  std::visit(types::Overload{
                 [](double f) {
                   if (!std::isfinite(f)) throw message_error("floating point query parameters must be finite");
                 },
                 [](const std::vector<ParamValue>& items) {
                   for (const auto& item : items) check_query_param_value(item);
                 },
                 [](const ParamMap& members) {
                   for (const auto& [key, item] : members) {
                     check_map_key(key);
                     check_query_param_value(item);
                   }
                 },
                 [](const std::shared_ptr<const RowBatch>& batch) {
                   // The columns stand for map keys, so the reserved key is refused here even when
                   // the batch has no rows.
                   for (const auto& column : batch->columns) check_map_key(column);
                   for (const auto& row : batch->rows) {
                     // An absent cell still takes its slot: with two columns, a row missing one
                     // key has size 2, not 1.
                     if (row.size() != batch->columns.size())
                       throw message_error("query parameter row batch row width does not match column count");
                     for (const auto& cell : row)
                       if (cell) check_query_param_value(*cell);
                   }
                 },
                 [](const auto&) {},
             },
             value.data);
}

void set_query_param(std::shared_ptr<QueryParams>& params, std::string name, ParamValue value) {
  if (name.empty()) throw message_error("query parameter name cannot be empty");
  if (name.front() == '$') throw message_error("query parameter name should not include the leading `$`");
  check_query_param_value(value);
  // A null pointer counts as an empty map, created by the first parameter that is set.
  if (!params) {
    params = std::make_shared<QueryParams>();
  } else if (params.use_count() > 1) {
    params = std::make_shared<QueryParams>(*params);  // statements keep the values they started with
  }
  auto& map = *params;
  // One search serves both outcomes: it finds the entry to replace or the place to insert. With a
  // and c stored, setting b stops at c and inserts before it, which keeps the names ascending and
  // unique as query_params_get requires.
  const auto it = std::lower_bound(map.begin(), map.end(), name,
                                   [](const auto& entry, const std::string& key) { return entry.first < key; });
  if (it != map.end() && it->first == name) {
    it->second = std::move(value);
  } else {
    map.emplace(it, std::move(name), std::move(value));
  }
}

// Recurses through arrays and objects, so one refused number anywhere rejects the whole document.
// The reserved map key is not looked for here; check_query_param_value does that when the result
// is stored with set_query_param.
ParamValue json_to_cypher_value(const types::JsonValue& json) {
  return std::visit(
      types::Overload{
          [](std::monostate) { return ParamValue{}; },
          [](bool b) { return ParamValue{b}; },
          [](std::int64_t i) { return ParamValue{i}; },
          [](std::uint64_t) -> ParamValue { throw message_error("JSON integer does not fit Cypher INTEGER"); },
          [](double f) -> ParamValue {
            if (!std::isfinite(f)) throw message_error("JSON floating point value must be finite");
            return ParamValue{f};
          },
          [](const std::string& s) { return ParamValue{s}; },
          [](const types::JsonArray& items) {
            std::vector<ParamValue> out;
            out.reserve(items.size());
            for (const auto& item : items) out.push_back(json_to_cypher_value(item));
            return ParamValue{std::move(out)};
          },
          [](const types::JsonObject& object) {
            ParamMap out;  // the reader keeps members in ascending key order, one per key
            out.reserve(object.members.size());
            for (const auto& [key, item] : object.members) out.emplace_back(key, json_to_cypher_value(item));
            return ParamValue{std::move(out)};
          },
      },
      json.data);
}

// A Bool becomes a blob of one byte, 1 for true and 0 for false, which keeps true distinct from
// the Integer 1 in the cell.
types::StoredCell param_value_to_sql(const ParamValue& value) {
  return std::visit(
      types::Overload{
          [](std::monostate) { return types::StoredCell(); },
          [](bool b) { return types::StoredCell(types::CellBlob{std::string(1, b ? '\x01' : '\x00')}); },
          [](std::int64_t i) { return types::StoredCell(i); },
          [](double f) { return types::StoredCell(f); },
          [](const std::string& s) { return types::StoredCell(types::CellText{s}); },
          [](const std::vector<ParamValue>& items) {
            // Throws by itself when a map or row batch is nested in the list; the test below
            // covers failures of the encoder.
            auto encoded = types::encode_property_value(param_list_to_property_list(items));
            if (!encoded) throw message_error("encode query parameter list value: " + encoded.error().message());
            if (!std::holds_alternative<types::CellBlob>(*encoded))
              throw message_error("query parameter list value did not encode as a blob");
            // The explicit move is needed because the cell lives inside encoded; a plain return
            // would copy the blob.
            return std::move(*encoded);
          },
          [](const ParamMap&) -> types::StoredCell {
            throw message_error("query parameter row source map value is not storable");
          },
          [](const std::shared_ptr<const RowBatch>&) -> types::StoredCell {
            throw message_error("query parameter row source row-batch value is not storable");
          },
      },
      value.data);
}

}  // namespace zarn
