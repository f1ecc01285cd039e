#pragma once
// Small filters over the binds table and over UNWIND or BIND row sources that
// the row-binding and OPTIONAL MATCH stages push into their SQL.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ql/ast/syntax_tree.h"

namespace zarn::sql {

// The test of a row-source field f against a scalar literal, pushed down into
// the source's scan. true matches a stored true, any non-zero number and the
// texts true and 1 in any case (false: stored false, zero, 'false', '0');
// integers compare as "CAST(<f> AS NUMERIC) = <n>", floats as
// "CAST(<f> AS REAL) = <x>", texts as "CAST(<f> AS TEXT) = '<s>'". Nothing
// when the field has no reference or the literal is null or a list: that
// filter is not pushed down.
std::optional<std::string> bind_field_literal_test_sql(std::optional<std::string_view> field,
                                                       const ql::PrimV& literal);

// The binds-table column that stands for a variable in an OPTIONAL MATCH
// WHERE, the first rule that applies: the column map's entry for the name; a
// name holding "__" names a column already (b."<name>"); the map's entry for
// "<name>__id"; a graph variable's id column b."<name>__id"; else b."<name>".
// Identifiers go through requote_ident.
std::string optional_where_var_column_sql(std::string_view name,
                                          const std::map<std::string, std::string, std::less<>>& columns,
                                          std::span<const std::string> node_vars,
                                          std::span<const std::string> edge_vars);

}  // namespace zarn::sql
