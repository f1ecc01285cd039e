#pragma once
// Pieces shared by the resolvers of expressions and of filters.

#include <string_view>

#include "core/engine/ir/scope.h"

namespace zarn::engine::ir {

// `first` extended with the entries of `second` (which win on a clash).
NameSlots union_name_sets(const NameSlots& first, const NameSlots& second);

// The correlation with its variable's slot from `map`; a missing name throws
// ResolverFault "<fault_before>'<name><fault_after>".
ResolvedIRPatternCorrelation resolve_correlation_in(const IRPatternCorrelation& correlation,
                                                    const NameSlots& map,
                                                    std::string_view fault_before,
                                                    std::string_view fault_after = "'");

// Every element's correlation resolved against `map`; where_ stays symbolic.
ResolvedIRExistsPattern resolve_pattern_with_map(const IRExistsPattern& pattern,
                                                 const NameSlots& map);

}  // namespace zarn::engine::ir
