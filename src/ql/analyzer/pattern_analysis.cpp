/*
 * Turns parsed graph patterns into flat atom lists and enters their variables in the context's
 * scope. A path goes through pattern_chain to analyze_chain_atoms, which takes nodes and
 * relationships from left to right, so a later element sees the names declared by earlier ones.
 * The NodeMode passed down decides whether a node name already in scope is looked up or declared
 * again. Kind conflicts, bad directions and reversed ranges are collected and analysis goes on,
 * while an oversized range bound ends it as a fatal error.
 */
#include "ql/analyzer/pattern_analysis.h"

#include <cstdint>
#include <limits>

#include "ql/analyzer/expression_analysis.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

constexpr std::uint64_t kMaxLengthBound = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The cast keeps the value only up to kMaxLengthBound, so analyze_range_literal runs check_bound
// on a written bound before it gets here.
Box<Expression> bound_value(std::uint64_t v) { return Box<Expression>(Expression(PrimV(static_cast<std::int64_t>(v)))); }

// Fatal when a range bound does not fit a signed 64-bit integer.
std::optional<FatalAnalysisError> check_bound(const std::optional<ParseRangeBound>& bound) {
  if (bound && bound->value > kMaxLengthBound)
    return FatalAnalysisError{FatalAnalysisErrorKind::IntegerOverflow, bound->span};
  return std::nullopt;
}

enum class NodeMode : std::uint8_t { Declare, ReferenceOrDeclare };

// A name bound to a value (WITH 1 AS n, WITH [n] AS users), or to another
// kind of pattern element, cannot stand for a `wanted` one.
void check_element_kind(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span,
                        const AnalysisType& wanted) {
  const auto bound = ctx.scope.find(name);
  if (bound == ctx.scope.end()) return;
  const AnalysisType& type = bound->second.type;
  const bool element = std::holds_alternative<NodeType>(type) || std::holds_alternative<EdgeType>(type) ||
                       std::holds_alternative<PathType>(type);
  // Two cases conflict: a type that is certainly a value, and a pattern element whose variant
  // alternative differs from the wanted one, as when a path variable is reused as a node. A type
  // that is neither passes.
  if (!is_certainly_value(type) && !(element && type.index() != wanted.index())) return;
  SemanticError error;
  error.kind = SemanticErrorKind::VariableTypeConflict;
  error.span = span;
  error.name = name;
  error.actual = type;
  error.expected = {wanted};
  ctx.errors.push_back(std::move(error));
}

Analysis<NodePattern> analyze_node(AnalysisContext& ctx, const ParseNodePattern& node, NodeMode mode) {
  NodePattern out;
  if (node.var) {
    // Has to come before the declaration below, since it judges the type the name had until now.
    check_element_kind(ctx, node.var->name, node.var->span, NodeType{});
    if (mode == NodeMode::ReferenceOrDeclare && scope_contains(ctx, node.var->name)) {
      lookup_variable(ctx, node.var->name, node.var->span);
    } else {
      declare_variable(ctx, node.var->name, node.var->span, NodeType{});
    }
    out.var = node.var->name;
  }
  if (node.labels) out.labels = *node.labels;
  ZARN_ANALYZE(properties, analyze_pattern_properties(ctx, node.properties));
  out.properties = std::move(properties);
  return out;
}

Analysis<std::vector<PatternAtom>> analyze_chain_atoms(AnalysisContext& ctx, const ParsePatternChain& chain,
                                                       NodeMode mode) {
  // A chain with n links gives 2n + 1 atoms: (a)-[r]->(b)-->(c) has two links and gives five. In
  // ReferenceOrDeclare mode the second a of (a)-->(a) is a reference, because the first has put it
  // in scope.
  std::vector<PatternAtom> atoms;
  ZARN_ANALYZE(first, analyze_node(ctx, chain.first, mode));
  atoms.emplace_back(std::move(first));
  for (const ParseChainLink& link : chain.links) {
    ZARN_ANALYZE(rel, analyze_relationship_pattern(ctx, link.relationship));
    atoms.emplace_back(std::move(rel));
    ZARN_ANALYZE(next, analyze_node(ctx, link.node, mode));
    atoms.emplace_back(std::move(next));
  }
  return atoms;
}

}  // namespace

Analysis<std::vector<PathPattern>> analyze_path_patterns(AnalysisContext& ctx,
                                                         const std::vector<ParsePatternPart>& parts) {
  std::vector<PathPattern> out;
  for (const ParsePatternPart& part : parts) {
    ZARN_ANALYZE(path, analyze_path_pattern(ctx, part));
    out.push_back(std::move(path));
  }
  return out;
}

const ParsePatternChain& pattern_chain(const ParsePatternPart& part) {
  // Steps through the parentheses without copying; the result refers into part, which must outlive
  // it.
  const ParsePatternElement* element = &part.element;
  while (const auto* inner = std::get_if<SharedBox<ParsePatternElement>>(&element->node)) element = &**inner;
  return std::get<ParsePatternChain>(element->node);
}

