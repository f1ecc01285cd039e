#pragma once
// Small operations on syntax-tree lists and texts that clause lowering and
// the statement driver share.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

using BoundExpressions = std::unordered_map<std::string, ql::Expression>;

// A top-level variable bound in `bound` becomes its expression aliased by
// the variable's name; deeper references become a plain copy of it. A list
// comprehension whose iterator shadows a bound name keeps that name inside.
// Patterns and subqueries are not entered. Throws EngineError InvalidQuery
// for a tree deeper than kMaxIrDepth.
std::vector<ql::Expression> substitute_bound_vars(const std::vector<ql::Expression>& expressions,
                                                  const BoundExpressions& bound);
ql::Expression substitute_bound_vars_in_expr(const ql::Expression& expression,
                                             const BoundExpressions& bound);

// Each text as a SQL string literal for the text form of a literal list:
// it's -> 'it''s'.
std::vector<std::string> quote_sql_string_list(const std::vector<std::string>& texts);

// Moves the pending CREATE patterns into one CREATE clause appended to
// `clauses`; nothing when none is pending. Consecutive CREATE clauses merge
// this way.
void flush_pending_create(std::vector<ql::PathPattern>& pending, std::vector<ql::Clause>& clauses);

inline constexpr std::uint64_t kFnv1aOffsetBasis = 14695981039346656037ull;
// 64-bit FNV-1a over the bytes of `text`, then the byte 0xff to mark its end,
// so that several texts fed in turn cannot run together.
std::uint64_t fnv1a_hash_str(std::uint64_t state, std::string_view text) noexcept;

}  // namespace zarn::engine::ir
