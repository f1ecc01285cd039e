// Cypher's = and <> over the cells generated SQL carries. Most blobs compare
// by their bytes (temporal values included: the same instant at two offsets
// is not equal); JSON values compare structurally, and nodes, relationships
// and paths by their ids, whatever form carries them: a payload, a
// reference, or a marked object inside a list or map (a path inside a list
// is the array of its elements, unmarked).
//
// Integers and floats compare exactly, never by rounding the integer to a
// double, so equality agrees with the sort key: 9007199254740993 does not
// equal 9007199254740992.0.

#include <sqlite3.h>

#include <cmath>
#include <variant>
#include <vector>

#include "types/overload.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/equality_operands.h"
#include "types/sql_functions/entity_readings.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

// Two JSON numbers are equal when they are the same value: a signed integer
// against a double exactly; unsigned values above the signed range count as
// doubles, as in the sort key.
bool json_numbers_equal(const JsonValue& a, const JsonValue& b) {
  const auto as_double = [](const JsonValue& v) {
    if (const auto* u = std::get_if<std::uint64_t>(&v.data)) return static_cast<double>(*u);
    return std::get<double>(v.data);
  };
  const auto* ai = std::get_if<std::int64_t>(&a.data);
  const auto* bi = std::get_if<std::int64_t>(&b.data);
  if (ai && bi) return *ai == *bi;
  if (ai) return compare_int_float(*ai, as_double(b)) == 0;
  if (bi) return compare_int_float(*bi, as_double(a)) == 0;
  return as_double(a) == as_double(b);
}

bool is_json_number(const JsonValue& v) {
  return std::holds_alternative<std::int64_t>(v.data) ||
         std::holds_alternative<std::uint64_t>(v.data) || std::holds_alternative<double>(v.data);
}

// false before unknown: the first false decides, else any unknown makes the
// result unknown.
struct EqualityFold {
  bool unknown = false;
  bool add(std::optional<bool> pair) {  // true while the fold may continue
    if (!pair) unknown = true;
    return !pair || *pair;
  }
  std::optional<bool> result() const {
    if (unknown) return std::nullopt;
    return true;
  }
};

std::optional<bool> json_equals(const JsonValue& a, const JsonValue& b) {
  if (std::holds_alternative<std::monostate>(a.data) || std::holds_alternative<std::monostate>(b.data)) {
    return std::nullopt;
  }
  if (is_json_number(a) && is_json_number(b)) return json_numbers_equal(a, b);
  if (a.data.index() != b.data.index()) return false;
  if (const auto* x = std::get_if<bool>(&a.data)) return *x == std::get<bool>(b.data);
  if (const auto* x = std::get_if<std::string>(&a.data)) return *x == std::get<std::string>(b.data);
  if (const auto* x = std::get_if<JsonArray>(&a.data)) {
    const auto& y = std::get<JsonArray>(b.data);
    if (x->size() != y.size()) return false;
    EqualityFold fold;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!fold.add(json_equals((*x)[i], y[i]))) return false;
    }
    return fold.result();
  }
  const std::optional<EntityValue> entity_a = marked_entity_of_json(a);
  const std::optional<EntityValue> entity_b = marked_entity_of_json(b);
  if (entity_a || entity_b) return entity_a == entity_b;
  const auto& x = std::get<JsonObject>(a.data);
  const auto& y = std::get<JsonObject>(b.data);
  if (x.members.size() != y.members.size()) return false;
  EqualityFold fold;
  for (const auto& [key, value] : x.members) {
    const JsonValue* other = y.find(key);
    if (other == nullptr) return false;
    if (!fold.add(json_equals(value, *other))) return false;
  }
  return fold.result();
}

// An element of a path payload: a node has "labels", a relationship "type".
PathElement path_element(JsonValue&& element) {
  if (const auto* object = std::get_if<JsonObject>(&element.data)) {
    if (const auto id = entity_id(element)) {
      if (object->find("labels") != nullptr) return EntityValue{EntityKind::Node, *id};
      if (object->find("type") != nullptr) return EntityValue{EntityKind::Relationship, *id};
    }
  }
  return std::move(element);
}

EqPath path_of(JsonArray&& array) {
  EqPath path;
  path.elements.reserve(array.size());
  for (auto& element : array) path.elements.push_back(path_element(std::move(element)));
  return path;
}

}  // namespace

EqOperand equality_operand(sqlite3_value* value) {
  const StoredCellRef cell = arg_cell(value);
  return std::visit(
      Overload{
          [](std::monostate) -> EqOperand { return EqNull{}; },
          [](std::int64_t i) -> EqOperand { return i; },
          [](double d) -> EqOperand { return d; },
          [](CellTextRef t) -> EqOperand { return EqString{t.bytes}; },
          [&](CellBlobRef b) -> EqOperand {
            if (const auto flag = stored_bool_of(cell)) return *flag;
            if (b.bytes.empty()) return EqRaw{b.bytes};
            const auto tag = static_cast<std::uint8_t>(b.bytes[0]);
            if (tag == kNanTag) return EqNaN{};
            if (tag == kPathTag) {
              JsonValue json = take(parse_json(b.bytes.substr(1)));
              auto* array = std::get_if<JsonArray>(&json.data);
              if (array == nullptr) fail_argument("path JSON payload must be an array");
              return path_of(std::move(*array));
            }
            if (const auto entity = tagged_entity_of_blob(b.bytes)) return *entity;
            if (auto json = runtime_json_of_blob(b.bytes)) {
              if (const auto entity = marked_entity_of_json(*json)) return *entity;
              return EqJson{std::move(*json)};
            }
            return EqRaw{b.bytes};
          },
      },
      cell);
}