Analysis<PathPattern> analyze_path_pattern(AnalysisContext& ctx, const ParsePatternPart& part) {
  ZARN_ANALYZE(atoms, analyze_pattern_chain(ctx, pattern_chain(part)));
  PathPattern out;
  // The path variable is bound only after its chain, so property expressions inside the pattern
  // are analysed before this binding is made.
  if (part.var) {
    bind_new_variable(ctx, part.var->name, part.var->span, PathType{});
    out.var = part.var->name;
  }
  out.pattern = std::move(atoms);
  return out;
}

Analysis<std::vector<PatternAtom>> analyze_pattern_chain(AnalysisContext& ctx, const ParsePatternChain& chain) {
  return analyze_chain_atoms(ctx, chain, NodeMode::Declare);
}

Analysis<std::vector<PatternAtom>> analyze_comprehension_pattern(AnalysisContext& ctx,
                                                                 const ParsePatternChain& chain) {
  return analyze_chain_atoms(ctx, chain, NodeMode::ReferenceOrDeclare);
}

Analysis<NodePattern> analyze_node_pattern(AnalysisContext& ctx, const ParseNodePattern& node) {
  return analyze_node(ctx, node, NodeMode::Declare);
}

Analysis<RelationPattern> analyze_relationship_pattern(AnalysisContext& ctx, const ParseRelationshipPattern& rel) {
  RelationPattern out;
  out.direction = rel.direction;
  if (rel.direction == Direction::UNDEFINED) {
    // <--> is an undirected pattern; heads on both sides around a bracketed
    // detail are not.
    if (rel.detail) push_error(ctx, SemanticErrorKind::InvalidRelationshipDirection);
    out.direction = Direction::AnyD;
  }
  if (!rel.detail) return out;
  const ParseRelationshipDetail& detail = *rel.detail;
  if (detail.var) {
    const bool bound = scope_contains(ctx, *detail.var);
    // A variable-length relationship may be bound to a list of relationships.
    const bool carried_list =
        detail.range && bound && std::holds_alternative<ListType>(ctx.scope.find(*detail.var)->second.type);
    // Skipping the kind check takes both a range and a name already bound to a list: with r bound
    // to a list, [r*] skips it while [r] does not.
    if (!carried_list) check_element_kind(ctx, *detail.var, rel.span, EdgeType{});
    if (bound) {
      lookup_variable(ctx, *detail.var, rel.span);
    } else {
      declare_variable(ctx, *detail.var, rel.span, EdgeType{});
    }
  }
  out.var = detail.var;
  if (detail.types) out.type_ = *detail.types;
  if (detail.range) {
    Analysis<Range> range = analyze_range_literal(ctx, *detail.range);
    if (!range) return types::unexpected(range.error());
    out.range.emplace(std::move(*range));
  }
  ZARN_ANALYZE(properties, analyze_pattern_properties(ctx, detail.properties));
  out.properties = std::move(properties);
  return out;
}

Analysis<Range> analyze_range_literal(AnalysisContext& ctx, const ParseRange& range) {
  const auto& min = range.start;
  const auto& max = range.end;
  // Tested before the overflow checks, so this finding is collected even when a bound then turns
  // out fatal. A reversed range does not stop the analysis: *5..2 still yields 5 and 2.
  if (min && range.dots && max && max->value < min->value) push_error(ctx, SemanticErrorKind::InvalidRange);
  if (auto error = check_bound(min)) return types::unexpected(*error);
  if (range.dots) {
    if (auto error = check_bound(max)) return types::unexpected(*error);
  }
  Range out;
  // A missing start counts as 1, and the end is set only when one is written or implied: *..5
  // gives 1 to 5, while * and *2.. start at 1 and 2 and leave the end unset.
  out.start = bound_value(min ? min->value : 1);
  if (!range.dots && min) {
    out.end = bound_value(min->value);  // *3: exactly three
  } else if (range.dots && max) {
    out.end = bound_value(max->value);
  }
  return out;
}

Analysis<std::vector<MapEntry>> analyze_pattern_properties(AnalysisContext& ctx,
                                                           const std::optional<ParseProperties>& properties) {
  if (!properties) return std::vector<MapEntry>{};
  if (const auto* parameter = std::get_if<ParsePropertyParameter>(&*properties)) {
    // A parameter in place of a map becomes a single entry under kParameterPropertiesKey, with the
    // parameter as its value; readers of the list must tell this key from ordinary property names.
    std::vector<MapEntry> out;
    out.push_back(MapEntry{std::string(kParameterPropertiesKey), Expression(ParameterE{parameter->name})});
    return out;
  }
  return analyze_map_literal(ctx, std::get<ParsePropertyMap>(*properties).entries);
}

}  // namespace zarn::ql
