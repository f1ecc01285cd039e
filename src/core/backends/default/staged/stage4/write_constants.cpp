/*
 * Turns constants known at planning time into SQL literal text. Query constants are dispatched on
 * their type: booleans and lists pass through the property codec, while numbers and strings are
 * written directly. Constants already in the stored model go to the codec's own literal function.
 * Values that cannot be written raise an error, so no partial text is returned.
 */
#include "core/backends/default/staged/stage4/write_constants.h"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/stage4_ops.h"
#include "types/float_text.h"
#include "types/property_codec.h"
#include "types/sql_literal.h"

namespace zarn::staged::stage4 {

namespace write_constants_detail {

template <class Item>
types::PropertyValue typed_list_value(const std::vector<Item>& items) {
  // The list model allows null elements, so each item is wrapped in an optional; all of them are
  // set here.
  return types::make_list(types::ListValue{std::vector<std::optional<Item>>(items.begin(), items.end())});
}

// Booleans and typed lists: the X'..' literal of their tagged blob.
std::string tagged_literal_sql(const types::PropertyValue& value) {
  auto cell = types::encode_property_value(value);
  if (!cell) throw stage4_shape_error("failed to encode tagged property literal: " + cell.error().message());
  // The blob check guards the callers' assumption: a codec that encoded such a value as a plain
  // cell would lose its tag, which is an internal error and not the query's.
  if (!std::holds_alternative<types::CellBlob>(*cell)) {
    throw internal_error("expected tagged Stage4 literal to encode as blob, got " +
                         types::sql_literal_from_cell(types::stored_cell_as_ref(*cell)));
  }
  return types::sql_literal_from_cell(types::stored_cell_as_ref(*cell));
}

}  // namespace write_constants_detail

using namespace write_constants_detail;

ConstSql stage4_const_sql_with_null(const ql::PrimV& constant) {
  return std::visit(
      [](const auto& value) -> ConstSql {
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ql::NullV>) {
          return {"NULL", true};
        } else if constexpr (std::is_same_v<T, bool>) {
          return {tagged_literal_sql(types::PropertyValue(value))};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return {std::to_string(value)};
        } else if constexpr (std::is_same_v<T, double>) {
          // Checked before formatting, so NaN and the infinities never reach the literal writer.
          if (!std::isfinite(value)) throw stage4_shape_error("non-finite float literal");
          return {types::float_sql_literal(value)};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return {sql::sql_quote_string(value)};
        } else {
          // Takes all remaining alternatives, which must be vectors for the item type to be
          // deduced; a new scalar alternative needs its own branch above or this will not compile.
          return {tagged_literal_sql(typed_list_value(value))};
        }
      },
      constant);
}

// Drops the null flag, so a null constant is just the text NULL here.
std::string stage4_const_sql(const ql::PrimV& constant) { return stage4_const_sql_with_null(constant).text; }

std::string property_const_sql(const types::PropertyValue& value) {
  auto literal = types::property_value_sql_literal(value);
  if (!literal) throw invalid_query(literal.error().message());
  return std::move(*literal);
}

ConstSql const_value_sql(const engine::ir::ResolvedIRExpr& expr) {
  using Expr = engine::ir::ResolvedIRExpr;
  if (const auto* constant = expr.get_if<Expr::Const>()) return stage4_const_sql_with_null(constant->value);
  if (const auto* property = expr.get_if<Expr::PropertyConst>()) return {property_const_sql(property->value)};
  throw stage4_shape_error("Stage4 expr lowering supports only const values for now");
}

}  // namespace zarn::staged::stage4
