/*
 * Represents each projected column, and each aggregate's argument, as a wrapper around a
 * std::variant whose index doubles as its kind. ReturnItem is the outer layer; its Agg alternative
 * holds an AggItem, which in turn holds an AggArg. Alternatives with the same fields come from one
 * template stamped with an enumerator, so they stay distinct types. The enums, their name tables
 * and the variant lists therefore have to keep the same order.
 */
#pragma once
// The items of a RETURN or WITH projection after lowering. Not generic:
// every `var` is a slot (into the node, relationship or path list, as the
// variant says), while the expressions they carry are symbolic.

#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

// Whether a Scalar item is computed per input row or per group.
enum class AggPhase : std::uint8_t { PreAgg, PostAgg };
// The enumerator's value indexes the table, so the names must follow the declaration order of the
// enum.
inline constexpr std::string_view ir_name(AggPhase v) noexcept {
  constexpr std::string_view kNames[] = {"PreAgg", "PostAgg"};
  return kNames[static_cast<std::size_t>(v)];
}

enum class AggKind : std::uint8_t {
  Count, Sum, Avg, Min, Max, Collect, PercentileDisc, PercentileCont,
};
// No check ties this table to AggKind: a kind added there without a name here would index past the
// end.
inline constexpr std::string_view ir_name(AggKind v) noexcept {
  constexpr std::string_view kNames[] = {"Count", "Sum", "Avg", "Min", "Max", "Collect",
                                         "PercentileDisc", "PercentileCont"};
  return kNames[static_cast<std::size_t>(v)];
}

// The order is that of AggArg::Variant, because AggArg::kind() casts the variant index to this
// enum. NodeProp, for example, is enumerator 8 and the alternative at index 8. Inserting a kind in
// one list alone shifts the meaning of those after it.
enum class AggArgKind : std::uint8_t {
  Star, NodeId, EdgeId, Path, PathNodes, PathRels, PathLength, EdgeType, NodeProp, EdgeProp, Expr,
};
// Has to stay constexpr, since the alternatives below compute their kName from it at compile time.
// That also makes a missing name for a kind used there a compile error.
inline constexpr std::string_view ir_name(AggArgKind v) noexcept {
  constexpr std::string_view kNames[] = {"Star", "NodeId", "EdgeId", "Path", "PathNodes",
                                         "PathRels", "PathLength", "EdgeType", "NodeProp",
                                         "EdgeProp", "Expr"};
  return kNames[static_cast<std::size_t>(v)];
}

// What an aggregate aggregates.
struct AggArg {
  // K is not stored; it only makes the instances different types. Without it NodeId and EdgeId
  // would be one type, and the variant could not tell a node slot from a relationship slot.
  template <AggArgKind K>
  struct SlotOnly {
    Slot var;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<1> kFields{"var"};
    // The tuple holds references into this object, so it must not outlive it.
    auto members() const { return std::tie(var); }
    friend bool operator==(const SlotOnly&, const SlotOnly&) = default;
  };
  // As SlotOnly, with the name of the property read from the variable in that slot.
  template <AggArgKind K>
  struct SlotKey {
    Slot var;
    std::string key;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<2> kFields{"var", "key"};
    auto members() const { return std::tie(var, key); }
    friend bool operator==(const SlotKey&, const SlotKey&) = default;
  };
  // Has no payload: members() is an empty tuple, and two Star values compare equal.
  struct Star {  // count(*): the row itself
    static constexpr std::string_view kName = "Star";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(); }
    friend bool operator==(const Star&, const Star&) = default;
  };
  struct Expr {
    IRExpr expr;
    static constexpr std::string_view kName = "Expr";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(expr); }
    friend bool operator==(const Expr&, const Expr&) = default;
  };
  using NodeId = SlotOnly<AggArgKind::NodeId>;
  using EdgeId = SlotOnly<AggArgKind::EdgeId>;
  using Path = SlotOnly<AggArgKind::Path>;
  using PathNodes = SlotOnly<AggArgKind::PathNodes>;
  using PathRels = SlotOnly<AggArgKind::PathRels>;
  using PathLength = SlotOnly<AggArgKind::PathLength>;
  using EdgeType = SlotOnly<AggArgKind::EdgeType>;
  using NodeProp = SlotKey<AggArgKind::NodeProp>;
  using EdgeProp = SlotKey<AggArgKind::EdgeProp>;

  using Variant = std::variant<Star, NodeId, EdgeId, Path, PathNodes, PathRels, PathLength,
                               EdgeType, NodeProp, EdgeProp, Expr>;
  Variant node;

  // Implicit, so an alternative can be passed where an AggArg is expected. The constraint keeps
  // this forwarding constructor from taking over the copy of a non-const AggArg, which would
  // otherwise match it better than the copy constructor.
  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  AggArg(T&& alternative) : node(std::forward<T>(alternative)) {}

  // Correct only while AggArgKind and Variant list their entries in the same order.
  AggArgKind kind() const noexcept { return static_cast<AggArgKind>(node.index()); }
  friend bool operator==(const AggArg&, const AggArg&) = default;
};

