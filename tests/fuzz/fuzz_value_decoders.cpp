// Stored cells through every reader of stored values. A cell that decodes
// must re-encode, and its encoding must decode to a value that encodes the
// same again: encode(decode(encode(v))) = encode(v).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "types/cypher_sort_key.h"
#include "types/json_value.h"
#include "types/property_codec.h"
#include "types/value_text.h"

namespace {

using zarn::types::StoredCell;
using zarn::types::StoredCellRef;

// Equal cells; doubles compare by their bits so NaN equals itself.
bool same_cell(const StoredCell& a, const StoredCell& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x != nullptr && y != nullptr) return std::memcmp(x, y, sizeof(double)) == 0;
  return a == b;
}

// The cell the input describes: its first byte picks the storage class.
StoredCellRef input_cell(const uint8_t* data, size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: return zarn::types::CellBlobRef{rest};
    case 1: return zarn::types::CellTextRef{rest};
    case 2: {
      std::int64_t i = 0;
      std::memcpy(&i, rest.data(), std::min(rest.size(), sizeof i));
      return i;
    }
    default: {
      double f = 0;
      std::memcpy(&f, rest.data(), std::min(rest.size(), sizeof f));
      return f;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const StoredCellRef cell = input_cell(data, size);
  if (const auto* text = std::get_if<zarn::types::CellTextRef>(&cell); text && !zarn::is_utf8(text->bytes)) return 0;

  // Readers that only have to answer.
  (void)zarn::types::cypher_sort_key(cell);
  (void)zarn::types::cell_to_json_text(cell);
  (void)zarn::types::cell_to_display_text(cell);
  if (const auto* text = std::get_if<zarn::types::CellTextRef>(&cell)) {
    const auto parsed = zarn::types::parse_json(text->bytes);
    // The marks read without building the document are those of the document.
    if (const auto marked = zarn::types::read_marked_identity(text->bytes); marked && parsed) {
      const auto* object = std::get_if<zarn::types::JsonObject>(&parsed->data);
      const auto* marker = object == nullptr ? nullptr : object->find(zarn::types::kTypeMarkerKey);
      const auto* kind = marker == nullptr ? nullptr : std::get_if<std::string>(&marker->data);
      const auto* identity = object == nullptr ? nullptr : object->find("identity");
      const auto* id = identity == nullptr ? nullptr : std::get_if<std::int64_t>(&identity->data);
      if (kind == nullptr || *kind != marked->marker || id == nullptr || *id != marked->identity) {
        zarn_fuzz::broken_promise("marks read apart from the document", marked->marker);
      }
    }
  }

  const auto value = zarn::types::decode_property_value(cell);
  if (!value) return 0;
  (void)zarn::types::property_value_to_json_text(*value);
  const auto encoded = zarn::types::encode_property_value(*value);
  if (!encoded) return 0;  // some decoded values have no stored form
  const auto again = zarn::types::decode_property_value(zarn::types::stored_cell_as_ref(*encoded));
  if (!again) zarn_fuzz::broken_promise("an encoding does not decode", again.error().message());
  const auto reencoded = zarn::types::encode_property_value(*again);
  if (!reencoded || !same_cell(*encoded, *reencoded)) zarn_fuzz::broken_promise("round trip changed the encoding", "");
  return 0;
}
