#pragma once
// What analysis needs to know of a function from its name alone (names
// compare ignoring ASCII case; namespaced names are never these).

#include <string_view>

namespace zarn::ql {

// Whether a name as written calls `function`.
bool names_function(std::string_view written, std::string_view function) noexcept;

// count, sum, avg, min, max, collect, percentileDisc, percentileCont.
bool is_aggregate_function(std::string_view name) noexcept;

// labels, keys and properties: they read what an entity holds, which a
// deleted entity no longer has.
bool reads_entity_state(std::string_view name) noexcept;

}  // namespace zarn::ql
