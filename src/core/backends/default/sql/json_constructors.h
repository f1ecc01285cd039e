#pragma once
// json_array() and json_object() over any number of items. SQLite refuses a
// function call of more than 1000 arguments (SQLITE_MAX_FUNCTION_ARG), and a
// Cypher list or map literal may be longer: above the limit the items are
// built in chunks of one call each, and one query reads the chunks back as a
// single array or object, items in order.

#include <span>
#include <string>
#include <utility>

namespace zarn::sql {

// The JSON array of `items`, each an SQL value as json_array takes it (a
// JSON-typed value is inserted as JSON, a text as a string).
std::string json_array_sql(std::span<const std::string> items);

// The JSON object of `entries`: (key SQL, value SQL as json_object takes it).
std::string json_object_sql(std::span<const std::pair<std::string, std::string>> entries);

}  // namespace zarn::sql
