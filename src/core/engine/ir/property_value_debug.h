#pragma once
// Debug text of a stored property value, as IR constants show it:
// Integer(5), String("a"), Date(DateValue { year: 2024, month: 1, day: 2 }),
// List(Int64([Some(1), None])). Null renders as its bare name.

#include <string>
#include <string_view>

#include "types/property_value.h"

namespace zarn::engine::ir {

void append_property_value_debug(std::string& out, const types::PropertyValue& value);

// A text in double quotes with the IR's escapes (ir_debug.h).
void append_ir_quoted(std::string& out, std::string_view text);

}  // namespace zarn::engine::ir
