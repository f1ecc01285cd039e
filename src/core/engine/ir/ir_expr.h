/*
 * Defines the expression tree as one class template, IRExprT, that wraps a variant of small
 * structs and reaches its child expressions through boxes. Each struct carries a name, its field
 * names and a members() tuple, so generic code such as the debug writer can walk a tree without
 * knowing the kinds. Readers take kind() or get_if() to find out which alternative a node holds.
 * The kind enum, its name table and the variant list are tied together by position alone, so a
 * change to one must be made in all three.
 */
#pragma once
// The IR's scalar expressions: what every lowered Cypher expression becomes.
//
// Every type that can mention a graph variable is a template over the
// variable reference V and exists in two forms with identical variants: the
// symbolic form (V = SymbolicVar, the variable's name; what lowering builds)
// and the resolved form (V = ResolvedVar, its slot; what the stages read).
//
// Values are plain owned trees: each child belongs to exactly one parent, a
// copy is deep, and copying never converts between the forms. Variant order,
// payloads and field names are fixed: messages embed the debug text that
// ir_debug.h derives from them. Lowering keeps trees below kMaxIrDepth.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/ir_expr_payloads.h"
#include "core/engine/ir/ir_record.h"
#include "core/engine/ir/scalar_function.h"
#include "ql/ast/syntax_tree.h"
#include "types/box.h"
#include "types/property_value.h"

