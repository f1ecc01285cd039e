#pragma once
// The expression shapes the native variable-length planners accept: RETURN
// and ORDER BY items that read an endpoint, a path length or count(*), and
// the anchors that pick the walk's start nodes. Pure functions; none for any
// other shape. An aliased item is unwrapped and its alias is the column.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::native_varlen {

// The expression inside an alias, and the alias.
const ql::Expression& unaliased(const ql::Expression& e);
std::optional<std::string> alias_name(const ql::Expression& e);

// v.key (column: alias, else "v.key"), or id(v) only when aliased.
std::optional<EndpointProjection> endpoint_projection(const ql::Expression& item);
// (v, column) of length(v); column the alias, else "length(v)".
std::optional<std::pair<std::string, std::string>> length_call_var(const ql::Expression& item);
// The column of count(*): the alias, else "count(*)".
std::optional<std::string> count_star_column(const ql::Expression& item);

// Whether an ORDER BY expression names the projection: its column as a
// variable, or the same id(v) / v.key.
bool expr_matches_var_ref(const ql::Expression& expr, const EndpointProjection& projection);
// id(w) or w.key as a hidden order value named "__order_{n}".
std::optional<EndpointProjection> hidden_order_key(const ql::Expression& expr, std::size_t n);

// (anchored variable, anchor) of a whole WHERE: v.key = literal (either
// side), id(v) = integer (either side), v.key IN [literals], id(v) IN
// [integers]. A conjunction gives none.
std::optional<std::pair<std::string, NativeAnchor>> anchor_from_where(const ql::Expression& where);
// A node with exactly one inline property whose value is a literal.
std::optional<std::pair<std::string, NativeAnchor>> anchor_from_inline_property(
    const std::string& name, const std::vector<ql::MapEntry>& properties);

// Id anchors before an "id" key, before other keys, before none; more values
// rank higher.
std::uint64_t anchor_preference_score(const NativeAnchor& anchor);

}  // namespace zarn::runtime::native_varlen
