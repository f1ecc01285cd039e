#pragma once
// Values as JSON text and as display text, and the cell renderers behind the
// SQL functions zarn_value_to_json_text and zarn_value_to_display_text.

#include <string>
#include <string_view>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/property_value.h"
#include "types/stored_cell.h"

namespace zarn::types {

// The JSON text the host sees: floats in the SQL/JSON float form (2.0, 0.1),
// strings by write_json_string, temporal values as a JSON string of their
// text, spatial values as GeoJSON, lists and vectors as arrays, bytes as a
// JSON string of bytes_hex_text. Non-finite floats have no JSON form.
Expected<std::string, RenderError> property_value_to_json_text(const PropertyValue& value);

// The JSON text inside runtime JSON: temporal values, also inside lists, as
// the objects of types/temporal/temporal_json.h, the rest as above.
Expected<std::string, RenderError> property_value_to_runtime_json_text(const PropertyValue& value);

// Like the JSON text, except: strings and temporal values unquoted, floats in
// the display form (2, -0, 0.5), bytes as unquoted hex. Lists and vectors are
// their JSON text (strings inside a list stay quoted).
Expected<std::string, RenderError> property_value_to_display_text(const PropertyValue& value);

// Cell forms, for the runtime: the JSON text passes runtime JSON payloads
// through unchanged and writes temporal values (blobs, and elements of stored
// lists) as the objects of types/temporal/temporal_json.h, so they keep their
// type inside the lists and maps built from it. The display text shows
// temporal blobs as their stored text without parsing it, and runtime JSON as
// the host sees it (host_json_text). Other blobs are decoded first.
Expected<std::string, RenderError> cell_to_json_text(const StoredCellRef& cell);
Expected<std::string, RenderError> cell_to_display_text(const StoredCellRef& cell);

// Appends a JSON string literal: quote and backslash escaped, \b \f \n \r \t,
// other control characters as \u00XX with upper-case hex, the rest unchanged.
void write_json_string(std::string& out, std::string_view text);

// "0x" followed by two upper-case hex digits per byte.
std::string bytes_hex_text(std::string_view bytes);

}  // namespace zarn::types
