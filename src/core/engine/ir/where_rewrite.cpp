/*
 * Rewrites a copy of a WHERE tree, or of a list of clauses, in place. expression() and clause()
 * call each other: an expression enters an EXISTS body through clause(), and a clause hands its
 * conditions, items and arguments back to expression(). A call is tried for replacement before its
 * arguments are visited, while arithmetic is folded after its operands, so a path length that has
 * become a number can fold with what surrounds it. The lookup context and one nesting count are
 * shared by the whole walk.
 */
#include "core/engine/ir/where_rewrite.h"

#include <cstddef>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/path_length.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace where_rewriting {

class WhereRewriter {
 public:
  explicit WhereRewriter(const FunctionCallContext& ctx) : ctx_(ctx) {}

  // Rewrites `e` in place.
  void expression(ql::Expression& e) {
    // Every recursive entry is counted here, including those made through clauses and through a
    // hook's replacement, so nesting that is too deep ends in an InvalidQuery error.
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    const auto operands = [this](auto& op) {
      expression(*op.left);
      if (op.right) expression(**op.right);
    };
    const auto optional = [this](std::optional<Box<ql::Expression>>& child) {
      if (child) expression(**child);
    };
    const auto where = [this](std::optional<ql::Where>& condition) {
      if (condition) expression(condition->predicate);
    };
    std::visit(
        types::Overload{
            [&](ql::FunctionE& call) {
              // The replacement comes back already rewritten, so it is not walked again. `call`
              // refers into e.node and dies with the assignment, so nothing may read it
              // afterwards.
              if (auto replacement = replaced_call(call)) {
                e = std::move(*replacement);
                return;
              }
              // Arguments are visited only when the call stays. This reaches a replaceable call
              // nested inside one that is kept.
              for (ql::Expression& arg : call.args) expression(arg);
            },
            [&](ql::ArithmeticExpr& arith) {
              operands(arith);
              // The operands must be rewritten first: for a two-hop path, length(p) + 1 becomes 2
              // + 1 and only then folds to 3. `arith` is dead after this assignment.
              e = fold_rewritten_arith(std::move(e));
            },
            [&](ql::StringOpExpr& op) { operands(op); },
            [&](ql::ListOpExpr& op) { operands(op); },
            [&](ql::ComparisonExpr& op) { operands(op); },
            [&](ql::BooleanExpr& op) {
              // IN and the string predicates keep their operands as written.
              if (op.op == ql::BooleanOp::And || op.op == ql::BooleanOp::Or ||
                  op.op == ql::BooleanOp::Xor || op.op == ql::BooleanOp::Not) {
                // NOT length(p) = 2 is therefore rewritten inside, while the call in length(p) IN
                // [2] stays a call.
                operands(op);
              }
            },
            [&](ql::Alias& alias) { expression(*alias.expr); },
            [&](ql::CaseExpr& c) {
              std::visit(types::Overload{
                             [&](ql::SCase& simple) {
                               expression(*simple.test);
                               arms(simple.when);
                               // else_ is dereferenced unchecked, so a CASE written without ELSE
                               // must still hold an expression here.
                               expression(*simple.else_);
                             },
                             [&](ql::GCase& generic) {
                               arms(generic.when);
                               expression(*generic.else_);
                             },
                         },
                         c);
            },
            [&](ql::GeneralExpr& general) {
              std::visit(types::Overload{
                             [&](ql::PlusPrime& g) {
                               expression(*g.left);
                               expression(*g.right);
                             },
                             [&](ql::PropertyAccess& g) {
                               expression(*g.base);
                               expression(*g.key);
                             },
                             [&](ql::ListAccess& g) {
                               expression(*g.list);
                               expression(*g.index);
                             },
                             [&](ql::ListSlice& g) {
                               expression(*g.list);
                               optional(g.range.start);
                               optional(g.range.end);
                             },
                             [&](ql::AddLabels& g) { expression(*g.target); },
                             // SET and REMOVE items stay as written.
                             [](ql::Assign&) {},
                             [](ql::PlusAssign&) {},
                             [](ql::RemoveLabels&) {},
                         },
                         general);
            },
            [&](Box<ql::PatternComprehension>& c) {
              where(c->where_);
              // The condition and the projected expression are rewritten; the comprehension's
              // pattern stays as copied.
              expression(*c->expr);
            },
            [&](Box<ql::ExistentialBody>& body) {
              std::visit(types::Overload{
                             [&](ql::ExistentialPatternWhere& b) { where(b.where_); },
                             [&](ql::RegularQuery& q) {
                               // The subquery's clauses use the same context and depth count as
                               // the expression around them, so a path bound outside is also found
                               // inside, and nested EXISTS bodies add up towards one limit.
                               for (ql::Clause& c : q.clauses) clause(c);
                             },
                         },
                         body->node);
            },
            // Copied as written, operands included.
            [](ql::PrimV&) {},
            [](ql::ListV&) {},
            [](ql::ListComprehension&) {},
            [](ql::VarE&) {},
            [](ql::ParameterE&) {},
            [](ql::ArithFoldError&) {},
            [](ql::MapE&) {},
            [](ql::PatternPredicate&) {},
        },
        e.node);
  }

