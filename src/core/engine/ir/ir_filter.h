/*
 * Represents a filter as a tree whose inner nodes are And, Or and Not and whose leaves are
 * predicates, pattern-existence tests or existential subqueries. A predicate compares two
 * operands, while the existence tests describe their own pattern or body and link it to outer
 * variables through correlations. As with the expression payloads, each union with a kind() casts
 * its variant index, so enumerators, names and alternatives share one order. any_where_condition
 * searches such a tree, and FilterPlacement says where a filter applies. Most templates take the
 * variable reference as a parameter, with symbolic and resolved aliases for both forms.
 */
#pragma once
// The IR's filters: the boolean trees that WHERE clauses, inline pattern
// properties and label tests become, pattern-existence tests and existential
// subqueries. Generic over the variable reference like ir_expr.h, except
// PropOp, IRDirection, RangeSpec and FilterPlacement.

#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

// The last four test the left operand alone and carry no rhs.
enum class PropOp : std::uint8_t {
  // The order matters twice: it indexes the name table, and prop_op_is_unary relies on the
  // one-operand operators forming the tail that starts at IsNull.
  Eq, Ne, Lt, Lte, Gt, Gte, In, StartsWith, EndsWith, Contains, IsNull, IsNotNull, Exists,
  NotExists,
};
inline constexpr std::string_view ir_name(PropOp v) noexcept {
  constexpr std::string_view kNames[] = {
      "Eq", "Ne", "Lt", "Lte", "Gt", "Gte", "In", "StartsWith", "EndsWith", "Contains", "IsNull",
      "IsNotNull", "Exists", "NotExists",
  };
  return kNames[static_cast<std::size_t>(v)];
}
// A single comparison is enough because of the enumerator order: Contains is 9 and gives false,
// IsNull is 10 and gives true, as do the three after it. A new two-operand operator therefore
// belongs before IsNull, and a new one-operand operator after it.
constexpr bool prop_op_is_unary(PropOp op) noexcept { return op >= PropOp::IsNull; }

// Left: from the next element to the previous one; Right: the other way.
enum class IRDirection : std::uint8_t { Left, Right, Any };
inline constexpr std::string_view ir_name(IRDirection v) noexcept {
  constexpr std::string_view kNames[] = {"Left", "Right", "Any"};
  return kNames[static_cast<std::size_t>(v)];
}

// Hop bounds of a variable-length relationship; an absent bound is open.
struct RangeSpec {
  // Absent and zero are different: min 2 with no max means two hops or more, while min 0 is an
  // explicit lower bound of zero.
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
  static constexpr std::string_view kName = "RangeSpec";
  static constexpr FieldNames<2> kFields{"min", "max"};
  auto members() const { return std::tie(min, max); }
  friend bool operator==(const RangeSpec&, const RangeSpec&) = default;
};

// ---- predicates ------------------------------------------------------------------

enum class PredAccessKind : std::uint8_t { Prop, RowField, Label, Const, BindCol, Expr };
inline constexpr std::string_view ir_name(PredAccessKind v) noexcept {
  constexpr std::string_view kNames[] = {"Prop", "RowField", "Label", "Const", "BindCol", "Expr"};
  return kNames[static_cast<std::size_t>(v)];
}

// An operand of a predicate.
template <class V>
struct PredAccessT {
  struct Prop {
    VarKind kind;
    V var;
    std::string key;
    static constexpr std::string_view kName = "Prop";
    static constexpr FieldNames<3> kFields{"kind", "var", "key"};
    auto members() const { return std::tie(kind, var, key); }
    friend bool operator==(const Prop&, const Prop&) = default;
  };
  // Identified by two strings and no V, so this operand has the same fields in the symbolic and
  // the resolved form.
  struct RowField {
    std::string alias;
    std::string field;
    static constexpr std::string_view kName = "RowField";
    static constexpr FieldNames<2> kFields{"alias", "field"};
    auto members() const { return std::tie(alias, field); }
    friend bool operator==(const RowField&, const RowField&) = default;
  };
  struct Label {  // compared by Eq or Ne with a boolean Const
    V var;
    std::string label;
    static constexpr std::string_view kName = "Label";
    static constexpr FieldNames<2> kFields{"var", "label"};
    auto members() const { return std::tie(var, label); }
    friend bool operator==(const Label&, const Label&) = default;
  };
  struct Const {
    ql::PrimV value;
    static constexpr std::string_view kName = "Const";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(value); }
    friend bool operator==(const Const&, const Const&) = default;
  };
  struct BindCol {  // a non-graph variable's column of the binds table
    std::string name;
    static constexpr std::string_view kName = "BindCol";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(name); }
    friend bool operator==(const BindCol&, const BindCol&) = default;
  };
  // Holds an arbitrary IR expression as an operand, for what the simpler alternatives do not
  // describe. The box is needed because the expression type refers back to filter types.
  struct Expr {
    ExprBox<V> expr;
    static constexpr std::string_view kName = "Expr";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(expr); }
    friend bool operator==(const Expr&, const Expr&) = default;
  };

  using Variant = std::variant<Prop, RowField, Label, Const, BindCol, Expr>;
  Variant node;

  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  PredAccessT(T&& alternative) : node(std::forward<T>(alternative)) {}

  PredAccessKind kind() const noexcept { return static_cast<PredAccessKind>(node.index()); }
  friend bool operator==(const PredAccessT&, const PredAccessT&) = default;
};

