/*
 * Decides by counting whether a statement's parameters can stay bound values. Each entry point
 * first turns away statements with a clause outside its list. QualifyingPlaces then records a name
 * for each parameter found in an allowed place, while count_parameters counts the references in
 * all clause expressions. Only when the two totals agree does every reference stand in an allowed
 * place, so names are gathered with repeats and made unique last.
 */
#include "core/params/bindable_params.h"

#include <algorithm>
#include <cstddef>
#include <variant>

#include "ql/ast/expression_children.h"

namespace zarn {
namespace {

const ql::ParameterE* as_parameter(const ql::Expression& e) {
  return std::get_if<ql::ParameterE>(&e.node);
}

// True for `n.age`, whose base is a plain variable; false for `n.a.b`, whose base is itself a
// property access.
bool is_variable_property(const ql::Expression& e) {
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  return access != nullptr && std::holds_alternative<ql::VarE>(access->base->node) &&
         ql::is_named_property_key(*access->key);
}

// The caller reads the right operand without testing for it, so the two operators that take a
// single operand must be kept out.
bool is_ordering_comparison(ql::ComparisonOp op) {
  return op != ql::ComparisonOp::IsNull && op != ql::ComparisonOp::IsNotNull;
}

// Collects the parameters standing in qualifying places of one MATCH.
class QualifyingPlaces {
 public:
  explicit QualifyingPlaces(std::vector<std::string>& names) : names_(names) {}

  void match(const ql::MatchClause& m) {
    for (const ql::PathPattern& path : m.pattern) pattern(path);
    if (m.where_) conjuncts(m.where_->predicate);
  }

  void pattern(const ql::PathPattern& path) {
    for (const ql::PatternAtom& atom : path.pattern)
      std::visit([&](const auto& element) { properties(element.properties); }, atom);
  }

  // `var.key = $p`: the value is written as it is.
  void set_item(const ql::Expression& item) {
    const auto* general = std::get_if<ql::GeneralExpr>(&item.node);
    const auto* assign = general != nullptr ? std::get_if<ql::Assign>(general) : nullptr;
    if (assign == nullptr || !is_variable_property(*assign->target)) return;
    if (const ql::ParameterE* p = as_parameter(*assign->value)) names_.push_back(p->name);
  }

 private:
  void properties(const std::vector<ql::MapEntry>& entries) {
    for (const ql::MapEntry& entry : entries) {
      // A marker entry stands for a whole property map given by a parameter. No name is recorded
      // for it, so once the full count includes that reference the totals differ and the statement
      // does not qualify.
      if (entry.key == ql::kParameterPropertiesKey) continue;
      if (const ql::ParameterE* p = as_parameter(entry.value)) names_.push_back(p->name);
    }
  }

  // The conjuncts of AND chains, with their own stack (chains can be long).
  void conjuncts(const ql::Expression& root) {
    std::vector<const ql::Expression*> stack{&root};
    while (!stack.empty()) {
      const ql::Expression* e = stack.back();
      stack.pop_back();
      // Only AND is taken apart. For `n.a = $p OR n.b = 1` nothing is recorded, so the count of 1
      // against 0 qualifying places rejects the statement.
      if (const auto* b = std::get_if<ql::BooleanExpr>(&e->node); b != nullptr && b->op == ql::BooleanOp::And) {
        // Right goes on first so that left is popped first and conjuncts are met in source order.
        stack.push_back(&**b->right);
        stack.push_back(&*b->left);
      } else if (const auto* c = std::get_if<ql::ComparisonExpr>(&e->node);
                 c != nullptr && is_ordering_comparison(c->op)) {
        comparison(*c->left, **c->right);
      }
    }
  }

  void comparison(const ql::Expression& left, const ql::Expression& right) {
    const ql::ParameterE* p = as_parameter(left);
    // With a parameter on the left, the right side must be `var.key`; otherwise p is set from the
    // right side and the left is tested. So `n.age > $min` and `$min < n.age` both record min,
    // while `$a = $b` records nothing.
    if (p != nullptr ? is_variable_property(right) : (p = as_parameter(right)) != nullptr && is_variable_property(left))
      names_.push_back(p->name);
  }

