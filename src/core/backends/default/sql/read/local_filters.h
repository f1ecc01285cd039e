#pragma once
// One predicate of a pattern element's own filter as SQL inside that
// element's candidate table. A property test becomes a JOIN of the property
// table whose ON clause carries the whole test, so SQLite can reach the
// candidates from the property index; label, type and id tests become a
// condition for the table's WHERE clause. Every value comparison carries the
// typeof guard of the partial indexes, so values of another type never match
// (n.name > 5 matches no text).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::sql::read {

// The rows being filtered and how their property rows hang off them:
// {"e", "id", "edge_property", "edge_id"} for relationships,
// {"n<v>", "node_id", "node_property", "node_id"} for nodes.
struct LocalFilterTarget {
  std::string alias;
  std::string id_column;
  std::string property_table;
  std::string property_fk;

  bool is_node() const { return property_table == "node_property"; }
  bool is_edge() const { return property_table == "edge_property" && property_fk == "edge_id" && id_column == "id"; }
};

// Whether local_filter_sql takes the predicate. The others (a property
// compared with another property, a list equality, a label compared with a
// non-boolean) are tested in the statement's WHERE clause instead.
bool local_filter_accepts(const engine::ir::ResolvedIRPredicate& pred, bool node_context);

// `<property> IN <list>` over a list literal of several kinds ([7, 8.5, 'a',
// null]), which has no constant list form and stays an expression, as the
// homogeneous IN tests of that property that a value passes exactly when it
// passes the predicate: one per kind, in PrimKind order, null elements left
// out (they never make it true). Nothing for another predicate, or for a list
// holding no value, a list, a map or a computed element. local_filter_sql
// writes such a predicate as one property join.
std::optional<std::vector<engine::ir::ResolvedIRPredicate>> mixed_list_membership(
    const engine::ir::ResolvedIRPredicate& pred);

// The property a predicate tests: its left operand, or the one of its
// mixed list membership; nothing for other predicates.
std::optional<engine::ir::ResolvedPredAccess::Prop> tested_property(const engine::ir::ResolvedIRPredicate& pred);

// Whether the predicate, one local_filter_accepts takes, compares with a
// constant or nothing: evaluating it raises no error, so it may be tested
// before, after or instead of the statement's other conditions.
bool local_filter_cannot_fail(const engine::ir::ResolvedIRPredicate& pred);

// Whether the predicate, one local_filter_accepts takes, computes the value
// it compares with (toInteger([1]), 1 - 'x'), which may raise: a candidate
// table would test it on rows the rest of the pattern drops, so the
// statement's WHERE clause tests it on whole rows instead.
bool local_filter_may_fail(const engine::ir::ResolvedIRPredicate& pred);

// Appends the predicate's JOIN lines to out (each ending in "\n") and returns
// its WHERE condition, if any ("0" empties the table). join_alias names the
// property row; a fresh one per call.
std::optional<std::string> local_filter_sql(const ReadCatalog& catalog, std::string& out,
                                            const LocalFilterTarget& target, std::string_view join_alias,
                                            const engine::ir::ResolvedIRPredicate& pred);

// The filters of one SELECT from this position on read their property rows
// inside a condition of their own rather than by a join each: SQLite joins
// at most 64 tables in one SELECT, and a pattern may name more keys.
inline constexpr std::size_t kMaxJoinedLocalFilters = 8;

// local_filter_sql as one condition that joins nothing into the SELECT:
// the joins go inside an EXISTS. SQLite tests it once the target row is
// bound and never starts the SELECT's loops from it.
std::optional<std::string> local_filter_condition_sql(const ReadCatalog& catalog, const LocalFilterTarget& target,
                                                      std::string_view join_alias,
                                                      const engine::ir::ResolvedIRPredicate& pred);

// local_filter_sql for the filter at `position` among those of one SELECT:
// from kMaxJoinedLocalFilters on, its joins go inside an EXISTS that the
// returned condition holds, and none reach out.
std::optional<std::string> local_filter_at_sql(const ReadCatalog& catalog, std::string& out,
                                               const LocalFilterTarget& target, std::string_view join_alias,
                                               const engine::ir::ResolvedIRPredicate& pred, std::size_t position);

// A scalar right operand: constants as SQL literals (booleans as the stored
// X'01' / X'00'), binds-table columns, local expressions.
struct LocalRhs {
  std::string sql;
  bool is_null = false;
};
LocalRhs local_rhs_sql(const engine::ir::ResolvedPredAccess& rhs);

// "(<items>)" of a constant list: booleans as X'01' / X'00', numbers and
// texts as SQL literals.
std::string local_in_list_sql(const ql::PrimV& list);

// "(X'01', X'00')" of a boolean list: each truth value once, true first.
std::string bool_set_sql(const std::vector<bool>& items);

// The index a text test on the key should name: the registered
// full-equality index, else (node properties only) idx_np_key_txt12, whose
// 12-character prefix the caller then compares too.
struct TextIndexHint {
  std::string text;  // "[ ]INDEXED BY <index>" or empty
  bool full_eq = false;
  bool txt12 = false;
};
TextIndexHint text_eq_index_hint(const ReadCatalog& catalog, std::string_view property_table, std::string_view key,
                                 bool leading_space);

}  // namespace zarn::sql::read