  void clause(ql::Clause& c) {
    const auto where = [this](std::optional<ql::Where>& condition) {
      if (condition) expression(condition->predicate);
    };
    const auto all = [this](std::vector<ql::Expression>& items) {
      for (ql::Expression& item : items) expression(item);
    };
    // WITH and RETURN share this tail, since both have order_by, skip and limit. A missing skip or
    // limit is passed over; LIMIT 1 + 1 becomes LIMIT 2.
    const auto projection_tail = [this](auto& p) {
      for (ql::SortItem& item : p.order_by) expression(item.expr);
      if (p.skip) expression(p.skip->count);
      if (p.limit) expression(p.limit->count);
    };
    std::visit(types::Overload{
                   [&](ql::MatchClause& m) { where(m.where_); },
                   [&](ql::OptionalMatchClause& m) { where(m.match_.where_); },
                   [&](ql::MandatoryMatchClause& m) { where(m.match_.where_); },
                   [](ql::CreateClause&) {},
                   [&](ql::MergeClause& m) {
                     // These items go through expression(), which leaves Assign and PlusAssign
                     // untouched but enters the target of an AddLabels item. The items of a SET
                     // clause are treated the same way.
                     all(m.on_create_set);
                     all(m.on_match_set);
                   },
                   [&](ql::SetClause& s) { all(s.items); },
                   [&](ql::DeleteClause& d) { all(d.exprs); },
                   [&](ql::DetachDeleteClause& d) { all(d.exprs); },
                   [&](ql::WithClause& w) {
                     all(w.exprs);
                     projection_tail(w);
                     where(w.where_);
                   },
                   [&](ql::ReturnClause& r) {
                     all(r.exprs);
                     projection_tail(r);
                   },
                   [&](ql::UnwindClause& u) { expression(u.expr); },
                   [&](ql::FulltextQueryNodesClause& f) {
                     expression(f.index_name);
                     expression(f.query);
                     if (f.limit) expression(*f.limit);
                     where(f.where_);
                   },
                   [&](ql::VectorQueryNodesClause& v) {
                     expression(v.index_name);
                     expression(v.k);
                     expression(v.query);
                     where(v.where_);
                   },
               },
               c);
  }

 private:
  // In a simple CASE predicate_or_value is a value to compare with the test, in a generic one it
  // is a condition; both are rewritten alike.
  void arms(std::vector<ql::When>& whens) {
    for (ql::When& when : whens) {
      expression(*when.predicate_or_value);
      expression(*when.result);
    }
  }

  // What takes the call's place: the hop count of a bound path's length(),
  // or a registry hook's replacement, itself rewritten. Nothing keeps the
  // call (DISTINCT, no entry, declined, or failed: a failure's text is
  // dropped, the WHERE lowering reports what it cannot lower).
  std::optional<ql::Expression> replaced_call(const ql::FunctionE& call) {
    if (call.distinct) return std::nullopt;
    // This comes before the registry, so a known hop count wins over a hook registered for the
    // same name. Without one, the call goes on to the lookup below.
    if (auto hops = bound_path_length(call)) return ql::Expression(ql::PrimV(*hops));
    const CypherFunction* entry = ctx_.registry.lookup_scalar_function(call.name);
    if (entry == nullptr) return std::nullopt;
    // The hook sees the arguments as written, because the caller rewrites them only if the call is
    // kept. An empty outer result is a failure, an empty inner one means the hook declined.
    auto hooked = entry->where_operand(call.args, ctx_);
    if (!hooked || !*hooked) return std::nullopt;
    ql::Expression replacement = std::move(**hooked);
    // A replacement may itself hold calls or constant arithmetic. Going through expression() also
    // bounds a hook whose replacements keep producing new calls, as each round adds to the depth.
    expression(replacement);
    return replacement;
  }

  std::optional<std::int64_t> bound_path_length(const ql::FunctionE& call) const {
    // LENGTH(p) matches too, as ASCII case is ignored. Any other argument count leaves the call to
    // the registry.
    if (!ascii_iequals(call.name, "length") || call.args.size() != 1) return std::nullopt;
    const auto* var = std::get_if<ql::VarE>(&call.args.front().node);
    if (var == nullptr) return std::nullopt;
    // The name leads to a slot and the slot to the binding that holds the path's shape. For p =
    // (a)-[r]->(b)-[s]->(c) the result is 2. A variable that is no path, or a slot without a
    // binding, gives nothing.
    const auto slot = ctx_.path_vars.find(var->name);
    if (slot == ctx_.path_vars.end()) return std::nullopt;
    for (const PathBinding& binding : ctx_.path_bindings) {
      if (static_cast<Slot>(binding.var) == slot->second) return fixed_path_length(binding);
    }
    return std::nullopt;
  }

  // Held by reference, so the context must outlive the rewriter.
  const FunctionCallContext& ctx_;
  std::size_t depth_ = 0;
};

}  // namespace where_rewriting

ql::Expression rewrite_where_expr(const ql::Expression& expression, const FunctionCallContext& ctx) {
  // The rewriter changes its argument, so the caller's tree is protected by this copy.
  ql::Expression out = expression;
  where_rewriting::WhereRewriter(ctx).expression(out);
  return out;
}

std::vector<ql::Clause> rewrite_where_clauses(const std::vector<ql::Clause>& clauses,
                                              const FunctionCallContext& ctx) {
  std::vector<ql::Clause> out = clauses;
  where_rewriting::WhereRewriter rewriter(ctx);
  for (ql::Clause& clause : out) rewriter.clause(clause);
  return out;
}

ql::Expression fold_rewritten_arith(ql::Expression rebuilt) {
  // The parameter is a separate object, which lets a caller move an expression in and assign the
  // result back to the same place.
  if (auto folded = fold_arith(rebuilt)) return ql::Expression(std::move(*folded));
  return rebuilt;
}

}  // namespace zarn::engine::ir
