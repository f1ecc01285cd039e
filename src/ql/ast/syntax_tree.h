#pragma once
// The analysed syntax tree: expressions, patterns and clauses, as analysis
// builds them and the engine's lowering reads them.
//
// The tree is plain owned data: no source positions, no parent links, no
// shared nodes. Copying copies the whole subtree and destroying destroys it.
// Expressions, patterns and clauses are mutually recursive (an EXISTS holds a
// clause list), so they live in one header. Variant orders are numberings
// that other stages rely on; do not reorder alternatives.
//
// Depth: an Expression's copy, comparison and destruction never recurse on
// the machine stack, so a left-deep chain such as 1+1+...+1 with 100,000
// terms is as safe as a short one (see tree_lifecycle.h). The debug and
// column-name renderers are iterative too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "types/box.h"

namespace zarn::ql {

using types::Box;

struct Expression;

// ---- literals ---------------------------------------------------------------

struct NullV {
  friend bool operator==(NullV, NullV) noexcept { return true; }
};

// The literal of a ValueE. Alternatives: NullV, BoolV, IntV, FloatV, StringV,
// BoolListV, IntListV, FloatListV, StringListV. Floats compare by IEEE
// equality, so a NaN never equals anything.
using PrimV = std::variant<NullV, bool, std::int64_t, double, std::string, std::vector<bool>,
                           std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>>;
enum class PrimKind : std::uint8_t {
  NullV, BoolV, IntV, FloatV, StringV, BoolListV, IntListV, FloatListV, StringListV,
};
inline PrimKind prim_kind(const PrimV& v) noexcept { return static_cast<PrimKind>(v.index()); }

// ---- operators ----------------------------------------------------------------

enum class StringOp : std::uint8_t { ConcatString };
enum class ListOp : std::uint8_t { ConcatList };
enum class BooleanOp : std::uint8_t { And, Or, Xor, Not, In, StartsWith, EndsWith, Contains };
enum class ArithmeticOp : std::uint8_t { Neg, Plus, Minus, Mul, Div, Mod, Pow };
enum class ComparisonOp : std::uint8_t {
  Equals, NotEquals, LessThan, LessThanOrEqual, GreaterThan, GreaterThanOrEqual, IsNull, IsNotNull,
};

// The operators that take one operand: NOT, unary minus, IS NULL, IS NOT NULL.
constexpr bool is_unary(StringOp) noexcept { return false; }
constexpr bool is_unary(ListOp) noexcept { return false; }
constexpr bool is_unary(BooleanOp op) noexcept { return op == BooleanOp::Not; }
constexpr bool is_unary(ArithmeticOp op) noexcept { return op == ArithmeticOp::Neg; }
constexpr bool is_unary(ComparisonOp op) noexcept {
  return op == ComparisonOp::IsNull || op == ComparisonOp::IsNotNull;
}

// An operator applied to its operands. Invariant: `right` is absent exactly
// when is_unary(op); a one-operand operator keeps its operand in `left`.
template <class Op>
struct OperatorExpr {
  Op op;
  Box<Expression> left;
  std::optional<Box<Expression>> right;

