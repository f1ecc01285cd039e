/*
 * Judges where an aggregate call stands and which variables an expression may still read once a
 * projection has grouped its rows. Both checks add their findings to the context's error list and
 * return nothing, so analysis goes on after them. The read check walks the expression with an
 * explicit stack instead of recursion, and does not look inside a sub-expression that is projected
 * or is an aggregate call. Variables of list comprehensions are kept in frames linked to their
 * enclosing frame.
 */
#include "ql/analyzer/aggregate_analysis.h"

#include "ql/analyzer/function_names.h"
#include "ql/ast/expression_children.h"

namespace zarn::ql {
namespace {

// The result refers into e's own tree and is valid only as long as e is.
const Expression& without_alias(const Expression& e) {
  const Expression* at = &e;
  while (const auto* alias = std::get_if<Alias>(&at->node)) at = &*alias->expr;
  return *at;
}

// A variable a list comprehension binds, inside its condition and transform;
// frame 0 binds nothing.
struct LocalName {
  std::string_view name;
  // Index of the enclosing frame; reaching 0 ends the search.
  std::size_t parent = 0;
};

// Walks outward from the innermost frame. Frame 0 is never compared, so its empty name cannot
// match.
bool bound_locally(const std::vector<LocalName>& frames, std::size_t frame, std::string_view name) {
  for (; frame != 0; frame = frames[frame].parent) {
    if (frames[frame].name == name) return true;
  }
  return false;
}

}  // namespace

void check_aggregate_place(AnalysisContext& ctx, std::string_view function, std::optional<TokenSpan> span) {
  if (ctx.aggregate_place.empty()) {
    // An empty place is the permission, and only permitted calls are counted.
    ++ctx.aggregate_calls;
    return;
  }
  SemanticError error;
  error.kind = SemanticErrorKind::InvalidAggregation;
  error.span = span;
  error.name = std::string(function);
  error.place = std::string(ctx.aggregate_place);
  ctx.errors.push_back(std::move(error));
}

void check_reads_after_aggregation(AnalysisContext& ctx, const std::vector<Expression>& items,
                                   const std::set<std::string, std::less<>>& columns, const Expression& read,
                                   std::optional<TokenSpan> span, std::string_view place) {
  const auto projected = [&](const Expression& e) {
    for (const Expression& item : items) {
      if (without_alias(item) == e) return true;
    }
    return false;
  };
  struct Pending {
    const Expression* e;
    std::size_t frame;
  };
  // Frames are only added and are referred to by index, which stays valid when the vector grows.
  std::vector<LocalName> frames{LocalName{}};
  std::vector<Pending> stack{{&read, 0}};
  // Keeps a variable to one error per call: n.a + n.b reports n once.
  std::set<std::string, std::less<>> reported;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    const Expression& e = *at.e;
    // This has to precede the variable case: with n.k AS k projected, a read of n.k stops here and
    // its child n is never reported.
    if (projected(e)) continue;
    if (const auto* call = std::get_if<FunctionE>(&e.node); call != nullptr && is_aggregate_function(call->name)) {
      continue;
    }
    if (const auto* var = std::get_if<VarE>(&e.node)) {
      if (!columns.contains(var->name) && !bound_locally(frames, at.frame, var->name) &&
          reported.insert(var->name).second) {
        SemanticError error;
        error.kind = SemanticErrorKind::NotProjectedAfterAggregation;
        error.span = span;
        error.name = var->name;
        error.place = std::string(place);
        ctx.errors.push_back(std::move(error));
      }
      continue;
    }
    if (const auto* comprehension = std::get_if<ListComprehension>(&e.node)) {
      // The source list is evaluated outside the new variable's reach, so it keeps the outer
      // frame: in [x IN x | x + 1] the second x is the outer one.
      stack.push_back({&*comprehension->iterator.expression, at.frame});
      frames.push_back(LocalName{comprehension->iterator.var, at.frame});
      const std::size_t inner = frames.size() - 1;
      if (comprehension->condition) stack.push_back({&**comprehension->condition, inner});
      if (comprehension->transform) stack.push_back({&**comprehension->transform, inner});
      continue;
    }
    // Patterns bind names of their own; what they read is not judged here.
    const ExpressionKind kind = e.kind();
    if (kind == ExpressionKind::PatternComprehensionE || kind == ExpressionKind::PatternPredicateE ||
        kind == ExpressionKind::ExistentialSubqueryE) {
      continue;
    }
    for_each_child(e, [&](const Expression& child) { stack.push_back({&child, at.frame}); });
  }
}

}  // namespace zarn::ql