namespace {

std::optional<bool> path_element_equals(const PathElement& a, const PathElement& b) {
  if (a.index() != b.index()) return false;
  if (const auto* entity = std::get_if<EntityValue>(&a)) return *entity == std::get<EntityValue>(b);
  return json_equals(std::get<JsonValue>(a), std::get<JsonValue>(b));
}

std::optional<bool> paths_equal(const EqPath& a, const EqPath& b) {
  if (a.elements.size() != b.elements.size()) return false;
  EqualityFold fold;
  for (std::size_t i = 0; i < b.elements.size(); ++i) {
    if (!fold.add(path_element_equals(a.elements[i], b.elements[i]))) return false;
  }
  return fold.result();
}

// A path held in a list reads back as the JSON array of its elements; a
// list of nodes and relationships is no path.
std::optional<EqPath> path_of_operand(const EqOperand& x) {
  if (const auto* path = std::get_if<EqPath>(&x)) return *path;
  if (const auto* json = std::get_if<EqJson>(&x)) {
    const auto* array = std::get_if<JsonArray>(&json->json.data);
    if (array != nullptr && path_json_length(json->json)) return path_of(JsonArray(*array));
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> cypher_equals(const EqOperand& a, const EqOperand& b) {
  if (std::holds_alternative<EqNull>(a) || std::holds_alternative<EqNull>(b)) return std::nullopt;
  if (std::holds_alternative<EqNaN>(a) || std::holds_alternative<EqNaN>(b)) return false;
  return std::visit(
      Overload{
          [](EqNull) -> std::optional<bool> { return std::nullopt; },
          [](EqNaN) -> std::optional<bool> { return false; },
          [&](bool y) -> std::optional<bool> {
            const auto* x = std::get_if<bool>(&a);
            return x != nullptr && *x == y;
          },
          [&](std::int64_t y) -> std::optional<bool> {
            if (const auto* x = std::get_if<std::int64_t>(&a)) return *x == y;
            if (const auto* x = std::get_if<double>(&a)) return compare_int_float(y, *x) == 0;
            return false;
          },
          [&](double y) -> std::optional<bool> {
            if (!std::isfinite(y)) return false;
            if (const auto* x = std::get_if<std::int64_t>(&a)) return compare_int_float(*x, y) == 0;
            if (const auto* x = std::get_if<double>(&a)) return *x == y;
            return false;
          },
          [&](const EqString& y) -> std::optional<bool> {
            const auto* x = std::get_if<EqString>(&a);
            return x != nullptr && x->bytes == y.bytes;
          },
          [&](const EntityValue& y) -> std::optional<bool> {
            const auto* x = std::get_if<EntityValue>(&a);
            return x != nullptr && *x == y;
          },
          [&](const EqPath& y) -> std::optional<bool> {
            const std::optional<EqPath> x = path_of_operand(a);
            if (!x) return false;
            return paths_equal(*x, y);
          },
          [&](const EqJson& y) -> std::optional<bool> {
            if (const auto* x = std::get_if<EqJson>(&a)) return json_equals(x->json, y.json);
            if (const auto* x = std::get_if<EqPath>(&a)) {
              if (const std::optional<EqPath> other = path_of_operand(b)) return paths_equal(*x, *other);
            }
            return false;
          },
          [&](const EqRaw& y) -> std::optional<bool> {
            const auto* x = std::get_if<EqRaw>(&a);
            return x != nullptr && x->bytes == y.bytes;
          },
      },
      b);
}

namespace {

std::optional<bool> equals_args(FunctionArgs args) {
  if (both_integers(args)) return sqlite3_value_int64(args[0]) == sqlite3_value_int64(args[1]);
  const EqOperand a = equality_operand(args[0]);
  const EqOperand b = equality_operand(args[1]);
  return cypher_equals(a, b);
}

StoredCell int_result(std::optional<bool> value) {
  if (!value) return std::monostate{};
  return std::int64_t{*value ? 1 : 0};
}

}  // namespace

StoredCell cypher_eq(sqlite3_context*, FunctionArgs args) { return int_result(equals_args(args)); }

StoredCell cypher_ne(sqlite3_context*, FunctionArgs args) {
  const std::optional<bool> equal = equals_args(args);
  if (!equal) return std::monostate{};
  return std::int64_t{*equal ? 0 : 1};
}

}  // namespace zarn::types::sql_functions
