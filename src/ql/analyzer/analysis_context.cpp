/*
 * Keeps the variable scope of a query's analysis and collects its findings. Names enter the scope
 * through the declaring, binding and shadowing functions, which differ in how they treat a name
 * already present, and lookups then read the entries and record references. Problems become
 * entries in the context's error list and the functions return normally, so one pass can report
 * several. DepthScope guards the recursion of the analysis by counting levels in the same context.
 */
#include "ql/analyzer/analysis_context.h"

#include "ql/parser/kernel/depth_guard.h"
#include "types/json_value.h"

namespace zarn::ql {
namespace {

// Stack left when analysis stops descending; the same margin the parser keeps.
constexpr std::size_t kMinStackBytes = 256 * 1024;

}  // namespace

AnalysisType lookup_variable(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span) {
  const auto it = ctx.scope.find(name);
  if (it == ctx.scope.end()) {
    SemanticError error;
    error.kind = SemanticErrorKind::NoSuchVariable;
    error.span = span;
    error.name = name;
    ctx.errors.push_back(std::move(error));
    // The dynamic type passes later checks such as expect_integer, so one unknown name does not
    // set off type errors as well.
    return DynVarType{};
  }
  // A lookup without source text finds the variable but leaves no reference.
  if (span) it->second.references.push_back(*span);
  return it->second.type;
}

void reject_reserved_name(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span) {
  // Two underscores are needed: "__x" is refused, "_x" passes.
  if (!name.starts_with("__")) return;
  SemanticError error;
  error.kind = SemanticErrorKind::ReservedVariableName;
  error.span = span;
  error.name = name;
  ctx.errors.push_back(std::move(error));
}

void reject_reserved_key(AnalysisContext& ctx, std::string_view key, std::optional<TokenSpan> span) {
  if (key != types::kTypeMarkerKey) return;
  SemanticError error;
  error.kind = SemanticErrorKind::ReservedKey;
  error.span = span;
  error.name = std::string(key);
  ctx.errors.push_back(std::move(error));
}

void declare_variable(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span,
                      AnalysisType type) {
  // A reserved name is reported but still declared, so later reads of it find an entry and add no
  // NoSuchVariable finding.
  reject_reserved_name(ctx, name, span);
  if (ctx.scope.contains(name)) {
    SemanticError error;
    error.kind = SemanticErrorKind::IllegallyShadowing;
    error.span = span;
    error.name = name;
    ctx.errors.push_back(std::move(error));
    return;
  }
  ctx.scope.emplace(name, ScopeEntry{std::move(type), {}, span});
}

bool scope_contains(const AnalysisContext& ctx, const std::string& name) { return ctx.scope.contains(name); }

void bind_new_variable(AnalysisContext& ctx, const std::string& name, std::optional<TokenSpan> span,
                       AnalysisType type) {
  // Same flow as declare_variable; a clash only gets a different error kind.
  reject_reserved_name(ctx, name, span);
  if (ctx.scope.contains(name)) {
    push_named_error(ctx, SemanticErrorKind::VariableAlreadyBound, name, span);
    return;
  }
  ctx.scope.emplace(name, ScopeEntry{std::move(type), {}, span});
}

void shadow_variable(AnalysisContext& ctx, const std::string& name, AnalysisType type) {
  reject_reserved_name(ctx, name, std::nullopt);
  // Replaces the outer entry outright, its references and deleted flag included. The caller needs
  // with_nested_scope around this to get the outer entry back.
  ctx.scope.insert_or_assign(name, ScopeEntry{std::move(type), {}, std::nullopt});
}

void check_not_deleted(AnalysisContext& ctx, const Expression& subject, std::optional<TokenSpan> span) {
  // Only a bare variable is judged; any other kind of expression passes.
  const auto* var = std::get_if<VarE>(&subject.node);
  if (var == nullptr) return;
  const auto it = ctx.scope.find(var->name);
  // A name that is not in scope adds nothing here, as reporting it is lookup_variable's part.
  if (it != ctx.scope.end() && it->second.deleted) {
    push_named_error(ctx, SemanticErrorKind::DeletedEntityAccess, var->name, span);
  }
}

void push_named_error(AnalysisContext& ctx, SemanticErrorKind kind, std::string name,
                      std::optional<TokenSpan> span) {
  SemanticError error;
  error.kind = kind;
  error.span = span;
  error.name = std::move(name);
  ctx.errors.push_back(std::move(error));
}

void push_type_mismatch(AnalysisContext& ctx, std::vector<AnalysisType> expected, const AnalysisType& actual,
                        const SourceLocator& context, const SourceLocator& operand) {
  SemanticError error;
  error.kind = SemanticErrorKind::TypeMismatch;
  // The error points at the operand with the wrong type, while context travels along separately.
  error.span = locator_span(operand);
  error.actual = actual;
  error.context = context;
  error.expected = std::move(expected);
  ctx.errors.push_back(std::move(error));
}

void expect_integer(AnalysisContext& ctx, const AnalyzedExpr& value, const SourceLocator& context) {
  if (atomic_as<IntegerType>(value.type) != nullptr || is_dyn(value.type)) return;
  push_type_mismatch(ctx, {integer_type()}, value.type, context, value.locator);
}

void push_error(AnalysisContext& ctx, SemanticErrorKind kind, std::optional<TokenSpan> span) {
  SemanticError error;
  error.kind = kind;
  error.span = span;
  ctx.errors.push_back(std::move(error));
}

// A refused scope leaves depth untouched and converts to false. The constructor reports nothing
// itself, so the caller must test the object before descending.
DepthScope::DepthScope(AnalysisContext& ctx) : ctx_(ctx) {
  // The level count alone is not enough, because the stack may already be partly used when
  // analysis starts; the remaining bytes are therefore checked at each level.
  if (ctx.depth >= kMaxAnalysisDepth || parser::remaining_stack_bytes() < kMinStackBytes) return;
  ++ctx.depth;
  entered_ = true;
}

DepthScope::~DepthScope() {
  // Only a level that was counted is taken back. Otherwise a refusal at the limit would lower
  // depth by one and let the next attempt through.
  if (entered_) --ctx_.depth;
}

}  // namespace zarn::ql
