#pragma once
// Simple shapes picked out of syntax-tree expressions by the runtime's fast
// routes: a variable, v.key, id(v), integer constants and the variables a
// pattern declares. Pure functions; each gives none for any other shape.
// Function names compare without regard to ASCII case.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// The name of a variable, looking through one alias.
std::optional<std::string> item_var_name(const ql::Expression& e);
// The text of a string literal, or the name of a variable.
std::optional<std::string> property_key_from_expr(const ql::Expression& e);
// (variable, key) of v.key or v['key'].
std::optional<std::pair<std::string, std::string>> property_access_ref(const ql::Expression& e);
// The texts of a list of string literals; nothing when any element is not one.
std::optional<std::vector<std::string>> string_list_values(const ql::Expression& list);
// The value of an integer literal, of any sign.
std::optional<std::int64_t> int_literal_value(const ql::Expression& e);
// The value when the expression folds to an integer constant of at least 0;
// a folding failure gives none too.
std::optional<std::int64_t> const_nonneg_int(const ql::Expression& e);
// v of a call `name(v)`: not DISTINCT, exactly one argument, a variable.
std::optional<std::string> single_var_call_arg(const ql::Expression& e, std::string_view name);
inline std::optional<std::string> id_call_var(const ql::Expression& e) { return single_var_call_arg(e, "id"); }

struct PatternVarNames {
  std::set<std::string> nodes;
  std::set<std::string> relationships;
};
PatternVarNames pattern_var_names(const std::vector<ql::PathPattern>& patterns);

}  // namespace zarn::runtime