// The function and its argument are held apart, so count(*) is kind Count with a Star argument.
struct AggItem {
  AggKind kind;
  AggArg arg;
  std::optional<IRExpr> percentile;  // present only for the percentile kinds
  bool distinct = false;
  std::string alias;
  static constexpr std::string_view kName = "AggItem";
  static constexpr FieldNames<5> kFields{"kind", "arg", "percentile", "distinct", "alias"};
  // Must list the fields in the order of kFields, since names and values are paired by position.
  auto members() const { return std::tie(kind, arg, percentile, distinct, alias); }
  friend bool operator==(const AggItem&, const AggItem&) = default;
};

// Follows the order of ReturnItem::Variant, as kind() depends on it: Scalar is 11 in both, Agg is
// 12.
enum class ReturnItemKind : std::uint8_t {
  Node, NodeProperty, NodeId, Edge, EdgeProperty, EdgeId, EdgeType, Path, PathNodes, PathRels,
  PathLength, Scalar, Agg,
};
// Feeds the kName of the slot alternatives at compile time; the order is that of the enum.
inline constexpr std::string_view ir_name(ReturnItemKind v) noexcept {
  constexpr std::string_view kNames[] = {"Node", "NodeProperty", "NodeId", "Edge",
                                         "EdgeProperty", "EdgeId", "EdgeType", "Path",
                                         "PathNodes", "PathRels", "PathLength", "Scalar", "Agg"};
  return kNames[static_cast<std::size_t>(v)];
}

// One output column of a projection; `alias` is its name.
struct ReturnItem {
  // K separates columns that carry the same two fields, such as Node, which is the element, and
  // NodeId, which is its id.
  template <ReturnItemKind K>
  struct SlotAlias {
    Slot var;
    std::string alias;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<2> kFields{"var", "alias"};
    auto members() const { return std::tie(var, alias); }
    friend bool operator==(const SlotAlias&, const SlotAlias&) = default;
  };
  // Here `key` is the property read and `alias` the column it is returned under; the two may
  // differ, as in n.age AS years.
  template <ReturnItemKind K>
  struct SlotKeyAlias {
    Slot var;
    std::string key;
    std::string alias;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr FieldNames<3> kFields{"var", "key", "alias"};
    auto members() const { return std::tie(var, key, alias); }
    friend bool operator==(const SlotKeyAlias&, const SlotKeyAlias&) = default;
  };
  // The phase takes part in members() and in equality, so the same expression under the same alias
  // is a different item before and after aggregation.
  struct Scalar {
    IRExpr expr;
    std::string alias;
    // An item counts as computed before aggregation unless whoever builds it says otherwise.
    AggPhase phase = AggPhase::PreAgg;
    static constexpr std::string_view kName = "Scalar";
    static constexpr FieldNames<3> kFields{"expr", "alias", "phase"};
    auto members() const { return std::tie(expr, alias, phase); }
    friend bool operator==(const Scalar&, const Scalar&) = default;
  };
  // Adds no alias beside the item's own, so code that needs the column name has to go through
  // projection_alias().
  struct Agg {
    AggItem item;
    static constexpr std::string_view kName = "Agg";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(item); }
    friend bool operator==(const Agg&, const Agg&) = default;
  };
  using Node = SlotAlias<ReturnItemKind::Node>;
  using NodeProperty = SlotKeyAlias<ReturnItemKind::NodeProperty>;
  using NodeId = SlotAlias<ReturnItemKind::NodeId>;
  using Edge = SlotAlias<ReturnItemKind::Edge>;
  using EdgeProperty = SlotKeyAlias<ReturnItemKind::EdgeProperty>;
  using EdgeId = SlotAlias<ReturnItemKind::EdgeId>;
  using EdgeType = SlotAlias<ReturnItemKind::EdgeType>;
  using Path = SlotAlias<ReturnItemKind::Path>;
  using PathNodes = SlotAlias<ReturnItemKind::PathNodes>;
  using PathRels = SlotAlias<ReturnItemKind::PathRels>;
  using PathLength = SlotAlias<ReturnItemKind::PathLength>;

  using Variant = std::variant<Node, NodeProperty, NodeId, Edge, EdgeProperty, EdgeId, EdgeType,
                               Path, PathNodes, PathRels, PathLength, Scalar, Agg>;
  Variant node;

  // Limited to the alternatives for the same reason as in AggArg: copying a ReturnItem must reach
  // the copy constructor.
  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  ReturnItem(T&& alternative) : node(std::forward<T>(alternative)) {}

  // A plain cast of the variant index, with no table to catch a mismatch in order.
  ReturnItemKind kind() const noexcept { return static_cast<ReturnItemKind>(node.index()); }
  friend bool operator==(const ReturnItem&, const ReturnItem&) = default;
};

// The output column name: the aggregate's alias for Agg, else the item's own.
const std::string& projection_alias(const ReturnItem& item) noexcept;

// Items whose alias begins with "__ob_" (hidden ordering keys) or "__agg_"
// (hidden aggregates) are computed but are not output columns.
bool is_visible_item(const ReturnItem& item) noexcept;

}  // namespace zarn::engine::ir