  friend bool operator==(const OperatorExpr&, const OperatorExpr&) = default;
};
using StringOpExpr = OperatorExpr<StringOp>;          // built only by later stages
using ListOpExpr = OperatorExpr<ListOp>;              // built only by later stages
using BooleanExpr = OperatorExpr<BooleanOp>;          // connectives, IN, string predicates
using ArithmeticExpr = OperatorExpr<ArithmeticOp>;
using ComparisonExpr = OperatorExpr<ComparisonOp>;    // comparisons and null tests

// Bounds of a slice or of a variable-length relationship; an absent bound is
// unbound (written without a value).
struct Range {
  std::optional<Box<Expression>> start;
  std::optional<Box<Expression>> end;
  friend bool operator==(const Range&, const Range&) = default;
};

// GeneralExpr alternatives, in order.
struct PlusPrime {  // untyped addition; the front end never builds it
  Box<Expression> left, right;
  friend bool operator==(const PlusPrime&, const PlusPrime&) = default;
};
// The key names the property: a VarE holding the key inside an expression, a
// StringV literal for the targets of SET and REMOVE items.
struct PropertyAccess {
  Box<Expression> base, key;
  friend bool operator==(const PropertyAccess&, const PropertyAccess&) = default;
};
struct ListAccess {
  Box<Expression> list, index;
  friend bool operator==(const ListAccess&, const ListAccess&) = default;
};
struct ListSlice {
  Box<Expression> list;
  Range range;
  friend bool operator==(const ListSlice&, const ListSlice&) = default;
};
struct Assign {  // SET target = value
  Box<Expression> target, value;
  friend bool operator==(const Assign&, const Assign&) = default;
};
struct PlusAssign {  // SET target += value
  Box<Expression> target, value;
  friend bool operator==(const PlusAssign&, const PlusAssign&) = default;
};
// SET n:A:B; also a label predicate inside an expression (n:A).
struct AddLabels {
  Box<Expression> target;
  std::vector<std::string> labels;
  friend bool operator==(const AddLabels&, const AddLabels&) = default;
};
struct RemoveLabels {  // REMOVE n:A
  Box<Expression> target;
  std::vector<std::string> labels;
  friend bool operator==(const RemoveLabels&, const RemoveLabels&) = default;
};
using GeneralExpr = std::variant<PlusPrime, PropertyAccess, ListAccess, ListSlice, Assign, PlusAssign,
                                 AddLabels, RemoveLabels>;

// ---- CASE ---------------------------------------------------------------------

// One WHEN: the compared value (simple CASE) or the condition (generic CASE).
struct When {
  Box<Expression> predicate_or_value;
  Box<Expression> result;
  friend bool operator==(const When&, const When&) = default;
};
// `else_` is never absent: a CASE written without ELSE holds the null literal.
struct SCase {
  Box<Expression> test;
  std::vector<When> when;
  Box<Expression> else_;
  friend bool operator==(const SCase&, const SCase&) = default;
};
struct GCase {
  std::vector<When> when;
  Box<Expression> else_;
  friend bool operator==(const GCase&, const GCase&) = default;
};
using CaseExpr = std::variant<SCase, GCase>;

// ---- the other payloads ---------------------------------------------------------

struct ListV {
  std::vector<Expression> elements;
  friend bool operator==(const ListV&, const ListV&) = default;
};

// The `x IN list` of a list comprehension.
struct ComprehensionIterator {
  std::string var;
  Box<Expression> expression;
  friend bool operator==(const ComprehensionIterator&, const ComprehensionIterator&) = default;
};
struct ListComprehension {
  ComprehensionIterator iterator;
  std::optional<Box<Expression>> condition;  // WHERE
  std::optional<Box<Expression>> transform;  // after the bar
  friend bool operator==(const ListComprehension&, const ListComprehension&) = default;
};

struct Alias {  // expr AS name
  Box<Expression> expr;
  std::string name;
  friend bool operator==(const Alias&, const Alias&) = default;
};

struct VarE {
  std::string name;
  friend bool operator==(const VarE&, const VarE&) = default;
};
struct ParameterE {
  std::string name;  // without the leading $
  friend bool operator==(const ParameterE&, const ParameterE&) = default;
};
struct FunctionE {
  std::string name;  // as written
  std::vector<Expression> args;
  bool distinct = false;
  friend bool operator==(const FunctionE&, const FunctionE&) = default;
};

// A constant evaluation that failed; kept for later stages, never built by
// the front end.
struct TypcheckError {
  std::string message;
  friend bool operator==(const TypcheckError&, const TypcheckError&) = default;
};
struct DivisionByZero {
  friend bool operator==(DivisionByZero, DivisionByZero) noexcept { return true; }
};
using ArithFoldError = std::variant<TypcheckError, DivisionByZero>;

struct MapEntry;
// A map literal, entries in written order; duplicate keys are not prevented here.
struct MapE {
  std::vector<MapEntry> entries;
  friend bool operator==(const MapE&, const MapE&) = default;
};

// ---- patterns --------------------------------------------------------------------

// Analysis stores AnyD for a relationship with both arrow heads, so the
// analysed tree never holds UNDEFINED.
enum class Direction : std::uint8_t { LeftD, RightD, AnyD, UNDEFINED };

struct NodePattern {
  std::optional<std::string> var;
  std::vector<std::string> labels;  // written order
  std::vector<MapEntry> properties;
  friend bool operator==(const NodePattern&, const NodePattern&) = default;
};

struct RelationPattern {
  Direction direction = Direction::AnyD;
  std::optional<std::string> var;
  std::vector<std::string> type_;  // alternative types, written order
  std::optional<Range> range;      // present for a variable-length relationship
  std::vector<MapEntry> properties;
  friend bool operator==(const RelationPattern&, const RelationPattern&) = default;
};

// One element of a path.
using PatternAtom = std::variant<NodePattern, RelationPattern>;

// A path used as a predicate: node, relationship, node, ...
struct PatternPredicate {
  std::vector<PatternAtom> pattern;
  friend bool operator==(const PatternPredicate&, const PatternPredicate&) = default;
};

struct PatternComprehension;
struct ExistentialBody;

// Whether T is exactly one of a variant's alternatives. Node constructors take
// those and nothing that merely converts to one.
template <class T, class Variant>
struct IsAlternativeOf;
template <class T, class... Alternatives>
struct IsAlternativeOf<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};

