/*
 * Reads off the variable a SET item writes by matching on the shape of the syntax tree, with two
 * small string filters beside it. A SET item first has to be a general expression; its kind then
 * picks whether its target is examined, and the target must be a variable or a single property
 * access on one. Whatever fails a step gives nothing rather than an error.
 */
#include "core/backends/default/sql/statement_names.h"

#include "types/overload.h"

namespace zarn::sql {

namespace {

// x, or x.key with x a plain variable.
std::optional<std::string> target_var_name(const ql::Expression& target) {
  if (const auto* var = std::get_if<ql::VarE>(&target.node)) return var->name;
  const auto* general = std::get_if<ql::GeneralExpr>(&target.node);
  if (general == nullptr) return std::nullopt;
  const auto* access = std::get_if<ql::PropertyAccess>(general);
  if (access == nullptr) return std::nullopt;
  // Looks one level down only: for x.a.b the base is itself a property access, so the result is
  // nothing, not x.
  if (const auto* var = std::get_if<ql::VarE>(&(*access->base).node)) return var->name;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> expr_var_name(const ql::Expression& set_item) {
  const auto* general = std::get_if<ql::GeneralExpr>(&set_item.node);
  if (general == nullptr) return std::nullopt;
  // There is no catch-all lambda, so a new alternative in ql::GeneralExpr fails to compile until
  // it is handled here.
  return std::visit(
      types::Overload{
          [](const ql::Assign& a) { return target_var_name(*a.target); },
          [](const ql::PlusAssign& a) { return target_var_name(*a.target); },
          [](const ql::AddLabels& a) { return target_var_name(*a.target); },
          [](const ql::PlusPrime&) -> std::optional<std::string> { return std::nullopt; },
          [](const ql::PropertyAccess&) -> std::optional<std::string> { return std::nullopt; },
          [](const ql::ListAccess&) -> std::optional<std::string> { return std::nullopt; },
          [](const ql::ListSlice&) -> std::optional<std::string> { return std::nullopt; },
          [](const ql::RemoveLabels&) -> std::optional<std::string> { return std::nullopt; },
      },
      *general);
}

void collect_nonempty_name(std::set<std::string>& names, std::string_view name) {
  if (!name.empty()) names.emplace(name);
}

std::optional<std::string> non_wildcard_property(std::string_view name) {
  if (name == "*") return std::nullopt;
  return std::string(name);
}

}  // namespace zarn::sql
