#pragma once
// The analysed statements the parse entry hands to the database handle layer,
// one per ";"-separated statement: queries, UNION, EXPLAIN, ANALYZE, PRAGMA
// and the index, constraint and maintenance commands. Plain owned values;
// copies are deep.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/ast/syntax_tree.h"

namespace zarn::ql {

// ---- commands -----------------------------------------------------------------

struct CreateIndex {
  std::string label;     // node label, or relationship type when `relationship`
  std::string property;  // the indexed property key
  std::optional<std::string> name;
  bool if_not_exists = false;
  bool relationship = false;
  friend bool operator==(const CreateIndex&, const CreateIndex&) = default;
};

struct CreateFulltextIndex {
  std::string name;
  std::vector<std::string> labels;
  std::vector<std::string> properties;
  std::string analyzer;  // analysis always stores "standard"
  bool if_not_exists = false;
  bool relationship = false;
  friend bool operator==(const CreateFulltextIndex&, const CreateFulltextIndex&) = default;
};

// Options are already resolved to their defaults by analysis.
struct CreateVectorIndex {
  std::string name;
  std::vector<std::string> labels;
  std::vector<std::string> properties;
  std::string metric;
  std::string scalar_kind;
  std::string sidecar_engine;
  std::string sidecar_options_json;
  std::string cache_policy;
  std::string cache_engine;
  std::string cache_options_json;
  std::optional<std::string> embedder;
  std::optional<std::string> embedder_fingerprint;
  std::int64_t dimensions = 0;
  std::int64_t cache_schema_version = 1;
  bool if_not_exists = false;
  bool relationship = false;
  friend bool operator==(const CreateVectorIndex&, const CreateVectorIndex&) = default;
};

// Type codes of a typed constraint property. Other stands for every type
// written beyond the four (a union, a list, a temporal type, ...).
enum class PropertyTypeCode : std::uint8_t { String = 0, Integer = 1, Float = 2, Boolean = 3, Other = 4 };

// n.key :: TYPE, n.key IS NOT NULL and the like: one property.
struct PropertyConstraintItem {
  std::string key;
  std::optional<PropertyTypeCode> type;
  bool required = false;
  friend bool operator==(const PropertyConstraintItem&, const PropertyConstraintItem&) = default;
};
enum class CompositeConstraintKind : std::uint8_t { Unique, Key };
// (n.a, n.b) IS UNIQUE / IS KEY (IS NODE KEY and the like alike).
struct CompositeConstraintItem {
  CompositeConstraintKind kind = CompositeConstraintKind::Unique;
  std::vector<std::string> keys;
  friend bool operator==(const CompositeConstraintItem&, const CompositeConstraintItem&) = default;
};
using ConstraintItem = std::variant<PropertyConstraintItem, CompositeConstraintItem>;

struct ConstraintNodeTarget {
  std::string variable;
  std::string label;
  friend bool operator==(const ConstraintNodeTarget&, const ConstraintNodeTarget&) = default;
};
struct ConstraintRelationshipTarget {
  std::string variable;
  std::string rel_type;
  std::uint8_t flag = 0;
  friend bool operator==(const ConstraintRelationshipTarget&, const ConstraintRelationshipTarget&) = default;
};
using ConstraintTarget = std::variant<ConstraintNodeTarget, ConstraintRelationshipTarget>;

struct CreateConstraint {
  std::vector<ConstraintItem> items;
  std::optional<std::string> name;
  ConstraintTarget target;
  friend bool operator==(const CreateConstraint&, const CreateConstraint&) = default;
};

using CreateBody = std::variant<CreateIndex, CreateFulltextIndex, CreateVectorIndex, CreateConstraint>;

struct CreateCommand {
  CreateBody body;
  bool or_replace = false;
  friend bool operator==(const CreateCommand&, const CreateCommand&) = default;
};

enum class DropKind : std::uint8_t { Index = 0, Constraint = 1 };
struct DropCommand {
  DropKind kind = DropKind::Index;
  std::string name;
  bool if_exists = false;
  friend bool operator==(const DropCommand&, const DropCommand&) = default;
};

struct YieldItem {
  std::string name;
  std::optional<std::string> alias;
  friend bool operator==(const YieldItem&, const YieldItem&) = default;
};
struct NoYield {
  friend bool operator==(NoYield, NoYield) noexcept { return true; }
};
struct YieldAll {  // YIELD *
  friend bool operator==(YieldAll, YieldAll) noexcept { return true; }
};
using ShowYield = std::variant<NoYield, YieldAll, std::vector<YieldItem>>;

// The RETURN part of SHOW CURRENT GRAPH SHAPE.
struct ShowProjection {
  std::vector<Expression> exprs;
  bool distinct = false;
  std::vector<SortItem> order_by;
  std::optional<Expression> skip;
  std::optional<Expression> limit;
  friend bool operator==(const ShowProjection&, const ShowProjection&) = default;
};
struct ShowCommand {
  std::optional<ShowProjection> projection;
  ShowYield yield_;
  std::optional<Expression> where_;
  friend bool operator==(const ShowCommand&, const ShowCommand&) = default;
};

struct MigrateCommand {
  friend bool operator==(MigrateCommand, MigrateCommand) noexcept { return true; }
};
struct VacuumCommand {
  friend bool operator==(VacuumCommand, VacuumCommand) noexcept { return true; }
};

using Command = std::variant<CreateCommand, DropCommand, ShowCommand, MigrateCommand, VacuumCommand>;

// ---- statements ------------------------------------------------------------------

// A single query, including a standalone CALL of an index procedure (its
// procedure clause followed by a RETURN of the two yielded variables).
struct QueryStatement {
  std::vector<Clause> clauses;
  friend bool operator==(const QueryStatement&, const QueryStatement&) = default;
};

struct UnionPart {
  std::vector<Clause> clauses;  // the query after UNION
  bool all = false;             // UNION ALL
  friend bool operator==(const UnionPart&, const UnionPart&) = default;
};
// The tree allows UNION and UNION ALL mixed; the engine rejects the mix.
struct UnionStatement {
  std::vector<Clause> first;
  std::vector<UnionPart> parts;
  friend bool operator==(const UnionStatement&, const UnionStatement&) = default;
};

struct ExplainStatement {
  std::vector<Clause> query;
  bool analyze = false;
  friend bool operator==(const ExplainStatement&, const ExplainStatement&) = default;
};

struct AnalyzeStatement {
  friend bool operator==(AnalyzeStatement, AnalyzeStatement) noexcept { return true; }
};

struct PragmaWord {  // a bare word, used verbatim
  std::string word;
  friend bool operator==(const PragmaWord&, const PragmaWord&) = default;
};
struct PragmaText {  // a string literal; emitted quoted, inner quotes doubled
  std::string text;
  friend bool operator==(const PragmaText&, const PragmaText&) = default;
};
// Word, Integer (never negative) or Text.
using PragmaArg = std::variant<PragmaWord, std::int64_t, PragmaText>;

struct PragmaStatement {
  std::string name;
  std::optional<PragmaArg> arg;
  friend bool operator==(const PragmaStatement&, const PragmaStatement&) = default;
};

using Statement = std::variant<QueryStatement, UnionStatement, ExplainStatement, AnalyzeStatement,
                               PragmaStatement, Command>;
enum class StatementKind : std::uint8_t { Query, Union, Explain, Analyze, Pragma, Command };
inline StatementKind statement_kind(const Statement& s) noexcept {
  return static_cast<StatementKind>(s.index());
}

}  // namespace zarn::ql