// ---- Expression ---------------------------------------------------------------------

// Alternative indexes of Expression::node.
enum class ExpressionKind : std::uint8_t {
  StringOpE, ListOpE, ValueE, ListE, ListComprehensionE, PatternComprehensionE, CaseE, AliasE,
  ComparisonOpE, BooleanOpE, ArithmeticE, VarE, FunctionE, GeneralOpE, ParameterE, ErrorE, MapE,
  PatternPredicateE, ExistentialSubqueryE,
};

// Built from any alternative: Expression(VarE{"n"}), Expression(PrimV(1.5)).
struct Expression {
  using Variant = std::variant<StringOpExpr, ListOpExpr, PrimV, ListV, ListComprehension,
                               Box<PatternComprehension>, CaseExpr, Alias, ComparisonExpr,
                               BooleanExpr, ArithmeticExpr, VarE, FunctionE, GeneralExpr,
                               ParameterE, ArithFoldError, MapE, PatternPredicate,
                               Box<ExistentialBody>>;
  Variant node;

  Expression() noexcept;  // the null literal, ValueE(NullV)
  template <class T>
    requires IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  Expression(T&& alternative) : node(std::forward<T>(alternative)) {}

  Expression(const Expression& other);
  Expression(Expression&& other) noexcept = default;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();

  ExpressionKind kind() const noexcept { return static_cast<ExpressionKind>(node.index()); }

  // Same variant with equal fields, recursively (see PrimV for floats).
  friend bool operator==(const Expression& a, const Expression& b);
};

// ---- records that hold expressions inline ----------------------------------------

