/*
 * Writes each boolean of a constant list, in list order, either as SQL text in the requested form
 * or as a cell encoded by the property codec.
 */
#include "core/backends/default/sql/bool_list_elements.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/quote.h"
#include "types/property_codec.h"

namespace zarn::sql {

namespace {

std::string bool_element_sql(bool value, BoolElementForm form) {
  const char* word = value ? "true" : "false";
  switch (form) {
    case BoolElementForm::JsonArrayItem: return fmt::format("json({})", sql_quote_string(word));
    case BoolElementForm::StoredValue: return stored_bool_literal(value);
    case BoolElementForm::BareText: return word;
  }
  // Reached only by a value that is not an enumerator, which gets the bare word.
  return word;
}

}  // namespace

std::vector<std::string> bool_list_elements_sql(const std::vector<bool>& items, BoolElementForm form) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const bool item : items) out.push_back(bool_element_sql(item, form));
  return out;
}

types::Expected<std::vector<types::StoredCell>, types::EncodeError> bool_list_stored_cells(
    const std::vector<bool>& items) {
  std::vector<types::StoredCell> cells;
  cells.reserve(items.size());
  for (const bool item : items) {
    auto cell = types::encode_property_value(types::PropertyValue(item));
    // One refused element drops the cells built so far: the caller gets the error alone, not a
    // partial list.
    if (!cell) return types::unexpected(std::move(cell.error()));
    cells.push_back(std::move(*cell));
  }
  return cells;
}

}  // namespace zarn::sql
