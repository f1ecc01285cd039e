/*
 * Walks the clauses of a statement with an explicit task stack and throws at the first condition
 * or operand that cannot be a boolean. Each handler collects its follow-up tasks in pending_, and
 * flush moves them to stack_ so that they run in the order they were added. A CheckBoolean is
 * queued after the visit of the expression it judges, so faults nested inside that expression are
 * reported first. Tasks hold plain pointers into the syntax tree, which must stay alive and
 * unchanged during the walk.
 */
#include "core/engine/cypher_validate.h"

#include <fmt/format.h>

#include <variant>

#include "base/engine_error.h"
#include "core/engine/statement_clauses.h"
#include "ql/ast/cypher_text.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine {
namespace {

// One piece of pending work. The walk pops tasks from the back, so each
// handler lists its tasks in source order and they are pushed reversed.
struct VisitExpr {
  const ql::Expression* e;
};
struct VisitClause {
  const ql::Clause* c;
};
// The rule as a task of its own, so that it can wait until the operand's subtree has been walked;
// op is the name shown in the error.
struct CheckBoolean {
  const ql::Expression* operand;
  const char* op;
};
using Task = std::variant<VisitExpr, VisitClause, CheckBoolean>;

// Follows nested aliases down to the first node that is not one. Without this an alias would pass
// can_be_boolean, which has no case for it.
const ql::Expression& unwrap_alias(const ql::Expression& e) {
  const ql::Expression* at = &e;
  while (const auto* alias = std::get_if<ql::Alias>(&at->node)) at = &*alias->expr;
  return *at;
}

void check_boolean(const ql::Expression& operand, const char* op) {
  const ql::Expression& judged = unwrap_alias(operand);
  if (can_be_boolean(judged)) return;
  throw invalid_query(
      fmt::format("InvalidArgumentType: {} expects boolean operands, got {}", op, ql::cypher_excerpt(judged)));
}

// The WHERE of a clause whose condition must be boolean.
const ql::Where* clause_where(const ql::Clause& clause) {
  // Returns a pointer into the clause, not a copy; handle(VisitClause) depends on that when it
  // compares addresses.
  const auto of = [](const std::optional<ql::Where>& where) { return where ? &*where : nullptr; };
  switch (ql::clause_kind(clause)) {
    case ql::ClauseKind::Match: return of(std::get<ql::MatchClause>(clause).where_);
    case ql::ClauseKind::OptionalMatch: return of(std::get<ql::OptionalMatchClause>(clause).match_.where_);
    case ql::ClauseKind::MandatoryMatch: return of(std::get<ql::MandatoryMatchClause>(clause).match_.where_);
    case ql::ClauseKind::With: return of(std::get<ql::WithClause>(clause).where_);
    case ql::ClauseKind::FulltextQueryNodes: return of(std::get<ql::FulltextQueryNodesClause>(clause).where_);
    case ql::ClauseKind::VectorQueryNodes: return of(std::get<ql::VectorQueryNodesClause>(clause).where_);
    case ql::ClauseKind::Create:
    case ql::ClauseKind::Merge:
    case ql::ClauseKind::Set:
    case ql::ClauseKind::Return:
    case ql::ClauseKind::Unwind:
    case ql::ClauseKind::Delete:
    case ql::ClauseKind::DetachDelete:
      return nullptr;
  }
  return nullptr;
}

class Validator {
 public:
  // Runs until the stack is empty, so the next run on the same Validator starts clean; after a
  // throw, leftover tasks may remain and the object should be dropped.
  void run(Task root) {
    stack_.push_back(root);
    while (!stack_.empty()) {
      // Copied before the pop, since the handler pushes onto stack_ and may reallocate it.
      const Task task = stack_.back();
      stack_.pop_back();
      std::visit([this](const auto& t) { handle(t); }, task);
    }
  }

 private:
  void handle(const CheckBoolean& t) { check_boolean(*t.operand, t.op); }

  void handle(const VisitClause& t) {
    ql::for_each_clause_child(*t.c, [&](const ql::Expression& e) { add(VisitExpr{&e}); });
    // The rule on a WHERE condition runs right after the condition's walk.
    if (const ql::Where* where = clause_where(*t.c)) {
      // Finds the condition by address, not by content, as an equal expression may also occur
      // elsewhere in the clause. For WITH x WHERE p ORDER BY k, the tasks x, p, k become x, p,
      // check p, k.
      for (std::size_t i = 0; i < pending_.size(); ++i) {
        const auto* visit = std::get_if<VisitExpr>(&pending_[i]);
        if (visit != nullptr && visit->e == &where->predicate) {
          pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          CheckBoolean{&where->predicate, "WHERE"});
          // The insert can invalidate visit, so the loop must end here.
          break;
        }
      }
    }
    flush();
  }

