#pragma once
// The joins that bind the variables of a MATCH pattern of nodes and
// fixed-length relationships inside a base INSERT: node seeds as CTEs, the
// seed rows of the previous block (alias s), one hop per relationship from
// an end already bound, and the variables' id expressions.
//
// A variable the seed carries is not matched again: its id is the seed's,
// its labels and pushed filters are tested on it, and a NULL id (a variable
// an earlier OPTIONAL MATCH left unbound) matches nothing. Relationships of
// one MATCH clause are pairwise distinct.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/row_lookups.h"

namespace zarn::staged {

// A connected part of the pattern: node slots and indexes into the shape's
// `edges` and `varlen_edges`, in pattern order.
struct PatternPart {
  std::vector<engine::ir::Slot> nodes;
  std::vector<std::size_t> edges;
  std::vector<std::size_t> varlens;
};

// The connected parts of the MATCH (relationships, of fixed or variable
// length, join their end nodes), in the order their first node appears.
// Throws InvalidQuery "unsupported Stage3 shape: edge.from node var out of
// bounds" (or edge.to, edge var, varlen.from, varlen.to) for a slot outside
// the shape's lists.
std::vector<PatternPart> split_pattern_parts(const ReadShape& shape);

// Binds column ("{var}__id") -> the seed's SQL for it, for the MATCH
// variables the seed carries: its "{var}__id" column, else the id of the
// entity value in its "{var}" column; and the bare name of a
// variable-length relationship -> the relationship list the seed carries
// for it.
std::map<std::string, std::string> seeded_id_columns(const ReadShape& shape, const SeedTable& seed);

// A relationship the join binds: its edge id or, for a variable-length
// one, its edge path; `group` is its MATCH clause.
struct JoinedLink {
  std::uint32_t group = 0;
  bool is_path = false;
  std::string sql;
};

// The condition that relationship `link` differs from `other` (an edge
// from every edge of a path, two paths from each other), or empty when
// they belong to different MATCH clauses.
std::string links_distinct_sql(const JoinedLink& link, const JoinedLink& other);

struct PatternJoin {
  CteList ctes;                              // node seeds, walks
  std::string from;                          // "FROM ...\n" and the join lines
  std::vector<std::string> conditions;       // for the WHERE clause
  std::map<std::string, std::string> bound;  // binds column -> id expression
  std::vector<JoinedLink> links;             // in join order
};

// The joins of one part. With `seed_table` the rows start from the seed
// (alias s) and `seeded` names what it binds; without, from the first
// node's seed. A node of `lookups` is found per seed row by its row
// lookup (it starts the joins it takes part in). A variable-length relationship joins the rows of its walk
// (varlen_walks.h) from whichever end is bound first and binds its
// "__vl_{n}__epath" column.
PatternJoin build_pattern_join(const BlockIds& ids, const ReadShape& shape, const PatternPart& part,
                               const std::map<std::string, std::string>& seeded,
                               const std::optional<std::string>& seed_table,
                               const std::map<engine::ir::Slot, RowLookupRequest>& lookups = {});

// A pattern join's `from` ("FROM ..." whose first item has no ON) behind a
// loop of at most one row over each of `tables` (quoted names), kept
// outermost by CROSS JOIN: when any of them holds no rows the joins never
// run. A condition without a table, such as EXISTS over one of them, does
// not do this: SQLite may test it only inside the joins.
std::string from_behind_rows_present(const std::vector<std::string>& tables, const std::string& from);

// Adds to `bound` the columns of bind variables that name a node slot the
// pattern binds under another name ("__b0_from" for node 0).
void bind_var_aliases(const ReadShape& shape, const std::vector<std::pair<engine::ir::Slot, std::string>>& bind_vars,
                      std::map<std::string, std::string>& bound);

// The value of a binds column in a pattern's row: its bound expression,
// what the seed carries for it (`carried`: the seed's columns as
// seed_columns_sql reads them, empty without a seed), else the column's
// typed NULL. Fields of carried values read property keys by their ids in
// `block_ids`.
std::string pattern_column_value_sql(const BindsColumn& column, const BindsSchema& schema,
                                     const std::map<std::string, std::string>& bound,
                                     const std::map<std::string, std::string>& carried, const BlockIds* block_ids);

// "WHERE\n  {c1}\n  AND {c2}\n", or empty.
std::string where_clause_sql(const std::vector<std::string>& conditions);

}  // namespace zarn::staged
