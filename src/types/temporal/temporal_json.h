#pragma once
// Temporal values inside the JSON documents a query builds while it runs
// (lists, maps, property maps, collected values). JSON has no temporal type,
// so a temporal value travels as the object
//   {"__zarn$type":"<kind>","value":"<canonical text>"}
// with kind date, localtime, time, localdatetime, datetime or duration. The
// readers of runtime JSON turn such an object back into the value, and the
// host is shown its text, so a date stays a date through [d], {k: d},
// collect(d) and UNWIND.

#include <optional>
#include <string>
#include <string_view>

#include "types/json_value.h"

namespace zarn::types {

// Appends the object of a temporal blob (a tag 0x10..0x15, then the text).
void append_temporal_json_object(std::string_view temporal_blob, std::string& out);

// The temporal blob an object stands for (canonical text); nothing for every
// other JSON value, an object naming a temporal kind without a valid text of
// it included.
std::optional<std::string> temporal_blob_of_json(const JsonValue& value);

// The same for compact JSON text that starts with the marker (as every
// writer of these objects leaves it); other text is not parsed.
std::optional<std::string> temporal_blob_of_json_text(std::string_view json_text);

}  // namespace zarn::types
