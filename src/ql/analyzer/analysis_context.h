#pragma once
// The state of one query's analysis: the findings collected so far and the
// variables in scope. Analysis steps return their result or the fatal error
// that stopped them (Analysis<T>); collected findings never stop anything.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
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
};

struct AnalysisContext {
  std::vector<SemanticError> errors;  // warnings and errors, in the order found
  std::map<std::string, ScopeEntry, std::less<>> scope;
  std::size_t depth = 0;  // nesting of expression analysis, see DepthScope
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
bool scope_contains(const AnalysisContext& ctx, const std::string& name);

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
