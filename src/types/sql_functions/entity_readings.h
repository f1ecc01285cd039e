#pragma once
// The node or relationship a cell stands for, in any of the forms generated
// SQL carries it: its JSON payload, a reference holding its id, or an object
// marked with "__zarn$type" inside another JSON value (an element of a list,
// a member of a map). Equality, labels(), type() and property access read
// entities through these, so every form of one entity is the same value.

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/json_value.h"

namespace zarn::types::sql_functions {

enum class EntityKind : std::int64_t { Node = 1, Relationship = 2 };

struct EntityValue {
  EntityKind kind;
  std::int64_t id;
  bool operator==(const EntityValue&) const = default;
};

// A blob tagged as a node or relationship payload (51, 52) or reference
// (128, 129); nothing for every other blob. A payload without an id fails
// with "entity JSON payload is missing identity", a reference that is no
// decimal id with the integer parser's message.
std::optional<EntityValue> tagged_entity_of_blob(std::string_view blob);

// marked_entity_of_json of a JSON text, read without building it; nothing
// also when the text must be parsed whole to tell.
std::optional<EntityValue> marked_entity_of_json_text(std::string_view text);

// A JSON object marked as a node or relationship with an integer id;
// nothing for any other JSON value.
std::optional<EntityValue> marked_entity_of_json(const JsonValue& json);

}  // namespace zarn::types::sql_functions
