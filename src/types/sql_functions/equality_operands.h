#pragma once
// The operands of Cypher's equality as the equality functions read them from
// cells, and the comparison itself: true, false, or nothing when unknown.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "types/json_value.h"
#include "types/sql_functions/entity_readings.h"

namespace zarn::types::sql_functions {

// Strings and raw blobs are views into bytes the caller keeps.
struct EqNull {};
struct EqNaN {};
struct EqString {
  std::string_view bytes;
};
using PathElement = std::variant<EntityValue, JsonValue>;
struct EqPath {
  std::vector<PathElement> elements;
};
struct EqJson {
  JsonValue json;
};
struct EqRaw {
  std::string_view bytes;
};
using EqOperand =
    std::variant<EqNull, bool, std::int64_t, double, EqString, EntityValue, EqPath, EqNaN, EqJson, EqRaw>;

// The argument as an equality operand; views into the argument's bytes.
EqOperand equality_operand(sqlite3_value* value);

std::optional<bool> cypher_equals(const EqOperand& a, const EqOperand& b);

}  // namespace zarn::types::sql_functions