  std::vector<std::string>& names_;
};

// Appends a name per reference, repeats included: `n.a = $x AND n.b = $x` gives 2, to be matched
// by two entries in the qualifying list. Counting distinct names instead would hide a second,
// unsuitable use of the same parameter.
std::size_t count_parameters(const std::vector<ql::Clause>& clauses, std::vector<std::string>& names) {
  std::size_t count = 0;
  const auto count_in = [&](const ql::Expression& root) {
    ql::walk_expression(root, [&](const ql::Expression& e) {
      if (const ql::ParameterE* p = as_parameter(e)) {
        ++count;
        names.push_back(p->name);
      }
      return ql::WalkStep::Continue;
    });
  };
  for (const ql::Clause& clause : clauses) ql::for_each_clause_child(clause, count_in);
  return count;
}

// Without WITH or UNWIND every variable a MATCH's WHERE reads is one of
// the patterns' nodes and relationships, never a value the planner could
// fold against the parameter.
bool read_clause(const ql::Clause& clause) {
  switch (ql::clause_kind(clause)) {
    case ql::ClauseKind::Match:
    case ql::ClauseKind::OptionalMatch:
    case ql::ClauseKind::Return:
      return true;
    default:
      return false;
  }
}

// The clauses a kept write may have: nodes found by their pattern, nothing
// carried but the pattern variables, no result.
bool write_clause(const ql::Clause& clause) {
  if (const auto* m = std::get_if<ql::MatchClause>(&clause)) return !m->where_;
  if (const auto* m = std::get_if<ql::MergeClause>(&clause)) return m->on_create_set.empty() && m->on_match_set.empty();
  return std::holds_alternative<ql::CreateClause>(clause) || std::holds_alternative<ql::SetClause>(clause);
}

// Ascending and unique when every reference stood in a qualifying place;
// empty otherwise.
std::vector<std::string> names_if_all_qualify(const std::vector<ql::Clause>& clauses, std::size_t qualifying) {
  std::vector<std::string> names;
  // For `MATCH (n {id: $id}) RETURN n.x + $d` the count is 2 but only one place qualifies, so the
  // result is empty.
  if (count_parameters(clauses, names) != qualifying || names.empty()) return {};
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::vector<std::string> bindable_param_names(const ql::Statement& statement) {
  const auto* query = std::get_if<ql::QueryStatement>(&statement);
  if (query == nullptr || !std::all_of(query->clauses.begin(), query->clauses.end(), read_clause)) return {};
  std::vector<std::string> qualifying;
  QualifyingPlaces places(qualifying);
  // RETURN adds no qualifying places, so a parameter inside it, as in LIMIT $n, makes the totals
  // differ.
  for (const ql::Clause& clause : query->clauses) {
    if (const auto* m = std::get_if<ql::MatchClause>(&clause)) places.match(*m);
    if (const auto* m = std::get_if<ql::OptionalMatchClause>(&clause)) places.match(m->match_);
  }
  return names_if_all_qualify(query->clauses, qualifying.size());
}

std::vector<std::string> kept_write_param_names(const ql::Statement& statement) {
  const auto* query = std::get_if<ql::QueryStatement>(&statement);
  if (query == nullptr || !std::all_of(query->clauses.begin(), query->clauses.end(), write_clause)) return {};
  std::vector<std::string> qualifying;
  QualifyingPlaces places(qualifying);
  for (const ql::Clause& clause : query->clauses) {
    if (const auto* m = std::get_if<ql::MatchClause>(&clause)) places.match(*m);
    if (const auto* c = std::get_if<ql::CreateClause>(&clause))
      for (const ql::PathPattern& path : c->patterns) places.pattern(path);
    if (const auto* m = std::get_if<ql::MergeClause>(&clause)) places.pattern(m->pattern);
    // For `n.x = $p` the name is recorded; for `n.x = $p + 1` the assigned value is not itself a
    // parameter, so the totals differ and the write is refused.
    if (const auto* s = std::get_if<ql::SetClause>(&clause))
      for (const ql::Expression& item : s->items) places.set_item(item);
  }
  return names_if_all_qualify(query->clauses, qualifying.size());
}

}  // namespace zarn
