#pragma once
// Canonical texts of result values, so that two answers compare as strings:
// JSON objects with their members sorted, floats rounded to 12 significant
// digits (routes may add in another order) with -0.0 as 0.0, and integers
// kept apart from floats unless the comparison is numeric (1 = 1.0); an
// integer past 2^53 keeps all its digits either way.

#include <string>
#include <string_view>

namespace querycheck {

enum class NumberMode {
  Typed,    // 1 and 1.0 differ
  Numeric,  // 1 and 1.0 are the same number
  Floats,   // every number as the float nearest it, as a stored list holding a float keeps them
};

// The canonical text of one JSON text; a text that is not JSON comes back
// quoted as a string, marked so that it never equals a real value.
std::string canonical_json(std::string_view json, NumberMode mode);

// The text a stored list is compared by: a list of numbers holding a float
// is stored with every number the float nearest it (an integer past 2^53 so
// changes), so it is compared in that form; any other list as numbers.
// `cell_typed` and `cell_numeric` are a list cell's two canonical texts.
std::string stored_list_text(const std::string& cell_typed, const std::string& cell_numeric);
// The canonical texts of scalar cells, in the same form as inside JSON.
std::string canonical_float(double value, NumberMode mode);
std::string canonical_integer(long long value, NumberMode mode);
// Control characters are escaped (\\u0000); every other character stands
// as UTF-8, whether the JSON escaped it or not.
std::string quoted_text(std::string_view text);
void append_utf8(std::string& out, char32_t code);
// A canonical JSON list with its elements sorted (as texts); any other
// text unchanged. For lists whose order no query fixes (collect()).
std::string sorted_list(const std::string& canonical);

}  // namespace querycheck
