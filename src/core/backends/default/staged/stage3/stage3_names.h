#pragma once
// Names in the SQL of the staged planner: identifiers that may be written
// bare, the columns of a binds table, the planner's internal names, and the
// error of a plan shape Stage 3 cannot serve. Identifier quoting itself is
// sql::requote_ident / sql::unquote_ident (a name is quoted exactly once
// however often it passes through the planner).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"

namespace zarn::staged {

// The name when it can stand in SQL without quotes: white space trimmed,
// surrounding double quotes, single quotes and backticks stripped, and the
// rest an ASCII identifier ([A-Za-z_][A-Za-z0-9_]*). Anything else: none.
std::optional<std::string> bare_ident(std::string_view name);

// InvalidQuery "unsupported Stage3 shape: {detail}".
EngineError stage3_shape_error(std::string_view detail);

// "__vl_{n}__epath": the edge path of variable-length relationship n.
std::string varlen_epath_column(std::int64_t n);

enum class PropertyColumnKind : std::uint8_t { None, NodeProperty, RelationshipProperty };

struct PropertyColumn {
  std::string alias;
  std::string field;
  PropertyColumnKind kind = PropertyColumnKind::None;
};

// Splits a binds column "{alias}__{field}" at its first "__" and tells
// whether it holds a property of a node or relationship variable. The
// fields id, value and __value, an empty field and a name without "__" are
// not properties.
PropertyColumn split_property_column(std::string_view column, const std::vector<std::string>& node_names,
                                     const std::vector<std::string>& edge_names);

// Whether a variable name is one of the query's (or an anonymous pattern
// element "__anon_n..."/"__anon_r..."/"__inline_..."), as opposed to the planner's own
// "__" names such as "__unwind" or "__rn".
bool is_pattern_alias(std::string_view name);

}  // namespace zarn::staged
