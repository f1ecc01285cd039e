#pragma once
// Query parameters: the values a host supplies for $name, and their binding
// into statements.
//
// A parameter map is shared by reference count between the host's handle and
// every statement started with it. Setting a value is copy-on-write
// (set_query_param), so a running statement keeps the values it started with.
// Binding replaces every parameter reference of a statement's syntax tree by
// a literal; planning never sees a parameter. (A kept plan of bound
// parameters is planned with probe values as literals: core/bound_plans.h.)
//
// Every failure here throws EngineError (Message) carrying the message the host sees.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ql/ast/statement.h"
#include "ql/ast/syntax_tree.h"
#include "types/json_value.h"
#include "types/stored_cell.h"

namespace zarn {

struct ParamValue;
struct ParamMember;
struct RowBatch;

// Members in ascending byte order of their keys, one per key.
using ParamMap = std::vector<ParamMember>;

// Alternatives, in order: Null, Bool, Integer, Float (finite once stored),
// Text, List, Map, RowBatch. A row batch is shared, never copied.
struct ParamValue {
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                            std::vector<ParamValue>, ParamMap, std::shared_ptr<const RowBatch>>;
  Data data;
};

// A struct rather than a pair so the recursive types stay valid while
// ParamValue is still incomplete.
struct ParamMember {
  ParamMember(std::string key, ParamValue value) : first(std::move(key)), second(std::move(value)) {}

  std::string first;
  ParamValue second;
};

// A list of maps given as columns and rows: the columns are the map keys, a
// row holds one cell per column, and an absent cell is a key missing from
// that row's map. Stored batches have rows exactly as wide as the columns.
struct RowBatch {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<ParamValue>>> rows;
};

// The map from parameter name (without the `$`) to value, ascending by name.
using QueryParams = ParamMap;
using SharedQueryParams = std::shared_ptr<const QueryParams>;

// The value stored under name, or null.
const ParamValue* query_params_get(const QueryParams& params, std::string_view name);

// Throws "floating point query parameters must be finite", "query parameter
// row batch row width does not match column count", or, for a map key or row
// column named "__zarn$type", "query parameter map key '__zarn$type' is
// reserved".
void check_query_param_value(const ParamValue& value);

// Stores value under name, replacing an earlier value. When another holder
// shares *params, *params is first replaced by a private copy. Empty names,
// names starting with "$" and values failing check_query_param_value are
// refused before anything changes.
void set_query_param(std::shared_ptr<QueryParams>& params, std::string name, ParamValue value);

// A parsed JSON document as a parameter value: integers beyond the signed
// 64-bit range and non-finite numbers are refused; objects keep their
// ascending keys.
ParamValue json_to_cypher_value(const types::JsonValue& json);

// ---- binding into statements -------------------------------------------------

// The literal expression of a value: homogeneous scalar lists become one
// typed list literal, maps map literals in key order, a row batch a list of
// maps without the absent cells.
ql::Expression param_value_to_expr(const ParamValue& value);

// Whether the statement refers to a parameter: binding would rewrite it.
bool statement_takes_params(const ql::Statement& statement);

// Replaces every parameter reference reachable from the statement, in source
// order, stopping at the first failure ("missing query parameter $x", ...).
// Commands other than SHOW CURRENT GRAPH SHAPE carry no expressions.
void check_statement_params(ql::Statement& statement, const QueryParams& params);
void substitute_params_in_clauses(std::vector<ql::Clause>& clauses, const QueryParams& params);
void substitute_params_in_show(ql::ShowCommand& show, const QueryParams& params);
void substitute_params_in_expr(ql::Expression& expression, const QueryParams& params);

// A pattern's property map: the whole-map parameter marker entry is replaced
// by the entries of its map parameter; otherwise each value is substituted.
void expand_pattern_property_params(std::vector<ql::MapEntry>& properties, const QueryParams& params);

// ---- row sources -------------------------------------------------------------

// One value as an SQLite cell of a parameter row source: booleans as the
// codec's one-byte blobs, lists encoded by the storage codec in their
// narrowest list form; maps and row batches are not storable.
types::StoredCell param_value_to_sql(const ParamValue& value);

}  // namespace zarn
