#pragma once
// Values as SQL literals spliced into generated statements.

#include <string>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/property_value.h"
#include "types/stored_cell.h"

namespace zarn::types {

// NULL; decimal integers; floats by float_sql_literal; text in single quotes
// with inner quotes doubled (a NUL byte, which would end the SQL text, is
// spliced as char(0)); blobs as X'..' with upper-case hex.
std::string sql_literal_from_cell(const StoredCellRef& cell);

// The literal of the value's stored cell (a boolean true is X'01', a date its
// tagged blob); the encoding error when the value has no stored form.
Expected<std::string, EncodeError> property_value_sql_literal(const PropertyValue& value);

struct SqlConstant {
  std::string text;
  bool is_null = false;
};

// A literal constant of the IR: null, a boolean, an integer, a float, a string
// or a list of booleans, integers, floats or strings (given as the typed
// ListValue). Booleans and lists become their canonical blobs. Throws
// EngineError Internal "canonical ... PropertyValue should encode: {error}"
// for a value the codec refuses (a float list holding a non-finite float).
SqlConstant const_sql_literal(const PropertyValue& constant);

// The same constants, comparable with json_extract results: booleans as 1 and
// 0. Throws EngineError Internal "List constants are not supported in
// json_extract context" for a list.
SqlConstant json_extract_const_sql(const PropertyValue& constant);

// 'text' with inner single quotes doubled (NUL bytes spliced as char(0)).
std::string sql_quote_text(std::string_view text);

}  // namespace zarn::types
