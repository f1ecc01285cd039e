// Items of list literals and values of map literals as JSON elements: SQL
// values that json_array and json_object insert as the right JSON value (a
// JSON boolean, a nested array, an entity object rather than its id).

#include <fmt/format.h>

#include "core/backends/default/sql/const_json_element.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read_scalar_writer.h"
#include "core/engine/ir/ir_depth.h"
#include "types/sql_literal.h"

namespace zarn::sql {

std::string ReadScalarWriter::element_sql(const Expr& item) {
  engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  if (const auto* constant = item.get_if<Expr::Const>()) return const_json_element_sql(constant->value);
  if (const auto* property = item.get_if<Expr::PropertyConst>()) {
    return json_sql(
        result_expect(types::property_value_sql_literal(property->value), "canonical PropertyValue should encode"));
  }
  if (const auto* var = item.get_if<Expr::Var>()) {
    if (node_id(var->var)) return entity_json_value_sql(false, sql(item));
    if (edge_id(var->var)) return entity_json_value_sql(true, sql(item));
  }
  if (const auto* ref = item.get_if<Expr::RuntimeNodeRef>()) {
    const auto id = node_id_sql(ref->var);
    if (!id) fail_expectation(fmt::format("node reference to unknown node variable {}", ref->var));
    return entity_json_value_sql(false, *id);
  }
  if (const auto* ref = item.get_if<Expr::RuntimeEdgeRef>()) {
    const auto id = edge_id(ref->var);
    if (!id) fail_expectation(fmt::format("relationship reference to unknown edge variable {}", ref->var));
    return entity_json_value_sql(true, fmt::format("e{}.id", *id));
  }
  if (auto container = json_container_sql(item)) return std::move(*container);
  return computed_element_sql(item);
}

}  // namespace zarn::sql
