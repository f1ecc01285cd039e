/*
 * Matches syntax-tree nodes against a few fixed shapes and copies out the names or values found.
 * The functions keep no state and build on each other: property access relies on the key reader,
 * for instance. An optional without a value means the shape did not match, which callers must keep
 * apart from an empty result.
 */
#include "core/backends/default/runtime/expression_recognisers.h"

#include <algorithm>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"

namespace zarn::runtime {
namespace {

// Removes one alias layer and returns a reference into `e`, which must outlive it.
const ql::Expression& without_alias(const ql::Expression& e) {
  const auto* alias = std::get_if<ql::Alias>(&e.node);
  return alias != nullptr ? *alias->expr : e;
}

// Folds A to Z only, without the locale; other bytes must match exactly. The size test comes first
// because std::equal takes the length of `a` for both.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

std::optional<std::string> item_var_name(const ql::Expression& e) {
  if (const auto* var = std::get_if<ql::VarE>(&without_alias(e).node)) return var->name;
  return std::nullopt;
}

// A variable k and the literal 'k' give the same text, so a caller that must tell them apart has
// to check the node first.
std::optional<std::string> property_key_from_expr(const ql::Expression& e) {
  if (const auto* var = std::get_if<ql::VarE>(&e.node)) return var->name;
  if (const auto* literal = std::get_if<ql::PrimV>(&e.node)) {
    if (const auto* text = std::get_if<std::string>(literal)) return *text;
  }
  return std::nullopt;
}

// The base must be a bare variable: a.b.c gives none, since its base is itself a property access.
std::optional<std::pair<std::string, std::string>> property_access_ref(const ql::Expression& e) {
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  if (general == nullptr) return std::nullopt;
  const ql::Expression* base = nullptr;
  std::optional<std::string> key;
  if (const auto* access = std::get_if<ql::PropertyAccess>(general)) {
    base = &*access->base;
    key = property_key_from_expr(*access->key);
  } else if (const auto* subscript = std::get_if<ql::ListAccess>(general)) {
    // v['key'] reads the same property as v.key; v[k] with a variable k is a
    // dynamic lookup, so only a string literal counts as a key here.
    base = &*subscript->list;
    if (std::holds_alternative<ql::PrimV>(subscript->index->node)) key = property_key_from_expr(*subscript->index);
  }
  const auto* var = base != nullptr ? std::get_if<ql::VarE>(&base->node) : nullptr;
  if (var == nullptr || !key) return std::nullopt;
  return std::make_pair(var->name, std::move(*key));
}

// A list comes either as one constant holding all the texts or as a list of element expressions.
// An empty element list gives an empty vector, not none, while ['a', 1] gives none.
std::optional<std::vector<std::string>> string_list_values(const ql::Expression& list) {
  if (const auto* literal = std::get_if<ql::PrimV>(&list.node)) {
    if (const auto* texts = std::get_if<std::vector<std::string>>(literal)) return *texts;
    return std::nullopt;
  }
  const auto* elements = std::get_if<ql::ListV>(&list.node);
  if (elements == nullptr) return std::nullopt;
  std::vector<std::string> values;
  for (const ql::Expression& element : elements->elements) {
    const auto* literal = std::get_if<ql::PrimV>(&element.node);
    const auto* text = literal != nullptr ? std::get_if<std::string>(literal) : nullptr;
    if (text == nullptr) return std::nullopt;
    values.push_back(*text);
  }
  return values;
}

// Reads a literal as written and does no arithmetic; 2 + 3 gives none here, unlike in the folding
// function below.
std::optional<std::int64_t> int_literal_value(const ql::Expression& e) {
  const auto* literal = std::get_if<ql::PrimV>(&e.node);
  const auto* value = literal != nullptr ? std::get_if<std::int64_t>(literal) : nullptr;
  return value != nullptr ? std::optional<std::int64_t>(*value) : std::nullopt;
}

// Folds first and then checks the sign: 2 + 3 gives 5, 0 is accepted, and 2 - 3 gives none.
std::optional<std::int64_t> const_nonneg_int(const ql::Expression& e) {
  std::optional<ql::PrimV> folded;
  try {
    folded = engine::ir::fold_arith_or_const(e);
  } catch (const EngineError&) {
    return std::nullopt;  // an overflowing constant is no paging count
  }
  const auto* value = folded ? std::get_if<std::int64_t>(&*folded) : nullptr;
  if (value == nullptr || *value < 0) return std::nullopt;
  return *value;
}

// With the name id, both id(n) and ID(n) give n, while id(DISTINCT n), id(a, b) and id(n.x) give
// none. An aliased call gives none too, as no alias is looked through.
std::optional<std::string> single_var_call_arg(const ql::Expression& e, std::string_view name) {
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  if (call == nullptr || call->distinct || call->args.size() != 1 || !equals_ascii_ci(call->name, name)) {
    return std::nullopt;
  }
  if (const auto* var = std::get_if<ql::VarE>(&call->args.front().node)) return var->name;
  return std::nullopt;
}

PatternVarNames pattern_var_names(const std::vector<ql::PathPattern>& patterns) {
  PatternVarNames names;
  for (const ql::PathPattern& path : patterns) {
    for (const ql::PatternAtom& atom : path.pattern) {
      std::visit(
          [&](const auto& element) {
            // Anonymous elements are skipped, and the sets keep a variable repeated across
            // patterns once.
            if (!element.var) return;
            if constexpr (std::is_same_v<std::decay_t<decltype(element)>, ql::NodePattern>) {
              names.nodes.insert(*element.var);
            } else {
              names.relationships.insert(*element.var);
            }
          },
          atom);
    }
  }
  return names;
}

}  // namespace zarn::runtime
