/*
 * Gives the expression IR its small value types: enumerations with printable names, and two tagged
 * unions, one for reads of the stored graph and one for the arguments of temporal constructors.
 * Each union keeps its alternatives in a std::variant, and kind() casts the active index to an
 * enumerator, so the enumerators, the name table and the variant list have to share one order. The
 * alternatives expose kName, kFields and members(), which lets generic code walk a record without
 * knowing its type. Child expressions are held through Box, because an expression can itself
 * contain these payloads.
 */
#pragma once
// The payloads of IR expressions that are not expressions themselves: the
// one-byte enumerations, the graph selectors (values read from the stored
// graph for a variable) and the arguments of temporal constructors left to
// run time. Generic over the variable reference like ir_expr.h, which is
// the header to include.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/ir_record.h"
#include "ql/ast/syntax_tree.h"
#include "types/box.h"

namespace zarn::engine::ir {

using types::Box;

// ---- one-byte enumerations ---------------------------------------------------

enum class VarKind : std::uint8_t { Node, Edge };

// The two-operand operators. There is no unary one: NOT x is x Xor true and
// -x is 0 Sub x.
enum class IRBinOp : std::uint8_t {
  // The position of an enumerator is its index into the table in ir_name: Eq is the eighth, so its
  // value 7 picks the eighth string, "Eq". Insert or move an operator in both places at once.
  Add, Sub, Mul, Div, Mod, Pow, Concat, Eq, Ne, Lt, Lte, Gt, Gte, In, StartsWith, EndsWith,
  Contains, And, Or, Xor,
};

enum class TemporalKind : std::uint8_t {
  // Two tables follow this order, ir_name and temporal_kind_name, so a new kind needs an entry at
  // the same position in each.
  Date, LocalTime, Time, LocalDateTime, DateTime, DateTimeFromEpoch, DateTimeFromEpochMillis,
  Duration,
};
enum class TemporalClock : std::uint8_t { Transaction, Statement, Realtime };
// duration.between and its inMonths, inDays and inSeconds forms.
enum class DurationUnit : std::uint8_t { Between, Months, Days, Seconds };

// The array takes its size from its initializers, so the compiler does not compare its length with
// the enumeration. The argument must be a declared enumerator, since the index is not range
// checked. The overloads below work the same way.
inline constexpr std::string_view ir_name(VarKind v) noexcept {
  constexpr std::string_view kNames[] = {
      "Node", "Edge"
  };
  return kNames[static_cast<std::size_t>(v)];
}
inline constexpr std::string_view ir_name(IRBinOp v) noexcept {
  constexpr std::string_view kNames[] = {
      "Add", "Sub", "Mul", "Div", "Mod", "Pow", "Concat", "Eq", "Ne", "Lt", "Lte", "Gt", "Gte",
      "In", "StartsWith", "EndsWith", "Contains", "And", "Or", "Xor"
  };
  return kNames[static_cast<std::size_t>(v)];
}
inline constexpr std::string_view ir_name(TemporalKind v) noexcept {
  constexpr std::string_view kNames[] = {
      "Date", "LocalTime", "Time", "LocalDateTime", "DateTime", "DateTimeFromEpoch",
      "DateTimeFromEpochMillis", "Duration"
  };
  return kNames[static_cast<std::size_t>(v)];
}
inline constexpr std::string_view ir_name(TemporalClock v) noexcept {
  constexpr std::string_view kNames[] = {
      "Transaction", "Statement", "Realtime"
  };
  return kNames[static_cast<std::size_t>(v)];
}
inline constexpr std::string_view ir_name(DurationUnit v) noexcept {
  constexpr std::string_view kNames[] = {
      "Between", "Months", "Days", "Seconds"
  };
  return kNames[static_cast<std::size_t>(v)];
}

// The Cypher name of a temporal kind: "date" ... "datetime.fromepochmillis",
// "duration".
inline constexpr std::string_view temporal_kind_name(TemporalKind kind) noexcept {
  // Kept apart from the ir_name table because the spelling differs: DateTimeFromEpoch, value 5,
  // gives "datetime.fromepoch" here and "DateTimeFromEpoch" there.
  constexpr std::string_view kNames[] = {
      "date", "localtime", "time", "localdatetime", "datetime", "datetime.fromepoch",
      "datetime.fromepochmillis", "duration",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

// Declaring the template is enough here, since the payloads refer to expressions only through Box.
// This breaks the cycle between an expression and the payloads it holds.
template <class V>
struct IRExprT;
template <class V>
struct IRExistsPatternT;

template <class V>
using ExprBox = Box<IRExprT<V>>;
template <class V>
using OptExpr = std::optional<Box<IRExprT<V>>>;
// A vector of pairs rather than a map: entries keep their order, repeated keys stay separate, and
// equality depends on the order.
template <class V>
using ExprPairs = std::vector<std::pair<std::string, Box<IRExprT<V>>>>;

// ---- GraphSelectorT ------------------------------------------------------------

enum class GraphSelectorKind : std::uint8_t {
  // Must list the same order as GraphSelectorT::Variant, because kind() is a plain cast of the
  // variant index. HasLabel, for instance, is at index 9 in both.
  NodeId, EdgeId, StartNodeId, EndNodeId, StartNodeProp, EndNodeProp, EdgeType, Prop, Labels,
  HasLabel, Keys, Properties, KeyValueStrings, PathNodes, PathRels, PathLength,
};
inline constexpr std::string_view ir_name(GraphSelectorKind v) noexcept {
  constexpr std::string_view kNames[] = {
      "NodeId", "EdgeId", "StartNodeId", "EndNodeId", "StartNodeProp", "EndNodeProp", "EdgeType",
      "Prop", "Labels", "HasLabel", "Keys", "Properties", "KeyValueStrings", "PathNodes",
      "PathRels", "PathLength"
  };
  return kNames[static_cast<std::size_t>(v)];
}

// A value read from the stored graph for a node, relationship or path variable.
template <class V>
struct GraphSelectorT {
  // K is part of the type although no field uses it. Without it NodeId and EdgeId would be one and
  // the same type, and the variant could no longer be built or queried by alternative type.
  template <GraphSelectorKind K>
  struct VarOnly {
    V var;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<1> kFields{"var"};
    // Returns a tuple of references, not copies, so the result must not outlive the object. The
    // order has to match kFields, which names the members by position.
    auto members() const { return std::tie(var); }
    friend bool operator==(const VarOnly&, const VarOnly&) = default;
  };
  template <GraphSelectorKind K>
  struct VarKey {
    V var;
    std::string key;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<2> kFields{"var", "key"};
    auto members() const { return std::tie(var, key); }
    friend bool operator==(const VarKey&, const VarKey&) = default;
  };
  // For selectors that apply to nodes and relationships alike; kind says which of the two var
  // refers to.
  template <GraphSelectorKind K>
  struct KindVar {
    VarKind kind;
    V var;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<2> kFields{"kind", "var"};
    auto members() const { return std::tie(kind, var); }
    friend bool operator==(const KindVar&, const KindVar&) = default;
  };
  // Written out because it is the one selector with three fields, which none of the templates
  // above covers.
  struct Prop {
    VarKind kind;
    V var;
    std::string key;
    static constexpr std::string_view kName = "Prop";
    static constexpr FieldNames<3> kFields{"kind", "var", "key"};
    auto members() const { return std::tie(kind, var, key); }
    friend bool operator==(const Prop&, const Prop&) = default;
  };
  // Has the shape of VarKey, but its second field is called label, and that name also appears in
  // kFields.
  struct HasLabel {
    V var;
    std::string label;
    static constexpr std::string_view kName = "HasLabel";
    static constexpr FieldNames<2> kFields{"var", "label"};
    auto members() const { return std::tie(var, label); }
    friend bool operator==(const HasLabel&, const HasLabel&) = default;
  };

  using NodeId = VarOnly<GraphSelectorKind::NodeId>;
  using EdgeId = VarOnly<GraphSelectorKind::EdgeId>;
  using StartNodeId = VarOnly<GraphSelectorKind::StartNodeId>;
  using EndNodeId = VarOnly<GraphSelectorKind::EndNodeId>;
  using StartNodeProp = VarKey<GraphSelectorKind::StartNodeProp>;
  using EndNodeProp = VarKey<GraphSelectorKind::EndNodeProp>;
  using EdgeType = VarOnly<GraphSelectorKind::EdgeType>;
  using Labels = VarOnly<GraphSelectorKind::Labels>;
  using Keys = KindVar<GraphSelectorKind::Keys>;
  using Properties = KindVar<GraphSelectorKind::Properties>;
  using KeyValueStrings = KindVar<GraphSelectorKind::KeyValueStrings>;
  using PathNodes = VarOnly<GraphSelectorKind::PathNodes>;
  using PathRels = VarOnly<GraphSelectorKind::PathRels>;
  using PathLength = VarOnly<GraphSelectorKind::PathLength>;

  using Variant = std::variant<NodeId, EdgeId, StartNodeId, EndNodeId, StartNodeProp, EndNodeProp,
                               EdgeType, Prop, Labels, HasLabel, Keys, Properties, KeyValueStrings,
                               PathNodes, PathRels, PathLength>;
  Variant node;

  // Implicit, so an alternative can be passed wherever a selector is expected; an lvalue is copied
  // in and an rvalue moved. The constraint keeps this template out of ordinary copying: for a
  // non-const GraphSelectorT lvalue, T&& would otherwise match better than the copy constructor.
  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  GraphSelectorT(T&& alternative) : node(std::forward<T>(alternative)) {}

  GraphSelectorKind kind() const noexcept { return static_cast<GraphSelectorKind>(node.index()); }
  friend bool operator==(const GraphSelectorT&, const GraphSelectorT&) = default;
};

// ---- temporal constructors -------------------------------------------------------

enum class TemporalArgsKind : std::uint8_t {
  // Follows the order of IRTemporalArgsT::Variant, not the order in which the alternatives are
  // declared: EpochMillis is declared second but stands last in the variant, at index 6.
  Single, Current, Map, Truncate, DurationBetween, Epoch, EpochMillis,
};
inline constexpr std::string_view ir_name(TemporalArgsKind v) noexcept {
  constexpr std::string_view kNames[] = {
      "Single", "Current", "Map", "Truncate", "DurationBetween", "Epoch", "EpochMillis"
  };
  return kNames[static_cast<std::size_t>(v)];
}

// The arguments of a temporal constructor that is evaluated at run time.
template <class V>
struct IRTemporalArgsT {
  // Shared by the alternatives that carry just one expression; K keeps them distinct types. The
  // single field is positional, so kFields holds no name for it.
  template <TemporalArgsKind K>
  struct OneExpr {
    ExprBox<V> arg;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(arg); }
    friend bool operator==(const OneExpr&, const OneExpr&) = default;
  };
  using Single = OneExpr<TemporalArgsKind::Single>;  // one argument that is not a map
  using EpochMillis = OneExpr<TemporalArgsKind::EpochMillis>;
  // The current instant of a clock, optionally in a time zone.
  struct Current {
    TemporalClock clock;
    // Empty when no time zone was given, which is different from an expression that evaluates to
    // null.
    OptExpr<V> timezone;
    static constexpr std::string_view kName = "Current";
    static constexpr FieldNames<2> kFields{"clock", "timezone"};
    auto members() const { return std::tie(clock, timezone); }
    friend bool operator==(const Current&, const Current&) = default;
  };
  struct Map {  // components, keys as written
    ExprPairs<V> entries;
    static constexpr std::string_view kName = "Map";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(entries); }
    friend bool operator==(const Map&, const Map&) = default;
  };
  // The unit is an expression, so it may be known only at run time, whereas DurationBetween fixes
  // its unit as an enumerator when the IR is built. An empty fields vector means no extra
  // components.
  struct Truncate {
    ExprBox<V> unit;
    ExprBox<V> input;
    ExprPairs<V> fields;
    static constexpr std::string_view kName = "Truncate";
    static constexpr FieldNames<3> kFields{"unit", "input", "fields"};
    auto members() const { return std::tie(unit, input, fields); }
    friend bool operator==(const Truncate&, const Truncate&) = default;
  };
  struct DurationBetween {
    DurationUnit unit;
    ExprBox<V> lhs;
    ExprBox<V> rhs;
    static constexpr std::string_view kName = "DurationBetween";
    static constexpr FieldNames<3> kFields{"unit", "lhs", "rhs"};
    auto members() const { return std::tie(unit, lhs, rhs); }
    friend bool operator==(const DurationBetween&, const DurationBetween&) = default;
  };
  // Both parts are plain boxes rather than OptExpr, so whoever builds this has to supply an
  // expression for nanoseconds as well.
  struct Epoch {
    ExprBox<V> seconds;
    ExprBox<V> nanoseconds;
    static constexpr std::string_view kName = "Epoch";
    static constexpr FieldNames<2> kFields{"seconds", "nanoseconds"};
    auto members() const { return std::tie(seconds, nanoseconds); }
    friend bool operator==(const Epoch&, const Epoch&) = default;
  };

  using Variant = std::variant<Single, Current, Map, Truncate, DurationBetween, Epoch, EpochMillis>;
  Variant node;

  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  IRTemporalArgsT(T&& alternative) : node(std::forward<T>(alternative)) {}

  // Valid only while the enumerators and the variant list agree: an active Truncate has index 3,
  // which casts to TemporalArgsKind::Truncate.
  TemporalArgsKind kind() const noexcept { return static_cast<TemporalArgsKind>(node.index()); }
  friend bool operator==(const IRTemporalArgsT&, const IRTemporalArgsT&) = default;
};

// Pairs the type to construct with the shape of its arguments. The type system does not tie the
// two together, so the code that builds one has to choose args that suit kind.
template <class V>
struct IRTemporalConstructorT {
  TemporalKind kind;
  IRTemporalArgsT<V> args;
  static constexpr std::string_view kName = "IRTemporalConstructorT";
  static constexpr FieldNames<2> kFields{"kind", "args"};
  auto members() const { return std::tie(kind, args); }
  friend bool operator==(const IRTemporalConstructorT&, const IRTemporalConstructorT&) = default;
};

}  // namespace zarn::engine::ir