// One comparison or one-operand test. A condition such as n.age > 30 is expressed with a Prop on
// the left (Node, n, "age"), op Gt and a Const 30 on the right; n.age IS NULL has the same left
// side, op IsNull and no rhs.
template <class V>
struct IRPredicateT {
  PredAccessT<V> lhs;
  // Decides whether rhs may be read: when prop_op_is_unary(op) is true there is none. Changing op
  // between the two groups means setting or clearing rhs too.
  PropOp op;
  std::optional<PredAccessT<V>> rhs;  // absent exactly for the one-operand operators
  static constexpr std::string_view kName = "IRPredicateT";
  static constexpr FieldNames<3> kFields{"lhs", "op", "rhs"};
  auto members() const { return std::tie(lhs, op, rhs); }
  friend bool operator==(const IRPredicateT&, const IRPredicateT&) = default;
};

// ---- pattern tests -----------------------------------------------------------------

// An element of a pattern or subquery that stands for a variable of the
// outer query: `alias` inside, `var` outside.
template <class V>
struct IRPatternCorrelationT {
  std::string alias;
  VarKind kind;
  V var;
  static constexpr std::string_view kName = "IRPatternCorrelationT";
  static constexpr FieldNames<3> kFields{"alias", "kind", "var"};
  auto members() const { return std::tie(alias, kind, var); }
  friend bool operator==(const IRPatternCorrelationT&, const IRPatternCorrelationT&) = default;
};

using LiteralProps = std::vector<std::pair<std::string, ql::PrimV>>;

// One step of a pattern, either a node or a relationship. Property values are literals
// (ql::PrimV), not expressions, so a value that has to be computed cannot be stored in props.
template <class V>
struct IRPatternElementT {
  struct Node {
    std::optional<std::string> alias;
    // Set only when this node stands for a variable of the outer query; otherwise the node is
    // local to the pattern. The alias can be present without a correlation, so its presence alone
    // does not make the node an outer one.
    std::optional<IRPatternCorrelationT<V>> correlation;
    std::vector<std::string> labels;
    LiteralProps props;
    static constexpr std::string_view kName = "Node";
    static constexpr FieldNames<4> kFields{"alias", "correlation", "labels", "props"};
    auto members() const { return std::tie(alias, correlation, labels, props); }
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Edge {
    std::optional<std::string> alias;
    std::optional<IRPatternCorrelationT<V>> correlation;
    IRDirection direction;
    std::vector<std::string> types;
    // An engaged RangeSpec with both bounds empty is not the same as no range: it is a
    // variable-length relationship open at both ends.
    std::optional<RangeSpec> range;  // absent: exactly one hop
    LiteralProps props;
    static constexpr std::string_view kName = "Edge";
    static constexpr FieldNames<6> kFields{"alias", "correlation", "direction", "types", "range",
                                           "props"};
    auto members() const { return std::tie(alias, correlation, direction, types, range, props); }
    friend bool operator==(const Edge&, const Edge&) = default;
  };

