#pragma once
// The type analysis infers for an expression, with its constant value when
// analysis knows it, and the locator that remembers where the expression
// came from so that findings can point at its text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/ast/parse_tree.h"

namespace zarn::ql {

// Scalars; an absent value means "of this kind, value unknown".
struct IntegerType {
  std::optional<std::int64_t> value;
  friend bool operator==(const IntegerType&, const IntegerType&) = default;
};
struct RealType {
  std::optional<double> value;
  friend bool operator==(const RealType&, const RealType&) = default;
};
struct StringType {
  std::optional<std::string> value;
  friend bool operator==(const StringType&, const StringType&) = default;
};
struct BoolType {
  std::optional<bool> value;
  friend bool operator==(const BoolType&, const BoolType&) = default;
};
struct NullType {
  friend bool operator==(NullType, NullType) noexcept { return true; }
};
// Alternatives in numbering order: Integer, Real, String, Bool, Null.
using AtomicType = std::variant<IntegerType, RealType, StringType, BoolType, NullType>;

#define ZARN_QL_UNIT_TYPE(Name) \
  struct Name {                 \
    friend bool operator==(Name, Name) noexcept { return true; } \
  }
ZARN_QL_UNIT_TYPE(NodeType);
ZARN_QL_UNIT_TYPE(EdgeType);
ZARN_QL_UNIT_TYPE(PathType);
ZARN_QL_UNIT_TYPE(DynVarType);  // unknown during analysis: parameters, properties, calls
ZARN_QL_UNIT_TYPE(ListType);
ZARN_QL_UNIT_TYPE(MapType);
ZARN_QL_UNIT_TYPE(VoidType);  // no usable value: label predicates
#undef ZARN_QL_UNIT_TYPE
struct VarType {
  std::string name;
  friend bool operator==(const VarType&, const VarType&) = default;
};

// Alternatives in numbering order: AtomicDynVar, Node, Edge, Path, DynVar,
// List, Map, Var, Void.
using AnalysisType =
    std::variant<AtomicType, NodeType, EdgeType, PathType, DynVarType, ListType, MapType, VarType, VoidType>;

// The atomic payload of `t`, if `t` is atomic and holds an alternative A.
template <class A>
const A* atomic_as(const AnalysisType& t) noexcept {
  const auto* atomic = std::get_if<AtomicType>(&t);
  return atomic == nullptr ? nullptr : std::get_if<A>(atomic);
}
inline bool is_dyn(const AnalysisType& t) noexcept { return std::holds_alternative<DynVarType>(t); }

// A number, string or boolean whose value analysis knows: a literal or a
// folded constant. Inferred kinds without a value are not trusted by the
// type errors below, since inference over unknown operands is a guess.
bool is_known_scalar(const AnalysisType& t) noexcept;
// Certainly no node or relationship: a known scalar, a list or a map.
inline bool is_certainly_value(const AnalysisType& t) noexcept {
  return is_known_scalar(t) || std::holds_alternative<ListType>(t) || std::holds_alternative<MapType>(t);
}

inline AnalysisType integer_type(std::optional<std::int64_t> v = std::nullopt) { return AtomicType(IntegerType{v}); }
inline AnalysisType real_type(std::optional<double> v = std::nullopt) { return AtomicType(RealType{v}); }
inline AnalysisType string_type(std::optional<std::string> v = std::nullopt) {
  return AtomicType(StringType{std::move(v)});
}
inline AnalysisType bool_type(std::optional<bool> v = std::nullopt) { return AtomicType(BoolType{v}); }
inline AnalysisType null_type() { return AtomicType(NullType{}); }

// Deep copy (the copy constructor does the same).
inline AnalysisType clone_analysis_type(const AnalysisType& t) { return t; }

// Text form, as type-mismatch messages write it: Atomic(Integer(Some(5))),
// Atomic(Real(Some(Real(2.5)))), Atomic(String(None)), Dyn, Var("n"), Node.
std::string debug_analysis_type(const AnalysisType& t);
// A list of types: "[Atomic(Integer(None)), Dyn]".
std::string debug_analysis_types(const std::vector<AnalysisType>& types);

// Where an analysed expression came from. Every locator analysis builds
// carries the span of its construct; a locator without span (the procedure
// call rejections) gives a finding without source location.
enum class LocatorKind : std::uint8_t { Infix, Unary, LabelPredicate, Postfix, Atom, Unlocated };
struct SourceLocator {
  LocatorKind kind = LocatorKind::Unlocated;
  TokenSpan span;  // the whole construct; unused when Unlocated
  friend bool operator==(const SourceLocator&, const SourceLocator&) = default;
};

inline std::optional<TokenSpan> locator_span(const SourceLocator& locator) noexcept {
  if (locator.kind == LocatorKind::Unlocated) return std::nullopt;
  return locator.span;
}

}  // namespace zarn::ql
