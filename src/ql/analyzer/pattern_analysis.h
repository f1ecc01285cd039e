#pragma once
// Graph patterns: a path becomes the flat atom list node, relationship,
// node, ...; node, relationship and path variables enter the scope, so a
// later clause cannot take one of them for a value or another kind.

#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

Analysis<std::vector<PathPattern>> analyze_path_patterns(AnalysisContext& ctx,
                                                         const std::vector<ParsePatternPart>& parts);
Analysis<PathPattern> analyze_path_pattern(AnalysisContext& ctx, const ParsePatternPart& part);
// The chain of a part, inside however many parentheses.
const ParsePatternChain& pattern_chain(const ParsePatternPart& part);
// The atoms of one chain, node variables declared (pattern predicates).
Analysis<std::vector<PatternAtom>> analyze_pattern_chain(AnalysisContext& ctx, const ParsePatternChain& chain);
// Inside pattern comprehensions: a node variable already in scope is a
// reference, a new one is declared.
Analysis<std::vector<PatternAtom>> analyze_comprehension_pattern(AnalysisContext& ctx,
                                                                 const ParsePatternChain& chain);

Analysis<NodePattern> analyze_node_pattern(AnalysisContext& ctx, const ParseNodePattern& node);
Analysis<RelationPattern> analyze_relationship_pattern(AnalysisContext& ctx, const ParseRelationshipPattern& rel);
Analysis<Range> analyze_range_literal(AnalysisContext& ctx, const ParseRange& range);
Analysis<std::vector<MapEntry>> analyze_pattern_properties(AnalysisContext& ctx,
                                                           const std::optional<ParseProperties>& properties);

}  // namespace zarn::ql
