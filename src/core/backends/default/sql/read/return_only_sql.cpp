/*
 * Builds the SQL text of expressions evaluated without table rows, and of list comprehensions for
 * the other callers of the shared functions. The writer walks an expression. What a row would
 * supply ends in a refusal, while a variable is looked up in the comprehension scope. That scope
 * is a stack shared by reference: writing a comprehension pushes its variable, renders the parts
 * through the caller's callback, and pops it again. The finished parts are then wrapped in a
 * json_each subquery that first checks that the source is a JSON array.
 */
#include "core/backends/default/sql/read/return_only_sql.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/const_json_element.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/ir_text.h"
#include "core/engine/ir/ir_depth.h"
#include "types/sql_literal.h"

namespace zarn::sql::read {

namespace return_only_detail {

using engine::ir::IRExpr;
using engine::ir::IRExprKind;

// Since it never returns, callers may dereference an empty-checked optional right after it, or end
// a non-void function with it.
[[noreturn]] void refuse_scalar(const IRExpr& expr) {
  fail_expectation("a RETURN without MATCH cannot compute " + engine::ir::ir_expression_text(expr));
}

class ReturnOnlyWriter final : public ScalarSqlWriter<engine::ir::SymbolicVar> {
 public:
  // const_only: every element must be a constant (no scope is consulted).
  ReturnOnlyWriter(ComprehensionScope& scope, bool const_only)
      : ScalarSqlWriter({.coalesce = "COALESCE"}), scope_(scope), const_only_(const_only) {}

  // Tries the cheapest form first: a constant, a stored property constant, a container, and last a
  // computed expression.
  std::string element_sql(const Expr& item) override {
    engine::ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* constant = item.get_if<Expr::Const>()) return const_json_element_sql(constant->value);
    if (const auto* property = item.get_if<Expr::PropertyConst>()) {
      return json_sql(
          result_expect(types::property_value_sql_literal(property->value), "canonical PropertyValue should encode"));
    }
    // Containers come before the const_only_ test, so a list or map is not refused merely for
    // being no constant itself.
    if (auto container = json_container_sql(item)) return std::move(*container);
    if (const_only_) fail_expectation("a RETURN without MATCH cannot compute the element " + engine::ir::ir_expression_text(item));
    return computed_element_sql(item);
  }

 protected:
  std::string const_sql(const ql::PrimV& constant) override { return return_only_literal_sql(constant); }

  // A bare variable asks for the field "__value", which comprehension_var_sql answers with the
  // element itself. A name that no enclosing comprehension binds has no row to come from and is
  // refused.
  std::string var_sql(const std::string& name) override {
    auto found = comprehension_var_sql(scope_, name, "__value");
    if (!found) refuse_scalar(IRExpr(IRExpr::Var{name}));
    return std::move(*found);
  }
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    auto found = comprehension_var_sql(scope_, alias, field);
    if (!found) refuse_scalar(IRExpr(IRExpr::RowField{alias, field}));
    return std::move(*found);
  }
  std::string graph_sql(const Selector& selector) override { refuse_scalar(IRExpr(IRExpr::Graph{selector})); }
  // Nodes and edges are told apart only so that the refusal names the right expression; any other
  // kind is reported as a path.
  std::string runtime_ref_sql(IRExprKind kind, const std::string& var) override {
    if (kind == IRExprKind::RuntimeNodeRef) refuse_scalar(IRExpr(IRExpr::RuntimeNodeRef{var}));
    if (kind == IRExprKind::RuntimeEdgeRef) refuse_scalar(IRExpr(IRExpr::RuntimeEdgeRef{var}));
    refuse_scalar(IRExpr(IRExpr::RuntimePathRef{var}));
  }
  std::string runtime_nan_sql() override { refuse_scalar(IRExpr(IRExpr::RuntimeNan{})); }
  std::string pattern_count_sql(const engine::ir::IRExistsPattern& pattern) override {
    refuse_scalar(IRExpr(IRExpr::PatternCount{pattern}));
  }
  // The callback renders with this same writer, so var_sql sees the variable that the
  // comprehension pushes on scope_ in the meantime.
  std::string list_comprehension_sql(const Expr::ListComprehension& comprehension) override {
    return comprehension_list_sql(comprehension, scope_, [this](const IRExpr& part) { return sql(part); });
  }
  std::optional<std::string> comprehension_count_sql(const Expr::ListComprehension& comprehension) override {
    // The read:: qualifier is needed: inside the class the plain name finds this member, which
    // hides the free function.
    return read::comprehension_count_sql(comprehension, scope_, [this](const IRExpr& part) { return sql(part); });
  }