  void handle(const VisitExpr& t) {
    const ql::Expression& e = *t.e;
    if (const auto* op = std::get_if<ql::BooleanExpr>(&e.node)) {
      // For other boolean operators visit_connective returns false with nothing queued, and
      // control falls through to the plain child walk below.
      if (visit_connective(*op)) return;
    } else if (const auto* lc = std::get_if<ql::ListComprehension>(&e.node)) {
      // Source list, condition, check, then transform: spelled out here because the plain child
      // walk would queue no check on the condition.
      add(VisitExpr{&*lc->iterator.expression});
      if (lc->condition) {
        add(VisitExpr{&**lc->condition});
        add(CheckBoolean{&**lc->condition, "WHERE"});
      }
      if (lc->transform) add(VisitExpr{&**lc->transform});
      flush();
      return;
    } else if (const auto* pc = std::get_if<types::Box<ql::PatternComprehension>>(&e.node)) {
      ql::for_each_pattern_child((*pc)->pattern, [&](const ql::Expression& child) { add(VisitExpr{&child}); });
      if ((*pc)->where_) {
        add(VisitExpr{&(*pc)->where_->predicate});
        add(CheckBoolean{&(*pc)->where_->predicate, "WHERE"});
      }
      add(VisitExpr{&*(*pc)->expr});
      flush();
      return;
    } else if (const auto* exists = std::get_if<types::Box<ql::ExistentialBody>>(&e.node)) {
      if (const auto* query = std::get_if<ql::RegularQuery>(&(*exists)->node)) {
        // Queued as clauses rather than as bare expressions, so that each one gets its own WHERE
        // check in handle(VisitClause).
        for (const ql::Clause& clause : query->clauses) add(VisitClause{&clause});
      } else {
        const auto& body = std::get<ql::ExistentialPatternWhere>((*exists)->node);
        ql::for_each_path_child(body.pattern, [&](const ql::Expression& child) { add(VisitExpr{&child}); });
        if (body.where_) {
          add(VisitExpr{&body.where_->predicate});
          add(CheckBoolean{&body.where_->predicate, "WHERE"});
        }
      }
      flush();
      return;
    }
    ql::for_each_child(e, [&](const ql::Expression& child) { add(VisitExpr{&child}); });
    flush();
  }

  // AND, OR, XOR: both operands walked, then the rule on each; NOT: the
  // operand, then the rule. Other boolean operators are walked plainly.
  bool visit_connective(const ql::BooleanExpr& op) {
    const char* name = nullptr;
    switch (op.op) {
      case ql::BooleanOp::And: name = "AND"; break;
      case ql::BooleanOp::Or: name = "OR"; break;
      case ql::BooleanOp::Xor: name = "XOR"; break;
      case ql::BooleanOp::Not: name = "NOT"; break;
      default: return false;
    }
    add(VisitExpr{&*op.left});
    if (op.right) add(VisitExpr{&**op.right});
    // Both checks wait for both walks: in 1 AND (2 OR x) the error names OR and 2, not AND and 1.
    add(CheckBoolean{&*op.left, name});
    if (op.right) add(CheckBoolean{&**op.right, name});
    flush();
    return true;
  }

  void add(Task task) { pending_.push_back(task); }
  void flush() {
    // Pending A, B, C is pushed as C, B, A, so A is popped first. Whatever A queues lands above B,
    // hence A's whole subtree finishes before B starts.
    stack_.insert(stack_.end(), pending_.rbegin(), pending_.rend());
    pending_.clear();
  }

  std::vector<Task> stack_;
  std::vector<Task> pending_;
};

}  // namespace

// Judges only the top node, from its syntactic kind; check_boolean unwraps aliases before calling.
bool can_be_boolean(const ql::Expression& e) {
  switch (e.kind()) {
    case ql::ExpressionKind::StringOpE:
    case ql::ExpressionKind::ListOpE:
    case ql::ExpressionKind::ListE:
    case ql::ExpressionKind::ListComprehensionE:
    case ql::ExpressionKind::PatternComprehensionE:
    case ql::ExpressionKind::ArithmeticE:
    case ql::ExpressionKind::MapE:
      return false;
    case ql::ExpressionKind::ValueE: {
      const auto kind = ql::prim_kind(std::get<ql::PrimV>(e.node));
      // WHERE null and WHERE true pass, while WHERE 1 is rejected.
      return kind == ql::PrimKind::NullV || kind == ql::PrimKind::BoolV;
    }
    default:
      // Variables, function calls and other kinds not listed pass, as their syntax does not rule
      // out a boolean.
      return true;
  }
}

void validate_clauses(const std::vector<ql::Clause>& clauses) {
  Validator validator;
  for (const ql::Clause& clause : clauses) validator.run(VisitClause{&clause});
}

void validate_statement(const EngineStatement& statement) {
  for_each_clause_list(statement, [](const auto& clauses) { validate_clauses(clauses); });
}

}  // namespace zarn::engine
