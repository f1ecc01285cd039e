#pragma once
// Reading clauses (MATCH, OPTIONAL MATCH, UNWIND, in-query CALL) and the
// calls of the four index procedures, in-query or standalone.

#include <optional>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/ast/parse_tree.h"

namespace zarn::ql {

Analysis<Clause> analyze_reading_clause(AnalysisContext& ctx, const ParseReadingClause& clause);
Analysis<Clause> analyze_match(AnalysisContext& ctx, const ParseMatch& match);
Analysis<Clause> analyze_unwind(AnalysisContext& ctx, const ParseUnwind& unwind);

// db.index.fulltext.queryNodes / queryRelationships and
// db.index.vector.queryNodes / queryRelationships; anything else is fatal
// "Not supported yet" without location. Declares the entity and score
// variables (YIELD may rename them).
Analysis<Clause> analyze_procedure_call(AnalysisContext& ctx, const ParseProcedureInvocation& call,
                                        const ParseYieldItems* yield);

}  // namespace zarn::ql
