#pragma once
// Text forms of 64-bit floats. Every form starts from the shortest digit
// string that reads back to the same double; they differ only in layout.

#include <string>

namespace zarn::types {

// SQL literal and JSON text form: integral values in full digits with one
// decimal (3.0, -0.0, 1e23 as 100000000000000000000000.0), others positional
// without exponent (0.1, 0.0000001).
// REQUIRES: finite value.
void append_sql_float(std::string& out, double value);

// Display form: positional, no forced decimal (3.0 -> 3, -0.0 -> -0, 0.5).
// REQUIRES: finite value.
void append_display_float(std::string& out, double value);

// The JSON writer's form, used for JSON built as a value and then written
// (stored generic lists, GeoJSON, re-written runtime JSON, JSON rows):
// positional for 1e-5 <= |x| < 1e16 (1.0, 250.0, 0.001234), else exponent
// form (1e16, 1.5e-7).
// REQUIRES: finite value.
void append_json_writer_float(std::string& out, double value);

// The syntax tree's debug form: as the JSON writer's, but positional only from
// 1e-4 (0.0001, 1.5e-5), and NaN, inf, -inf for the non-finite values.
void append_debug_float(std::string& out, double value);

// SQL literal of a float. Finite values as append_sql_float; SQL has no
// literal for the others, so infinities are written as 9e999 / -9e999 (which
// SQLite reads as infinities) and NaN as the runtime NaN value X'83' (SQLite
// would store a real NaN as NULL).
std::string float_sql_literal(double value);

// Decimal text of a numeric literal, used to order literals: the display form
// for finite values, "NaN", "inf" and "-inf" otherwise.
std::string numeric_literal_text(double value);

}  // namespace zarn::types
