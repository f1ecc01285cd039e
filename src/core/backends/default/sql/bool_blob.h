#pragma once
// Booleans in generated SQL are the stored booleans X'01' and X'00', so that
// comparisons, projections and stored values agree. SQL's own truth (1, 0,
// NULL) is used only inside WHERE tests, CASE arms and arithmetic; these two
// builders convert between the forms.

#include <string>
#include <string_view>

namespace zarn::sql {

// "X'01'" or "X'00'". Every boolean the SQL yields is one of these; in
// particular an element taken out of a JSON list (JSON true or false) is
// written this way, never as the bytes of the words, so it compares equal to
// a boolean and passes a WHERE test.
std::string stored_bool_literal(bool value);

// Stored boolean x as SQL truth: X'01' -> 1, X'00' -> 0, anything else
// (NULL, numbers, other blobs) -> NULL.
std::string bool_blob_to_int_sql(std::string_view x);

// SQL truth x as a stored boolean: NULL -> NULL, true -> X'01', else X'00'.
std::string bool_blob_sql(std::string_view x);

}  // namespace zarn::sql
