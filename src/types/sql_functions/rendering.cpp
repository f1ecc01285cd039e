// The sort key, JSON text and display text of one cell as SQL functions,
// and the runtime value of a JSON element.

#include <sqlite3.h>

#include <string>

#include "types/cypher_sort_key.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/temporal/temporal_json.h"
#include "types/value_text.h"

namespace zarn::types::sql_functions {

namespace {

// The key of the last value keyed on this thread. A row product repeats an
// outer row's value over many consecutive rows, and grouping or ordering by
// it keys each of them; a value of JSON text is parsed whole to key it.
// Values beyond the cap are keyed anew each time, so the copy held stays small.
constexpr std::size_t kRepeatedKeyCap = 64 * 1024;

struct LastSortKey {
  std::string value;
  std::string key;
};

std::string blob_sort_key(const CellBlobRef& blob) {
  thread_local LastSortKey last;
  if (blob.bytes.size() > kRepeatedKeyCap) return take(cypher_sort_key(blob));
  if (!last.value.empty() && blob.bytes == last.value) return last.key;
  std::string key = take(cypher_sort_key(blob));
  last.value.assign(blob.bytes);
  last.key = key;
  return key;
}

}  // namespace

StoredCell cypher_sort_key_of(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (const auto* blob = std::get_if<CellBlobRef>(&cell)) return CellBlob{blob_sort_key(*blob)};
  return CellBlob{take(cypher_sort_key(cell))};
}

StoredCell value_to_json_text(sqlite3_context*, FunctionArgs args) {
  return CellText{take(cell_to_json_text(arg_cell(args[0])))};
}

StoredCell value_to_display_text(sqlite3_context*, FunctionArgs args) {
  return CellText{take(cell_to_display_text(arg_cell(args[0])))};
}

StoredCell json_element_value(sqlite3_context*, FunctionArgs args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return std::monostate{};
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(args[0]));
  const std::string_view text(bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
  if (std::optional<std::string> temporal = temporal_blob_of_json_text(text)) return CellBlob{std::move(*temporal)};
  if (text == kNanJsonText) return CellBlob{std::string(1, static_cast<char>(kNanTag))};
  std::string blob(1, static_cast<char>(kJsonValueTag));
  blob += text;
  return CellBlob{std::move(blob)};
}

}  // namespace zarn::types::sql_functions
