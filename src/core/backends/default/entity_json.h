#pragma once
// Whole nodes and relationships as compact JSON objects, for values the
// runtime materialises outside generated SQL. Members appear in byte order of
// their names; with the marker the object also carries "__zarn$type".

#include <cstdint>
#include <map>
#include <string>

struct sqlite3;

namespace zarn::backend {

// Texts already built during one rendering, per kind and marker flag. An
// entity changed meanwhile keeps its first text.
struct EntityJsonCache {
  std::map<std::int64_t, std::string> nodes;
  std::map<std::int64_t, std::string> marked_nodes;
  std::map<std::int64_t, std::string> relationships;
  std::map<std::int64_t, std::string> marked_relationships;
};

// {"elementId":"7","identity":7,"labels":["A","B"],"properties":{}}: labels
// as labels() lists them. An id without a node row gives no labels and no
// properties. Throws EngineError (Sqlite).
std::string node_value_json(EntityJsonCache& cache, sqlite3* db, std::int64_t id, bool with_marker);

// {"elementId":..,"end":..,"identity":..,"properties":..,"start":..,"type":..}.
// An id without a relationship row throws EngineError (Sqlite).
std::string relationship_value_json(EntityJsonCache& cache, sqlite3* db, std::int64_t id, bool with_marker);

// The labels of a node as the JSON list labels() gives (its label group's
// list); [] for an id without a node row. Throws EngineError (Sqlite).
std::string node_labels_json(sqlite3* db, std::int64_t id);

// The properties of one entity as a JSON object, keys in byte order.
// property_table and id_column are "node_property"/"node_id" or
// "edge_property"/"edge_id". Throws EngineError (Sqlite), or EngineError (Message) "native
// varlen JSON encoding failed: {}" for a value that cannot be rendered.
std::string entity_properties_json(sqlite3* db, const char* property_table, const char* id_column,
                                   std::int64_t id);

}  // namespace zarn::backend