  using Variant = std::variant<Node, Edge>;
  Variant node;

  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  IRPatternElementT(T&& alternative) : node(std::forward<T>(alternative)) {}
  friend bool operator==(const IRPatternElementT&, const IRPatternElementT&) = default;
};

// Declared ahead of its definition to break a cycle: a filter holds a pattern test by value, and
// the pattern test holds a filter through Box.
template <class V>
struct WhereIRT;

// Elements alternate node, relationship, node, ... `where_` is symbolic in
// both forms: it keeps the pattern's variable names.
template <class V>
struct IRExistsPatternT {
  std::vector<IRPatternElementT<V>> elements;
  // Uses SymbolicVar whatever V is, so even a resolved pattern depends on WhereIRT<SymbolicVar>,
  // and code that resolves a filter leaves this part under its original names. Empty when the
  // pattern has no condition of its own.
  std::optional<Box<WhereIRT<SymbolicVar>>> where_;
  static constexpr std::string_view kName = "IRExistsPatternT";
  static constexpr FieldNames<2> kFields{"elements", "where_"};
  auto members() const { return std::tie(elements, where_); }
  friend bool operator==(const IRExistsPatternT&, const IRExistsPatternT&) = default;
};

// The body stays syntax tree; the runtime plans and runs it.
template <class V>
struct IRExistsSubqueryT {
  std::vector<ql::Clause> body;
  std::vector<IRPatternCorrelationT<V>> correlations;
  static constexpr std::string_view kName = "IRExistsSubqueryT";
  static constexpr FieldNames<2> kFields{"body", "correlations"};
  auto members() const { return std::tie(body, correlations); }
  friend bool operator==(const IRExistsSubqueryT&, const IRExistsSubqueryT&) = default;
};

// ---- WhereIRT ------------------------------------------------------------------------

enum class WhereKind : std::uint8_t { Pred, ExistsPattern, ExistsSubquery, And, Or, Not };
inline constexpr std::string_view ir_name(WhereKind v) noexcept {
  constexpr std::string_view kNames[] = {"Pred", "ExistsPattern", "ExistsSubquery", "And", "Or",
                                         "Not"};
  return kNames[static_cast<std::size_t>(v)];
}

// A filter tree. And and Or are n-ary; children keep the order lowering gave.
template <class V>
struct WhereIRT {
  // K separates alternatives with the same payload type. And and Or both hold a vector of boxed
  // filters; without K they would be one type, and std::get_if by type would not compile because
  // the type would occur twice in the variant.
  template <WhereKind K, class T>
  struct Wrap {
    T value;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(value); }
    friend bool operator==(const Wrap&, const Wrap&) = default;
  };
  using Pred = Wrap<WhereKind::Pred, IRPredicateT<V>>;
  using ExistsPattern = Wrap<WhereKind::ExistsPattern, IRExistsPatternT<V>>;
  using ExistsSubquery = Wrap<WhereKind::ExistsSubquery, IRExistsSubqueryT<V>>;
  using And = Wrap<WhereKind::And, std::vector<Box<WhereIRT>>>;
  using Or = Wrap<WhereKind::Or, std::vector<Box<WhereIRT>>>;
  using Not = Wrap<WhereKind::Not, Box<WhereIRT>>;

  using Variant = std::variant<Pred, ExistsPattern, ExistsSubquery, And, Or, Not>;
  Variant node;

  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  WhereIRT(T&& alternative) : node(std::forward<T>(alternative)) {}

  WhereKind kind() const noexcept { return static_cast<WhereKind>(node.index()); }
  // Returns null when another alternative is active. The pointer leads into this object, so it is
  // lost once node is assigned a different alternative or the filter is destroyed.
  template <class Alt>
  const Alt* get_if() const noexcept { return std::get_if<Alt>(&node); }
  template <class Alt>
  Alt* get_if() noexcept { return std::get_if<Alt>(&node); }
  // Compares structure, not meaning: for different conditions a and b, And of a, b is not equal to
  // And of b, a.
  friend bool operator==(const WhereIRT&, const WhereIRT&) = default;
};

using WhereIR = WhereIRT<SymbolicVar>;
using ResolvedWhereIR = WhereIRT<ResolvedVar>;
using IRPredicate = IRPredicateT<SymbolicVar>;
using ResolvedIRPredicate = IRPredicateT<ResolvedVar>;
using PredAccess = PredAccessT<SymbolicVar>;
using ResolvedPredAccess = PredAccessT<ResolvedVar>;
using IRExistsPattern = IRExistsPatternT<SymbolicVar>;
using ResolvedIRExistsPattern = IRExistsPatternT<ResolvedVar>;
using IRPatternElement = IRPatternElementT<SymbolicVar>;
using ResolvedIRPatternElement = IRPatternElementT<ResolvedVar>;
using IRPatternCorrelation = IRPatternCorrelationT<SymbolicVar>;
using ResolvedIRPatternCorrelation = IRPatternCorrelationT<ResolvedVar>;
using IRExistsSubquery = IRExistsSubqueryT<SymbolicVar>;
using ResolvedIRExistsSubquery = IRExistsSubqueryT<ResolvedVar>;

