#pragma once
// Small syntax-tree questions asked by the block segmenter's rewrites and by
// the planners: which variables an expression reads, whether it names a
// variable or holds an aggregate, which variables a pattern declares, and
// the numeric value of a literal. Walks keep their depth on the heap.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine {

using NameSet = std::set<std::string, std::less<>>;

// Adds to `out` every variable e reads that is not in `bound` and is not
// "*"; a list comprehension binds its variable in its WHERE and projection.
// False when e holds a pattern comprehension, a pattern predicate, an EXISTS
// subquery or a property access with a computed key (its reads cannot be
// listed); true otherwise.
bool expr_free_variables(const ql::Expression& e, NameSet& out, const NameSet& bound);

// Whether a variable of that name occurs in e. A list comprehension over the
// name hides it in its WHERE and projection; CASE, pattern comprehensions,
// pattern predicates and EXISTS count as not referencing.
bool expr_references_name(const ql::Expression& e, std::string_view name);

// Whether e calls an aggregate: count, sum, avg, min, max, collect,
// percentileDisc, percentileCont, stDev or stDevP (any letter case).
bool expr_has_aggregate(const ql::Expression& e);
bool is_aggregate_call(const ql::FunctionE& call) noexcept;

// Whether a list comprehension occurs anywhere in e (list literals and
// string and list operators included).
bool expr_has_list_comprehension(const ql::Expression& e);

// The node and relationship variables the paths declare.
NameSet pattern_variables(const std::vector<ql::PathPattern>& paths);

// The names the paths bind to one node or one relationship, whose
// properties cannot fail (a path or a variable-length relationship's list
// is no such name).
NameSet single_entity_variables(const std::vector<ql::PathPattern>& paths);

// Whether a sort key reads, inside a larger expression (a CASE branch
// included), an alias of `with` whose expression may fail (item_may_fail,
// `holds_entity` as there). Written into such a key, the alias would be
// evaluated only where the key reaches it, not on every row the WITH keeps;
// a key that is the alias alone is evaluated on every row it sorts.
bool sort_key_reads_failing_alias_within(const std::vector<ql::SortItem>& keys, const ql::WithClause& with,
                                         const std::function<bool(const std::string&)>& holds_entity);

// Whether a variable of `names` occurs in e other than as e itself when
// top_level is set (aliases at the top are looked through). A list
// comprehension over one of the names hides it inside.
bool expr_uses_names_nested(const ql::Expression& e, const NameSet& names, bool top_level);

enum class NumberMark { Integer, Float };
struct LiteralNumber {
  double value = 0;
  NumberMark mark = NumberMark::Integer;
};
// An integer literal as a double marked Integer, a float literal marked
// Float, anything else none.
std::optional<LiteralNumber> literal_number(const ql::PrimV& literal) noexcept;

}  // namespace zarn::engine