 private:
  // Borrowed from the caller and must outlive the writer. The functions below keep to this by
  // using the writer as a temporary within one statement.
  ComprehensionScope& scope_;
  bool const_only_;
};

}  // namespace return_only_detail

using return_only_detail::ReturnOnlyWriter;

std::string return_only_expr_sql(const engine::ir::IRExpr& expr) {
  ComprehensionScope scope;
  return return_only_scalar_expr_sql(expr, scope);
}

std::string return_only_scalar_expr_sql(const engine::ir::IRExpr& expr, ComprehensionScope& scope) {
  return ReturnOnlyWriter(scope, false).sql(expr);
}

std::string return_only_literal_sql(const ql::PrimV& literal) {
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ql::NullV>) {
          return "NULL";
        } else if constexpr (std::is_same_v<T, bool>) {
          // Booleans take the stored form, not a number, so that they remain distinguishable from
          // 1 and 0.
          return stored_bool_literal(value);
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                             std::is_same_v<T, std::string>) {
          return types::json_extract_const_sql(types::PropertyValue(value)).text;
        } else {
          // Passes the whole variant rather than the visited alternative, because the element
          // writer takes a PrimV and picks the form itself.
          return json_value_blob_sql(const_json_element_sql(literal));
        }
      },
      literal);
}

std::string return_only_json_expr_sql(const engine::ir::IRExpr& expr, ComprehensionScope& scope) {
  return ReturnOnlyWriter(scope, false).element_sql(expr);
}

// The scope is empty and const_only is set, so a computed element is refused before any variable
// lookup could happen.
std::string return_only_const_json_sql(const engine::ir::IRExpr& expr) {
  ComprehensionScope scope;
  return ReturnOnlyWriter(scope, true).element_sql(expr);
}

namespace return_only_detail {

// The parts of a comprehension written with its variable in scope as the
// json_each row `alias`: the element (the transform, else the element
// itself; empty when not asked for) and the condition (empty for none).
std::pair<std::string, std::string> comprehension_parts_sql(
    const IRExpr::ListComprehension& comprehension, ComprehensionScope& scope, const std::string& alias,
    bool with_element, const std::function<std::string(const IRExpr&)>& render) {
  // From here until the pop, lookups of the name find this binding first, hiding an outer variable
  // of the same name. The source must therefore be rendered before this call.
  scope.emplace_back(comprehension.iterator_alias, alias);
  std::string element, condition;
  // Rendering may throw on a refusal. The pop on that path keeps the caller's scope balanced,
  // which matters because later aliases are numbered by its size.
  try {
    if (with_element) element = comprehension.transform ? render(**comprehension.transform) : json_each_value_sql(alias);
    if (comprehension.condition) condition = render(**comprehension.condition);
  } catch (...) {
    scope.pop_back();
    throw;
  }
  scope.pop_back();
  return {std::move(element), std::move(condition)};
}

// "WHERE" over the elements the condition holds for; empty for none.
std::string condition_filter_sql(std::string_view condition) {
  // Comparing with 1 keeps an element only for a true condition; a NULL comparison drops it just
  // as false does.
  return condition.empty() ? "" : fmt::format("WHERE ({}) = 1", bool_blob_to_int_sql(condition));
}

// `body` over the list the source yields, which is bound once as
// `{alias}l.j` and read from there, so nested comprehensions keep the SQL
// linear in their depth; NULL for a source that is no list.
std::string over_source_list_sql(std::string_view source, std::string_view alias, std::string_view body) {
  // The order of the WHEN branches matters: json_type raises an error on malformed JSON, so
  // json_valid has to rule that out first. With alias __lc0 the source is column j of __lc0l; the
  // text abc gives NULL at the second test, and {"a":1} gives NULL at the third because its type
  // is object.
  return fmt::format(
      "(SELECT CASE\n"
      "                WHEN {0} IS NULL THEN NULL\n"
      "                WHEN json_valid({0}) = 0 THEN NULL\n"
      "                WHEN json_type({0}) <> 'array' THEN NULL\n"
      "                ELSE {1}\n"
      "               END FROM (SELECT {2} AS j) AS {3}l)",
      fmt::format("{}l.j", alias), body, source, alias);
}

// Whether the transform hands on the element unchanged.
bool keeps_element(const IRExpr::ListComprehension& comprehension) {
  // No transform means the element is returned as it is. The field names accepted below are the
  // ones comprehension_var_sql reads as the element itself, so the two lists have to change
  // together.
  if (!comprehension.transform) return true;
  const IRExpr& transform = **comprehension.transform;
  if (const auto* var = transform.get_if<IRExpr::Var>()) return var->var == comprehension.iterator_alias;
  const auto* field = transform.get_if<IRExpr::RowField>();
  return field != nullptr && field->alias == comprehension.iterator_alias &&
         (field->field.empty() || field->field == "__self" || field->field == "__value");
}

}  // namespace return_only_detail