// Completes the symbolic filter here, before any resolved pattern (whose
// where_ is symbolic) asks whether it can be moved.
static_assert(std::is_nothrow_move_constructible_v<WhereIR>);

// Whether `test` holds for a condition of the filter, its AND, OR and NOT
// operands searched (without recursion: filters may be deep).
template <class V, class Test>
bool any_where_condition(const WhereIRT<V>& root, Test&& test) {
  using Where = WhereIRT<V>;
  // Holds plain pointers into the tree, so test must not change or destroy the filter while the
  // search runs.
  std::vector<const Where*> pending{&root};
  while (!pending.empty()) {
    const Where* w = pending.back();
    // The most recently pushed node comes off first, so siblings are visited from last to first:
    // for Or of a, b the test sees the Or, then b, then a. The order decides which calls are made,
    // not the result, as long as test has no side effects.
    pending.pop_back();
    if (test(*w)) return true;
    // The word template is required because the type of w depends on V. An And or Or without
    // children pushes nothing, so it contributes only its own test.
    if (const auto* all = w->template get_if<typename Where::And>()) {
      for (const auto& child : all->value) pending.push_back(&*child);
    } else if (const auto* any = w->template get_if<typename Where::Or>()) {
      for (const auto& child : any->value) pending.push_back(&*child);
    } else if (const auto* negated = w->template get_if<typename Where::Not>()) {
      pending.push_back(&*negated->value);
    }
  }
  return false;
}

// ---- FilterPlacement ----------------------------------------------------------------

enum class FilterPlacementKind : std::uint8_t {
  // Same order as FilterPlacement::Variant, since kind() casts the index.
  GlobalWhere, OptionalWhere, PerNodeFilter, PerEdgeFilter, VarLenHopPredicate,
};
inline constexpr std::string_view ir_name(FilterPlacementKind v) noexcept {
  constexpr std::string_view kNames[] = {"GlobalWhere", "OptionalWhere", "PerNodeFilter",
                                         "PerEdgeFilter", "VarLenHopPredicate"};
  return kNames[static_cast<std::size_t>(v)];
}

// Where a filter is applied. Its debug text is a key: two placements render
// alike exactly when they are equal.
struct FilterPlacement {
  // The payload is a tuple so that one template serves placements with no value, such as
  // GlobalWhere, and those with one. K keeps PerNodeFilter and PerEdgeFilter apart, although both
  // carry a single string; the same text in each still gives unequal placements.
  template <FilterPlacementKind K, class... T>
  struct Alt {
    std::tuple<T...> payload;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    // Unpacks the tuple and ties its elements again, which yields a tuple of references like the
    // other records. The lambda must take its parameters by reference, or the result would refer
    // to copies that are gone on return. GlobalWhere gives an empty tuple.
    auto members() const { return std::apply([](const auto&... p) { return std::tie(p...); }, payload); }
    friend bool operator==(const Alt&, const Alt&) = default;
  };
  using GlobalWhere = Alt<FilterPlacementKind::GlobalWhere>;
  using OptionalWhere = Alt<FilterPlacementKind::OptionalWhere, std::uint64_t>;
  using PerNodeFilter = Alt<FilterPlacementKind::PerNodeFilter, std::string>;
  using PerEdgeFilter = Alt<FilterPlacementKind::PerEdgeFilter, std::string>;
  using VarLenHopPredicate = Alt<FilterPlacementKind::VarLenHopPredicate, std::int64_t>;

  using Variant =
      std::variant<GlobalWhere, OptionalWhere, PerNodeFilter, PerEdgeFilter, VarLenHopPredicate>;
  Variant node;

  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  FilterPlacement(T&& alternative) : node(std::forward<T>(alternative)) {}

  FilterPlacementKind kind() const noexcept { return static_cast<FilterPlacementKind>(node.index()); }
  // Compares the active alternative first and then its payload, so OptionalWhere 1 differs from
  // OptionalWhere 2 and also from VarLenHopPredicate 1.
  friend bool operator==(const FilterPlacement&, const FilterPlacement&) = default;
};

}  // namespace zarn::engine::ir
