/*
 * Writes a constant as SQL text by visiting its variant: a scalar directly, a list by writing each
 * item and wrapping the texts in one json_array call.
 */
#include "core/backends/default/sql/const_json_element.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_list_elements.h"
#include "core/backends/default/sql/json_constructors.h"
#include "core/backends/default/sql/quote.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::sql {

namespace {

// Goes through a one-element list, so a lone boolean and a boolean inside a list get their text
// from the same code.
std::string bool_json_element_sql(bool value) {
  return bool_list_elements_sql({value}, BoolElementForm::JsonArrayItem).front();
}

template <class T, class Element>
std::string json_array_of(const std::vector<T>& items, Element element) {
  std::vector<std::string> elements;
  elements.reserve(items.size());
  for (const T& item : items) elements.push_back(element(item));
  return json_array_sql(elements);
}

}  // namespace

std::string const_json_element_sql(const ql::PrimV& constant) {
  // The scalar writers are named because the list alternatives below reuse them: 2.0 gets the same
  // text alone as inside [2.0].
  const auto integer_text = [](std::int64_t i) { return std::to_string(i); };
  const auto float_text = [](double d) { return types::float_sql_literal(d); };
  const auto quoted = [](const std::string& s) { return sql_quote_string(s); };
  return std::visit(
      types::Overload{
          [](ql::NullV) { return std::string("NULL"); },
          [](bool b) { return bool_json_element_sql(b); },
          integer_text,
          float_text,
          quoted,
          [](const std::vector<bool>& items) {
            // The list builder already returns the texts of all items, so json_array_of is not
            // needed here.
            return json_array_sql(bool_list_elements_sql(items, BoolElementForm::JsonArrayItem));
          },
          [&](const std::vector<std::int64_t>& items) { return json_array_of(items, integer_text); },
          [&](const std::vector<double>& items) { return json_array_of(items, float_text); },
          [&](const std::vector<std::string>& items) { return json_array_of(items, quoted); },
      },
      constant);
}

}  // namespace zarn::sql
