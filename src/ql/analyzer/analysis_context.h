#pragma once
// The state of one query's analysis: the findings collected so far and the
// variables in scope. Analysis steps return their result or the fatal error
// that stopped them (Analysis<T>); collected findings never stop anything.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/analysis_type.h"
#include "ql/ast/syntax_tree.h"
#include "ql/report/analysis_error.h"
#include "types/expected.h"

namespace zarn::ql {

template <class T>
using Analysis = types::Expected<T, FatalAnalysisError>;

inline types::Unexpected<FatalAnalysisError> fatal(FatalAnalysisErrorKind kind,
                                                   std::optional<TokenSpan> span = std::nullopt) {
  return types::unexpected(FatalAnalysisError{kind, span});
}

struct ScopeEntry {
  AnalysisType type;
  std::vector<TokenSpan> references;    // one per lookup that found the variable
  std::optional<TokenSpan> declared_at;  // absent for variables without source text
  bool deleted = false;                  // a DELETE earlier in the query deleted the entity
};

// Where an aggregate call may not stand, as its InvalidAggregation message
// says it; empty where it may (WITH and RETURN items, and the ORDER BY of
// one that aggregates).
inline constexpr std::string_view kOutsideProjection = "outside WITH and RETURN items";

struct AnalysisContext {
  std::vector<SemanticError> errors;  // warnings and errors, in the order found
  std::map<std::string, ScopeEntry, std::less<>> scope;
  std::size_t depth = 0;  // nesting of expression analysis, see DepthScope
  std::string_view aggregate_place = kOutsideProjection;
  std::size_t aggregate_calls = 0;  // aggregate calls met where they may stand
};

// The result of analysing one expression.
struct AnalyzedExpr {
  AnalysisType type;
  SourceLocator locator;
  Expression expr;
};

// A reference: the variable's type, or DynVar and a NoSuchVariable warning.
AnalysisType lookup_variable(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span);
// A new variable; an existing one stays as it is and an IllegallyShadowing
// warning is collected. A reserved name is refused (reject_reserved_name).
void declare_variable(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span,
                      AnalysisType type);
// Names beginning "__" belong to the engine (anonymous pattern elements,
// hidden projection columns, block drivers): a user name taking one could
// alias an internal column, so it is a ReservedVariableName error. Every
// place a query introduces a name goes through here.
void reject_reserved_name(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span);
// The key that marks nodes, relationships and temporal values inside JSON
// documents: a map or property of a user's holding it would read as one of
// those, so writing it as a key is a ReservedKey error.
void reject_reserved_key(AnalysisContext& ctx, std::string_view key, std::optional<TokenSpan> span);
bool scope_contains(const AnalysisContext& ctx, const std::string& name);
// A name that must be new (UNWIND, YIELD, a path): one already in scope is a
// VariableAlreadyBound error and keeps its entry.
void bind_new_variable(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span,
                       AnalysisType type);
// A comprehension's or quantifier's own variable: inside its nested scope it
// hides an outer variable of the same name.
void shadow_variable(AnalysisContext& ctx, const std::string& name, AnalysisType type);
// A read or write of the properties or labels of `subject`: when it names a
// variable deleted earlier in the query, a DeletedEntityAccess error.
void check_not_deleted(AnalysisContext& ctx, const Expression& subject, std::optional<TokenSpan> span);
void push_named_error(AnalysisContext& ctx, SemanticErrorKind kind, std::string name,
                      std::optional<TokenSpan> span = std::nullopt);

void push_type_mismatch(AnalysisContext& ctx, std::vector<AnalysisType> expected, const AnalysisType& actual,
                        const SourceLocator& context, const SourceLocator& operand);
// Integer (known or not) and DynVar pass; anything else is a mismatch.
void expect_integer(AnalysisContext& ctx, const AnalyzedExpr& value, const SourceLocator& context);
void push_error(AnalysisContext& ctx, SemanticErrorKind kind, std::optional<TokenSpan> span = std::nullopt);

// Runs step with a copy of the scope and puts the scope back afterwards:
// names the step declares are not visible after it. Findings stay.
template <class Step>
auto with_nested_scope(AnalysisContext& ctx, Step&& step) {
  auto saved = ctx.scope;
  auto result = step();
  ctx.scope = std::move(saved);
  return result;
}

// Sets where aggregate calls may stand (see kOutsideProjection) for one
// scope and puts the previous setting back afterwards.
class AggregatePlace {
 public:
  AggregatePlace(AnalysisContext& ctx, std::string_view place) : ctx_(ctx), saved_(ctx.aggregate_place) {
    ctx.aggregate_place = place;
  }
  ~AggregatePlace() { ctx_.aggregate_place = saved_; }
  AggregatePlace(const AggregatePlace&) = delete;
  AggregatePlace& operator=(const AggregatePlace&) = delete;

 private:
  AnalysisContext& ctx_;
  std::string_view saved_;
};

// One level of expression nesting. Refused (false) past kMaxAnalysisDepth
// levels or when the thread's stack runs low, so no tree overflows the stack.
class DepthScope {
 public:
  explicit DepthScope(AnalysisContext& ctx);
  ~DepthScope();
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  explicit operator bool() const noexcept { return entered_; }

 private:
  AnalysisContext& ctx_;
  bool entered_ = false;
};

}  // namespace zarn::ql

// Evaluates an Analysis<T> expression; a fatal error returns from the calling
// function at once, else the value is moved into `target`.
#define ZARN_ANALYZE(target, expression)                                      \
  auto target##_analysis = (expression);                                      \
  if (!target##_analysis) return ::zarn::types::unexpected(std::move(target##_analysis).error()); \
  auto target = std::move(target##_analysis).value()