struct MapEntry {
  std::string key;
  Expression value;
  friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

struct Where {
  Expression predicate;
  friend bool operator==(const Where&, const Where&) = default;
};

// ---- paths -----------------------------------------------------------------------

// A property map given as a parameter, (n $props), is a one-entry properties
// list under this key (a NUL, then zarn_parameter_properties: no user can
// write it) whose value is the ParameterE.
inline constexpr std::string_view kParameterPropertiesKey{"\0zarn_parameter_properties", 26};

// One comma-separated path: node, relationship, node, ..., starting and
// ending with a node.
struct PathPattern {
  std::optional<std::string> var;  // p = ...
  std::vector<PatternAtom> pattern;
  friend bool operator==(const PathPattern&, const PathPattern&) = default;
};

struct PatternComprehension {
  std::optional<std::string> var_assign;
  std::vector<PatternAtom> pattern;  // one path
  std::optional<Where> where_;
  Box<Expression> expr;  // the projection
  friend bool operator==(const PatternComprehension&, const PatternComprehension&) = default;
};

// ---- clauses -----------------------------------------------------------------------

enum class SortOrder : std::uint8_t { Asc, Desc };

// One ORDER BY item.
struct SortItem {
  Expression expr;
  SortOrder order = SortOrder::Asc;
  friend bool operator==(const SortItem&, const SortItem&) = default;
};
struct Skip {
  Expression count;
  friend bool operator==(const Skip&, const Skip&) = default;
};
struct Limit {
  Expression count;
  friend bool operator==(const Limit&, const Limit&) = default;
};

// Whether an index procedure searches nodes or relationships.
enum class EntityKind : std::uint8_t { Node, Relationship };

struct MatchClause {
  std::vector<PathPattern> pattern;
  std::optional<Where> where_;
  friend bool operator==(const MatchClause&, const MatchClause&) = default;
};
struct OptionalMatchClause {
  MatchClause match_;
  friend bool operator==(const OptionalMatchClause&, const OptionalMatchClause&) = default;
};
struct MandatoryMatchClause {  // never built by the front end
  MatchClause match_;
  friend bool operator==(const MandatoryMatchClause&, const MandatoryMatchClause&) = default;
};
struct CreateClause {
  std::vector<PathPattern> patterns;
  friend bool operator==(const CreateClause&, const CreateClause&) = default;
};
struct MergeClause {
  PathPattern pattern;
  std::vector<Expression> on_create_set;  // SET items, as in SetClause
  std::vector<Expression> on_match_set;
  friend bool operator==(const MergeClause&, const MergeClause&) = default;
};
// SET and REMOVE: Assign, PlusAssign, AddLabels and RemoveLabels items.
struct SetClause {
  std::vector<Expression> items;
  friend bool operator==(const SetClause&, const SetClause&) = default;
};
// Projection items are expressions; an item written with AS is an AliasE.
struct WithClause {
  std::vector<Expression> exprs;
  bool distinct = false;
  std::optional<Where> where_;
  std::vector<SortItem> order_by;
  std::optional<Skip> skip;
  std::optional<Limit> limit;
  friend bool operator==(const WithClause&, const WithClause&) = default;
};
struct ReturnClause {
  std::vector<Expression> exprs;
  bool distinct = false;
  std::vector<SortItem> order_by;
  std::optional<Skip> skip;
  std::optional<Limit> limit;
  friend bool operator==(const ReturnClause&, const ReturnClause&) = default;
};
struct UnwindClause {
  Expression expr;
  std::string as_var;
  friend bool operator==(const UnwindClause&, const UnwindClause&) = default;
};
// CALL db.index.fulltext.queryNodes / queryRelationships ... YIELD.
struct FulltextQueryNodesClause {
  EntityKind target = EntityKind::Node;
  Expression index_name;
  Expression query;
  std::optional<Expression> limit;
  std::string node_var;  // bound to the found node or relationship
  std::string score_var;
  std::optional<Where> where_;
  friend bool operator==(const FulltextQueryNodesClause&, const FulltextQueryNodesClause&) = default;
};
// CALL db.index.vector.queryNodes / queryRelationships ... YIELD.
struct VectorQueryNodesClause {
  EntityKind target = EntityKind::Node;
  Expression index_name;
  Expression k;
  Expression query;
  std::string node_var;
  std::string score_var;
  std::optional<Where> where_;
  friend bool operator==(const VectorQueryNodesClause&, const VectorQueryNodesClause&) = default;
};
struct DeleteClause {
  std::vector<Expression> exprs;
  friend bool operator==(const DeleteClause&, const DeleteClause&) = default;
};
struct DetachDeleteClause {
  std::vector<Expression> exprs;
  friend bool operator==(const DetachDeleteClause&, const DetachDeleteClause&) = default;
};

// One clause; the alternative index is the clause tag (0 MATCH ... 12 DETACH DELETE).
using Clause = std::variant<MatchClause, OptionalMatchClause, MandatoryMatchClause, CreateClause,
                            MergeClause, SetClause, WithClause, ReturnClause, UnwindClause,
                            FulltextQueryNodesClause, VectorQueryNodesClause, DeleteClause,
                            DetachDeleteClause>;
enum class ClauseKind : std::uint8_t {
  Match, OptionalMatch, MandatoryMatch, Create, Merge, Set, With, Return, Unwind,
  FulltextQueryNodes, VectorQueryNodes, Delete, DetachDelete,
};
inline ClauseKind clause_kind(const Clause& c) noexcept { return static_cast<ClauseKind>(c.index()); }

// ---- EXISTS bodies ------------------------------------------------------------------

struct ExistentialPatternWhere {
  std::vector<PathPattern> pattern;
  std::optional<Where> where_;
  friend bool operator==(const ExistentialPatternWhere&, const ExistentialPatternWhere&) = default;
};
struct RegularQuery {
  std::vector<Clause> clauses;
  friend bool operator==(const RegularQuery&, const RegularQuery&) = default;
};
// The body of EXISTS { ... }: a pattern with an optional WHERE, or a full query.
struct ExistentialBody {
  std::variant<ExistentialPatternWhere, RegularQuery> node;
  friend bool operator==(const ExistentialBody&, const ExistentialBody&) = default;
};

// ---- named operations ------------------------------------------------------------------

// Structural equality (the same as ==).
inline bool expression_eq(const Expression& a, const Expression& b) { return a == b; }

// Deep copies. Copy construction already copies deeply (every type here);
// these names serve the call sites that read better with them.
inline Expression clone_expression(const Expression& e) { return e; }
inline PrimV clone_prim_v(const PrimV& v) { return v; }

}  // namespace zarn::ql
