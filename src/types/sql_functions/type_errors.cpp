// Type checks whose failure carries the text the user sees: the failing arm
// of a check that generated SQL writes as a CASE (the check itself stays in
// SQL, it needs the container's JSON type), and the check of what sum() and
// avg() may add up, and the argument checks of functions whose body is SQL.

#include <string>
#include <string_view>
#include <variant>

#include "types/list_codec.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/decoded_lists.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

// What a cell holds as far as its storage class and tag tell, without
// reading the value. Open stands for every value no check below refuses
// (temporal, spatial, vector and byte values, JSON null).
enum class HeldShape { Number, String, Boolean, List, Map, Node, Relationship, Path, Open };

HeldShape shape_of_json_text(std::string_view json) {
  json = trim_json_whitespace(json);
  if (json.empty()) return HeldShape::Open;
  switch (json.front()) {
    case '[': return HeldShape::List;
    case '{': return HeldShape::Map;
    case '"': return HeldShape::String;
    case 't':
    case 'f': return HeldShape::Boolean;
    case 'n': return HeldShape::Open;
    default: return HeldShape::Number;
  }
}

HeldShape held_shape(sqlite3_context* ctx, const StoredCellRef& cell) {
  if (std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell)) return HeldShape::Number;
  // A text cell is a string: lists and maps travel as tagged blobs.
  if (std::holds_alternative<CellTextRef>(cell)) return HeldShape::String;
  const std::optional<std::uint8_t> tag = blob_tag(cell);
  if (!tag) return HeldShape::Open;
  switch (*tag) {
    case kFalseTag:
    case kTrueTag: return HeldShape::Boolean;
    case kNanTag: return HeldShape::Number;
    case kGenericListTag:
    case kStringListTag:
    case kBoolListTag:
    case kInt64ListTag:
    case kFloat64ListTag: return HeldShape::List;
    case kMapTag: return HeldShape::Map;
    case kNodeTag:
    case kNodeRefTag: return HeldShape::Node;
    case kRelationshipTag:
    case kRelationshipRefTag: return HeldShape::Relationship;
    case kPathTag:
    case kPathRefTag: return HeldShape::Path;
    case kJsonValueTag: {
      const std::string_view json = std::get<CellBlobRef>(cell).bytes.substr(1);
      const HeldShape shape = shape_of_json_text(json);
      // A path read back out of a list is a JSON array that starts with its
      // first node's object; only such an array is parsed to tell.
      if (shape != HeldShape::List) return shape;
      const std::string_view items = trim_json_whitespace(trim_json_whitespace(json).substr(1));
      if (items.empty() || items.front() != '{') return shape;
      return path_json_length(*shared_cell_json(ctx, cell)) ? HeldShape::Path : HeldShape::List;
    }
    default: return HeldShape::Open;
  }
}

// Whether a value of the shape may stand where `kind` is asked for. A path
// is no list (size(), head() or indexing of one is a type error), but a list
// passes for a path: nodes() and relationships() read a list of entities.
bool shape_fits(HeldShape shape, std::string_view kind) {
  if (shape == HeldShape::Open) return true;
  if (kind == "list") return shape == HeldShape::List;
  if (kind == "list or string") return shape == HeldShape::List || shape == HeldShape::String;
  if (kind == "path") return shape == HeldShape::List || shape == HeldShape::Path || shape == HeldShape::Node;
  // A node or relationship inside a JSON document reads as a map.
  if (kind == "node or relationship") {
    return shape == HeldShape::Node || shape == HeldShape::Relationship || shape == HeldShape::Map;
  }
  return shape == HeldShape::Map || shape == HeldShape::Node || shape == HeldShape::Relationship;  // "map"
}

}  // namespace

StoredCell cypher_type_error(sqlite3_context*, FunctionArgs args) {
  const std::optional<std::string> what = arg_optional_text(args[0], "type error text");
  fail_type("InvalidArgumentType: " + what.value_or("invalid argument"));
}

StoredCell cypher_numeric_aggregand(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  if (std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell)) return owned_cell(cell);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  // SQLite's SUM and AVG cannot carry a NaN; it is skipped as it always was.
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob != nullptr && !blob->bytes.empty() && static_cast<std::uint8_t>(blob->bytes[0]) == kNanTag)
    return std::monostate{};
  const std::optional<std::string> name = arg_optional_text(args[1], "aggregate name");
  fail_type("InvalidArgumentType: " + name.value_or("sum") + "() expects numeric values");
}

void cypher_check_argument(sqlite3_context* ctx, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return;
  const std::optional<std::string> kind = arg_optional_text(args[1], "argument kind");
  const std::string what = arg_optional_text(args[2], "argument name").value_or("argument");
  const bool integer = std::holds_alternative<std::int64_t>(cell);
  if (kind == "string") {
    if (std::holds_alternative<CellTextRef>(cell)) return;
    fail_type(what + " must be a string");
  }
  if (kind == "list" || kind == "list or string" || kind == "path" || kind == "map" ||
      kind == "node or relationship") {
    if (shape_fits(held_shape(ctx, cell), *kind)) return;
    const std::string_view expected = *kind == "list or string" ? "a list or a string"
                                     : *kind == "map"          ? "a map, a node or a relationship"
                                     : *kind == "node or relationship" ? "a node or a relationship"
                                                               : (*kind == "list" ? "a list" : "a path");
    fail_type(what + " must be " + std::string(expected));
  }
  if (kind == "numeric") {
    if (integer || std::holds_alternative<double>(cell) || blob_tag(cell) == kNanTag) return;
    fail_type(what + " must be numeric");
  }
  if (!integer) fail_type(what + " must be an integer");
  if (kind == "range step" && std::get<std::int64_t>(cell) == 0) {
    fail_argument("NumberOutOfRange: range() step must not be zero");
  }
}

}  // namespace zarn::types::sql_functions
