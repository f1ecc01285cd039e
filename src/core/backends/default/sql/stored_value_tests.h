#pragma once
// Tests of a stored property value in a property row (node_property or
// edge_property) under table alias a. Each comparison is guarded by a typeof
// test, so SQLite never compares across storage classes; the number and text
// guards are the conditions of the partial indexes, so SQLite can use them.

#include <string>
#include <string_view>

namespace zarn::sql {

std::string value_col(std::string_view alias);  // "<a>.value"

std::string value_is_number_sql(std::string_view a);  // typeof(<a>.value) IN ('integer','real')
std::string value_is_text_sql(std::string_view a);    // typeof(<a>.value) = 'text'
// "<number guard> AND <a>.value <op> <rhs>".
std::string numeric_value_cmp_sql(std::string_view a, std::string_view op, std::string_view rhs);
// "<text guard> AND <a>.value = <rhs>" / "IN <list>" (a parenthesised list).
std::string text_value_eq_sql(std::string_view a, std::string_view rhs);
std::string text_value_in_sql(std::string_view a, std::string_view list);
// The text comparison on the node_property table itself (no alias).
std::string text_value_cmp_sql(std::string_view op, std::string_view rhs);

// The first 12 characters of a text value, the expression the partial index
// idx_np_key_txt12 covers: an equality narrowed by the index before the full
// comparison, which the caller adds.
std::string text_prefix12_sql(std::string_view a);                      // substr(<a>.value,1,12)
std::string text_prefix12_eq_sql(std::string_view a, std::string_view x);  // ... = substr(<x>,1,12)

// The stored value equals the boolean literal (X'01' or X'00'); the canonical
// branch applies only to literals that are stored list blobs.
std::string bool_value_eq_sql(std::string_view a, std::string_view literal);

}  // namespace zarn::sql