std::string comprehension_list_sql(const engine::ir::IRExpr::ListComprehension& comprehension,
                                   ComprehensionScope& scope,
                                   const std::function<std::string(const engine::ir::IRExpr&)>& render) {
  using namespace return_only_detail;
  // Rendered before the variable enters the scope: in [x IN x | x] the source x means an outer x,
  // if there is one.
  const std::string source = value_to_json_text_paren_sql(render(*comprehension.source));
  // The depth makes nested aliases distinct: __lc0 outside, __lc1 for a comprehension in its
  // condition or transform. One inside the source also gets __lc0, but its SQL is enclosed in a
  // subquery of its own.
  const std::string alias = fmt::format("__lc{}", scope.size());
  const auto [element, condition] = comprehension_parts_sql(comprehension, scope, alias, true, render);
  return comprehension_list_of_parts_sql(source, alias, element, condition);
}

std::string comprehension_list_of_parts_sql(std::string_view source, std::string_view alias, std::string_view element,
                                            std::string_view condition) {
  using namespace return_only_detail;
  // The inner SELECT filters and sorts by array index, so results keep the source order; json()
  // embeds each element as JSON instead of as a quoted string. For [1,2,3] with the condition x >
  // 1, keys 1 and 2 remain and the list is [2,3]. When no element passes, the result is an empty
  // list, not NULL.
  const std::string aggregate = fmt::format(
      "(SELECT COALESCE(json_group_array(json(elem_json)), json_array())\n"
      "               FROM (\n"
      "                 SELECT\n"
      "                   {0} AS elem_json,\n"
      "                   CAST({1}.key AS INTEGER) AS ord\n"
      "                 FROM json_each({1}l.j) AS {1}\n"
      "                 {2}\n"
      "                 ORDER BY ord\n"
      "               ))",
      value_to_json_text_paren_sql(element), alias, condition_filter_sql(condition));
  return over_source_list_sql(source, alias, json_value_blob_sql(aggregate));
}

std::optional<std::string> comprehension_count_sql(const engine::ir::IRExpr::ListComprehension& comprehension,
                                                   ComprehensionScope& scope,
                                                   const std::function<std::string(const engine::ir::IRExpr&)>& render) {
  using namespace return_only_detail;
  // Decided before anything is rendered, so the caller can fall back to another form without side
  // effects on the scope.
  if (!keeps_element(comprehension)) return std::nullopt;
  const std::string source = value_to_json_text_paren_sql(render(*comprehension.source));
  // The prefix differs from that of list comprehensions, so a count and a list at the same depth
  // do not share an alias.
  const std::string alias = fmt::format("__lcc{}", scope.size());
  const std::string condition = comprehension_parts_sql(comprehension, scope, alias, false, render).second;
  // The count sits behind the same source checks as the list form: an empty array counts 0, while
  // a source that is no array gives NULL.
  return over_source_list_sql(
      source, alias,
      fmt::format("(SELECT COUNT(*)\n               FROM json_each({}) AS {}\n               {})", alias + "l.j",
                  alias, condition_filter_sql(condition)));
}

std::optional<std::string> comprehension_var_sql(const ComprehensionScope& scope, std::string_view name,
                                                 std::string_view field) {
  // Going backwards makes the innermost binding win: in [x IN a | [x IN b | x]] the last x reads
  // __lc1, not __lc0.
  for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
    if (it->first != name) continue;
    std::string element = json_each_value_sql(it->second);
    if (field.empty() || field == "__self" || field == "__value") return element;
    // Any other field is a member of the element, looked up by its name as a quoted SQL string.
    return dynamic_property_access_sql(element, sql_quote_string(field));
  }
  return std::nullopt;
}

}  // namespace zarn::sql::read