namespace zarn::engine::ir {

// ---- IRExprT ----------------------------------------------------------------------

enum class IRExprKind : std::uint8_t {
  // The order here must be that of IRExprT::Variant, because kind() turns the variant's index
  // straight into this enum. A kind inserted in only one of the two lists would shift the meaning
  // of the ones after it.
  Const, PropertyConst, Var, RowField, Graph, RuntimeNodeRef, RuntimeEdgeRef, RuntimePathRef,
  RuntimeNan, Binary, List, Map, TemporalConstructor, ListComprehension, ListAccess, ListSlice,
  DynamicPropertyAccess, DynamicPropertyAccessExpr, IfNull, Case, IsNull, IsNotNull, Range, Size,
  PatternCount, Ceil, Round, ToInteger, ToFloat, ToBoolean, ToString, Lower, Trim, Labels, Keys,
  Type, PathNodes, PathRels, Rand, Abs, Sqrt, VectorSimilarityCosine, Head, Last, Reverse, All,
  Any, Single, Split, Substring, Call,
};
inline constexpr std::string_view ir_name(IRExprKind v) noexcept {
  // Indexed by the enum's value, so each name sits at its kind's position: Var is the third kind,
  // value 2, and kNames[2] is "Var". The array takes its length from the list, so a forgotten name
  // is not reported here and moves the later names up by one.
  constexpr std::string_view kNames[] = {
      "Const", "PropertyConst", "Var", "RowField", "Graph", "RuntimeNodeRef", "RuntimeEdgeRef",
      "RuntimePathRef", "RuntimeNan", "Binary", "List", "Map", "TemporalConstructor",
      "ListComprehension", "ListAccess", "ListSlice", "DynamicPropertyAccess",
      "DynamicPropertyAccessExpr", "IfNull", "Case", "IsNull", "IsNotNull", "Range", "Size",
      "PatternCount", "Ceil", "Round", "ToInteger", "ToFloat", "ToBoolean", "ToString", "Lower",
      "Trim", "Labels", "Keys", "Type", "PathNodes", "PathRels", "Rand", "Abs", "Sqrt",
      "VectorSimilarityCosine", "Head", "Last", "Reverse", "All", "Any", "Single", "Split",
      "Substring", "Call"
  };
  return kNames[static_cast<std::size_t>(v)];
}

// The payload structs are nested in the template, so the symbolic and the resolved Const are
// different types although neither mentions V. Going from one form to the other therefore means
// rebuilding every node, leaves included.
template <class V>
struct IRExprT {
  // Alternatives that differ only in their name share one template.
  template <IRExprKind K>
  struct Nullary {
    // The kind is a template argument, which gives each alias its own name and its own type even
    // where the layout is the same. That keeps the variant's alternatives distinct, as std::get_if
    // by type requires.
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    // An empty tuple makes the debug writer stop after the name, without parentheses: Rand renders
    // as "Rand".
    auto members() const { return std::tie(); }
    friend bool operator==(const Nullary&, const Nullary&) = default;
  };
  template <IRExprKind K>
  struct VarRef {
    // The variable's name in the symbolic form and its slot in the resolved one.
    V var;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(var); }
    friend bool operator==(const VarRef&, const VarRef&) = default;
  };
  template <IRExprKind K>
  struct Unary {
    // Boxed because IRExprT is still incomplete here and cannot contain itself by value. The box
    // leaves no trace in debug text, so IsNull over the variable a reads IsNull(Var("a")).
    Box<IRExprT> arg;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(arg); }
    friend bool operator==(const Unary&, const Unary&) = default;
  };
  template <IRExprKind K>
  struct Pair {
    // The meaning of the two operands depends on the kind and is noted at the aliases below;
    // swapping them changes the expression.
    Box<IRExprT> first;
    Box<IRExprT> second;
    static constexpr std::string_view kName = ir_name(K);
    static constexpr auto kFields = kPositional;
    // The tuple holds references into this node, so it must not outlive the node. Its order is the
    // order of the rendered text.
    auto members() const { return std::tie(first, second); }
    friend bool operator==(const Pair&, const Pair&) = default;
  };

  struct Const {  // a literal of the syntax tree
    // Kept apart from PropertyConst: the two are different alternatives, so they never compare
    // equal, even for what looks like the same value.
    ql::PrimV value;
    static constexpr std::string_view kName = "Const";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(value); }
    friend bool operator==(const Const&, const Const&) = default;
  };
  struct PropertyConst {  // a value of the stored model (temporal, spatial, ...)
    types::PropertyValue value;
    static constexpr std::string_view kName = "PropertyConst";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(value); }
    friend bool operator==(const PropertyConst&, const PropertyConst&) = default;
  };
  struct RowField {  // field `field` of the row variable `alias`
    std::string alias;
    std::string field;
    static constexpr std::string_view kName = "RowField";
    // Names pair with members() by position, and the debug writer asserts at compile time that the
    // counts agree. A swapped pair would still compile and mislabel the text, which here reads
    // RowField { alias: "r", field: "x" }.
    static constexpr FieldNames<2> kFields{"alias", "field"};
    auto members() const { return std::tie(alias, field); }
    friend bool operator==(const RowField&, const RowField&) = default;
  };
  struct Graph {
    // Takes V because a selector can mention a graph variable, unlike RowField, which goes by the
    // row variable's name in both forms.
    GraphSelectorT<V> selector;
    static constexpr std::string_view kName = "Graph";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(selector); }
    friend bool operator==(const Graph&, const Graph&) = default;
  };
  struct Binary {
    IRBinOp op;
    // Operand order is part of the tree: a = 1 and 1 = a are different values under ==.
    Box<IRExprT> left;
    Box<IRExprT> right;
    static constexpr std::string_view kName = "Binary";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(op, left, right); }
    friend bool operator==(const Binary&, const Binary&) = default;
  };
  struct List {
    // An empty list literal is simply an empty vector and renders as List([]).
    std::vector<Box<IRExprT>> items;
    static constexpr std::string_view kName = "List";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(items); }
    friend bool operator==(const List&, const List&) = default;
  };
  struct Map {  // entries in written order
    // A vector of pairs keeps the written order, so maps with the same entries in another order
    // compare unequal. Nothing in this type merges or rejects a repeated key.
    std::vector<std::pair<std::string, Box<IRExprT>>> entries;
    static constexpr std::string_view kName = "Map";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(entries); }
    friend bool operator==(const Map&, const Map&) = default;
  };
  struct TemporalConstructor {
    // The payload is a template over V too, since the constructor's arguments may themselves
    // contain expressions on graph variables.
    IRTemporalConstructorT<V> constructor;
    static constexpr std::string_view kName = "TemporalConstructor";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(constructor); }
    friend bool operator==(const TemporalConstructor&, const TemporalConstructor&) = default;
  };
  // Inside condition and transform the element is
  // RowField { alias: iterator_alias, field: "__value" }.
  struct ListComprehension {
    // With the alias "x", the condition of [x IN xs WHERE x = 1] is Binary(Eq, RowField { alias:
    // "x", field: "__value" }, Const(IntV(1))), and the transform is absent. Renaming the alias
    // means renaming it in those row fields as well.
    std::string iterator_alias;
    Box<IRExprT> source;
    // Absent when the comprehension has no WHERE, which differs from a condition that is present
    // and yields null.
    std::optional<Box<IRExprT>> condition;
    std::optional<Box<IRExprT>> transform;
    static constexpr std::string_view kName = "ListComprehension";
    static constexpr FieldNames<4> kFields{"iterator_alias", "source", "condition", "transform"};
    auto members() const { return std::tie(iterator_alias, source, condition, transform); }
    friend bool operator==(const ListComprehension&, const ListComprehension&) = default;
  };
  struct ListSlice {  // an absent bound is open
    Box<IRExprT> list;
    // An absent bound is None in the text, while a bound written as a null literal is a present
    // expression; code reading a slice must keep the two apart.
    std::optional<Box<IRExprT>> start;
    std::optional<Box<IRExprT>> end;
    static constexpr std::string_view kName = "ListSlice";
    static constexpr FieldNames<3> kFields{"list", "start", "end"};
    auto members() const { return std::tie(list, start, end); }
    friend bool operator==(const ListSlice&, const ListSlice&) = default;
  };
  struct DynamicPropertyAccess {
    Box<IRExprT> value;
    // The key is fixed text here; the Expr variant below holds an expression for a key that is
    // known only once it is evaluated.
    std::string key;
    static constexpr std::string_view kName = "DynamicPropertyAccess";
    static constexpr FieldNames<2> kFields{"value", "key"};
    auto members() const { return std::tie(value, key); }
    friend bool operator==(const DynamicPropertyAccess&, const DynamicPropertyAccess&) = default;
  };
  struct DynamicPropertyAccessExpr {
    Box<IRExprT> value;
    Box<IRExprT> key;
    static constexpr std::string_view kName = "DynamicPropertyAccessExpr";
    static constexpr FieldNames<2> kFields{"value", "key"};
    auto members() const { return std::tie(value, key); }
    friend bool operator==(const DynamicPropertyAccessExpr&,
                           const DynamicPropertyAccessExpr&) = default;
  };
  // With `test`, each arm's first expression is compared with it; without,
  // each arm's first expression is a condition. `else_` is always present.
  struct Case {
    // CASE x WHEN 1 THEN 2 has the test x and one arm (1, 2), while CASE WHEN x = 1 THEN 2 has no
    // test and the arm (x = 1, 2). A walk over the tree has to visit the test, both halves of
    // every arm and `else_`.
    std::optional<Box<IRExprT>> test;
    // The arms stay in a vector because their order matters: the first one that matches decides
    // the result.
    std::vector<std::pair<Box<IRExprT>, Box<IRExprT>>> arms;
    Box<IRExprT> else_;
    static constexpr std::string_view kName = "Case";
    // The trailing underscore of "else_" is part of the rendered text, so it is not free to be
    // tidied.
    static constexpr FieldNames<3> kFields{"test", "arms", "else_"};
    auto members() const { return std::tie(test, arms, else_); }
    friend bool operator==(const Case&, const Case&) = default;
  };
  struct Range {  // range(start, end, step); the step is always present
    Box<IRExprT> start;
    Box<IRExprT> end;
    // Not optional, so a reader needs no default of its own; range(0, 10, 2) renders as
    // Range(Const(IntV(0)), Const(IntV(10)), Const(IntV(2))).
    Box<IRExprT> step;
    static constexpr std::string_view kName = "Range";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(start, end, step); }
    friend bool operator==(const Range&, const Range&) = default;
  };
  struct PatternCount {  // the number of matches of a pattern
    // The box lets this struct name the pattern type before it is complete; the include at the end
    // of the header supplies the definition, so that include must stay after the template.
    Box<IRExistsPatternT<V>> pattern;
    static constexpr std::string_view kName = "PatternCount";
    static constexpr auto kFields = kPositional;
    auto members() const { return std::tie(pattern); }
    friend bool operator==(const PatternCount&, const PatternCount&) = default;
  };
  struct Round {
    Box<IRExprT> value;
    // When absent it renders as precision: None, which tells round(x) from round(x, 0).
    std::optional<Box<IRExprT>> precision;
    static constexpr std::string_view kName = "Round";
    static constexpr FieldNames<2> kFields{"value", "precision"};
    auto members() const { return std::tie(value, precision); }
    friend bool operator==(const Round&, const Round&) = default;
  };
  struct Substring {
    Box<IRExprT> value;
    Box<IRExprT> start;
    // Absent when the call gives no length; the substring then runs to the end of the text.
    std::optional<Box<IRExprT>> length;
    static constexpr std::string_view kName = "Substring";
    static constexpr FieldNames<3> kFields{"value", "start", "length"};
    auto members() const { return std::tie(value, start, length); }
    friend bool operator==(const Substring&, const Substring&) = default;
  };

  struct Call {  // a plain scalar function of its arguments' values
    // Tells apart the functions that share this one kind, so code that switches on kind() has to
    // look at this member as well.
    ScalarFunction function;
    // Arguments are in call order. The type does not tie their number to the function, so whoever
    // builds a Call must supply the count that function expects.
    std::vector<Box<IRExprT>> args;
    static constexpr std::string_view kName = "Call";
    static constexpr FieldNames<2> kFields{"function", "args"};
    auto members() const { return std::tie(function, args); }
    friend bool operator==(const Call&, const Call&) = default;
  };

  using Var = VarRef<IRExprKind::Var>;
  using RuntimeNodeRef = VarRef<IRExprKind::RuntimeNodeRef>;
  using RuntimeEdgeRef = VarRef<IRExprKind::RuntimeEdgeRef>;
  using RuntimePathRef = VarRef<IRExprKind::RuntimePathRef>;
  using RuntimeNan = Nullary<IRExprKind::RuntimeNan>;
  using ListAccess = Pair<IRExprKind::ListAccess>;  // (list, index)
  using IfNull = Pair<IRExprKind::IfNull>;
  using IsNull = Unary<IRExprKind::IsNull>;
  using IsNotNull = Unary<IRExprKind::IsNotNull>;
  using Size = Unary<IRExprKind::Size>;
  using Ceil = Unary<IRExprKind::Ceil>;
  using ToInteger = Unary<IRExprKind::ToInteger>;
  using ToFloat = Unary<IRExprKind::ToFloat>;
  using ToBoolean = Unary<IRExprKind::ToBoolean>;
  using ToString = Unary<IRExprKind::ToString>;
  using Lower = Unary<IRExprKind::Lower>;
  using Trim = Unary<IRExprKind::Trim>;
  using Labels = Unary<IRExprKind::Labels>;  // of a computed value
  using Keys = Unary<IRExprKind::Keys>;
  using Type = Unary<IRExprKind::Type>;
  using PathNodes = Unary<IRExprKind::PathNodes>;
  using PathRels = Unary<IRExprKind::PathRels>;
  using Rand = Nullary<IRExprKind::Rand>;
  using Abs = Unary<IRExprKind::Abs>;
  using Sqrt = Unary<IRExprKind::Sqrt>;
  using VectorSimilarityCosine = Pair<IRExprKind::VectorSimilarityCosine>;
  using Head = Unary<IRExprKind::Head>;
  using Last = Unary<IRExprKind::Last>;
  using Reverse = Unary<IRExprKind::Reverse>;
  using All = Unary<IRExprKind::All>;
  using Any = Unary<IRExprKind::Any>;
  using Single = Unary<IRExprKind::Single>;
  using Split = Pair<IRExprKind::Split>;  // (string, separator)

  using Variant = std::variant<
      Const, PropertyConst, Var, RowField, Graph, RuntimeNodeRef, RuntimeEdgeRef, RuntimePathRef,
      RuntimeNan, Binary, List, Map, TemporalConstructor, ListComprehension, ListAccess, ListSlice,
      DynamicPropertyAccess, DynamicPropertyAccessExpr, IfNull, Case, IsNull, IsNotNull, Range,
      Size, PatternCount, Ceil, Round, ToInteger, ToFloat, ToBoolean, ToString, Lower, Trim,
      Labels, Keys, Type, PathNodes, PathRels, Rand, Abs, Sqrt, VectorSimilarityCosine, Head, Last,
      Reverse, All, Any, Single, Split, Substring, Call>;
  // There is no default constructor, because the converting one below suppresses it: a node starts
  // out as some alternative. That constructor accepts only types listed in Variant, and it is
  // implicit, so an alternative can be passed where an expression is expected.
  Variant node;

  // Built from any alternative: IRExprT(IRExpr::Var{"n"}).
  template <class T>
    requires ql::IsAlternativeOf<std::remove_cvref_t<T>, Variant>::value
  IRExprT(T&& alternative) : node(std::forward<T>(alternative)) {}

  // A plain cast of the index: a node holding Var has index 2, which is IRExprKind::Var. It is
  // right only while the enum and Variant list the kinds in the same order.
  IRExprKind kind() const noexcept { return static_cast<IRExprKind>(node.index()); }
  // Returns null when the node holds another alternative, so callers test the pointer before using
  // it. It points into this node and stops being valid once `node` is assigned another
  // alternative.
  template <class Alt>
  const Alt* get_if() const noexcept { return std::get_if<Alt>(&node); }
  template <class Alt>
  Alt* get_if() noexcept { return std::get_if<Alt>(&node); }

  // Compares structure, not results: the alternatives must match first, then their members in
  // turn. Two Rand nodes, or two RuntimeNan nodes, are therefore equal, although evaluating them
  // need not give equal values.
  friend bool operator==(const IRExprT&, const IRExprT&) = default;
};

using IRExpr = IRExprT<SymbolicVar>;
using ResolvedIRExpr = IRExprT<ResolvedVar>;
using GraphSelector = GraphSelectorT<SymbolicVar>;
using ResolvedGraphSelector = GraphSelectorT<ResolvedVar>;
using IRTemporalArgs = IRTemporalArgsT<SymbolicVar>;
using IRTemporalConstructor = IRTemporalConstructorT<SymbolicVar>;
using ResolvedIRTemporalConstructor = IRTemporalConstructorT<ResolvedVar>;

}  // namespace zarn::engine::ir

// Filters complete the expression types (PatternCount holds a pattern test).
#include "core/engine/ir/ir_filter.h"
