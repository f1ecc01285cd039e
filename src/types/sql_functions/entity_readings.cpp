/*
 * Reduces a tagged blob, a JSON text or a parsed JSON value to the same pair of kind and id, so
 * that callers can compare entities whatever form carried them. The three readings share no state
 * and do not call each other, which leaves their order to the caller. An unrecognised form gives
 * nothing.
 */
#include "types/sql_functions/entity_readings.h"

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"

namespace zarn::types::sql_functions {

namespace {

std::int64_t entity_ref_id(std::string_view text) {
  // Checked first, so malformed bytes fail with the UTF-8 message and not the integer parser's.
  if (const auto error = check_utf8(text)) fail_argument(error->message());
  return take(parse_i64(text));
}

}  // namespace

std::optional<EntityValue> tagged_entity_of_blob(std::string_view blob) {
  if (blob.empty()) return std::nullopt;
  const std::string_view rest = blob.substr(1);
  // The cast matters where char is signed: the reference tag 128 would otherwise read as -128 and
  // match no case.
  switch (static_cast<std::uint8_t>(blob[0])) {
    case kNodeTag: return EntityValue{EntityKind::Node, entity_payload_id(rest)};
    case kRelationshipTag: return EntityValue{EntityKind::Relationship, entity_payload_id(rest)};
    case kNodeRefTag: return EntityValue{EntityKind::Node, entity_ref_id(rest)};
    case kRelationshipRefTag: return EntityValue{EntityKind::Relationship, entity_ref_id(rest)};
    default: return std::nullopt;
  }
}

std::optional<EntityValue> marked_entity_of_json_text(std::string_view text) {
  const std::optional<MarkedIdentity> marked = read_marked_identity(text);
  if (!marked) return std::nullopt;
  if (marked->marker == "node") return EntityValue{EntityKind::Node, marked->identity};
  if (marked->marker == "relationship") return EntityValue{EntityKind::Relationship, marked->identity};
  return std::nullopt;
}

std::optional<EntityValue> marked_entity_of_json(const JsonValue& json) {
  if (const auto id = node_id_from_entity_json(json)) return EntityValue{EntityKind::Node, *id};
  if (const auto id = relationship_id_from_entity_json(json)) return EntityValue{EntityKind::Relationship, *id};
  return std::nullopt;
}

}  // namespace zarn::types::sql_functions
