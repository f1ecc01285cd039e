/*
 * Works out which keys of each row a query of the form `UNWIND $rows AS row ...` reads. After
 * checking that shape, it has KeyCollector walk the clauses that follow and gather the key of
 * every access on the row variable. Any other use of that variable, or a second binding of its
 * name, ends the walk without an answer. No answer differs from an empty list, which says that the
 * walk met no use of the variable at all.
 */
#include "core/params/required_columns.h"

#include <algorithm>

#include "core/params/tree_items.h"
#include "core/statement_preparation.h"
#include "types/overload.h"

namespace zarn {
namespace {

using ql::Expression;

bool atoms_bind(const std::vector<ql::PatternAtom>& atoms, const std::string& var) {
  return std::any_of(atoms.begin(), atoms.end(), [&](const ql::PatternAtom& atom) {
    // The spelled-out return type yields a reference into the atom instead of a copy. An atom
    // without a name holds an empty optional, which equals no string.
    const auto& name = std::visit([](const auto& a) -> const std::optional<std::string>& { return a.var; }, atom);
    return name == var;
  });
}

bool paths_bind(const std::vector<ql::PathPattern>& paths, const std::string& var) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const ql::PathPattern& p) { return p.var == var || atoms_bind(p.pattern, var); });
}

bool clause_binds(const ql::Clause& clause, const std::string& var) {
  return std::visit(types::Overload{
                        [&](const ql::MatchClause& c) { return paths_bind(c.pattern, var); },
                        [&](const ql::OptionalMatchClause& c) { return paths_bind(c.match_.pattern, var); },
                        [&](const ql::MandatoryMatchClause& c) { return paths_bind(c.match_.pattern, var); },
                        [&](const ql::CreateClause& c) { return paths_bind(c.patterns, var); },
                        [&](const ql::MergeClause& c) {
                          return c.pattern.var == var || atoms_bind(c.pattern.pattern, var);
                        },
                        [&](const ql::UnwindClause& c) { return c.as_var == var; },
                        [&](const ql::FulltextQueryNodesClause& c) { return c.node_var == var || c.score_var == var; },
                        [&](const ql::VectorQueryNodesClause& c) { return c.node_var == var || c.score_var == var; },
                        [](const auto&) { return false; },  // aliases are met as expressions
                    },
                    clause);
}

// Null when the key is anything but a string literal, which callers take as a key not known in
// advance.
const std::string* string_key(const Expression& key) {
  const auto* p = std::get_if<ql::PrimV>(&key.node);
  return p == nullptr ? nullptr : std::get_if<std::string>(p);
}

// In a dotted access the key may be held as a variable node whose name is the key, so `row.id`
// gives id. Subscripts use string_key instead, because in `row[id]` the variable is a real
// reference with an unknown value.
const std::string* literal_key(const Expression& key) {
  if (const auto* v = std::get_if<ql::VarE>(&key.node)) return &v->name;
  return string_key(key);
}

// Walks the clauses after the UNWIND with an explicit stack; false as soon
// as the variable is used other than by a named key, or bound again.
class KeyCollector {
 public:
  explicit KeyCollector(std::string var) : var_(std::move(var)) {}

  bool run(std::vector<ql::Clause>& clauses, std::size_t from) {
    params::TreeItems items;
    // Bindings made by the clauses themselves are checked for all clauses before any expression is
    // visited; those inside expressions are found later by visit.
    for (std::size_t i = from; i < clauses.size(); ++i)
      if (!add_clause(items, clauses[i])) return false;
    push(items);
    while (!stack_.empty()) {
      const params::TreeItem item = stack_.back();
      stack_.pop_back();
      params::TreeItems inner;
      if (auto* const* e = std::get_if<Expression*>(&item)) {
        if (!visit(**e, inner)) return false;
      } else {
        for (auto& entry : *std::get<std::vector<ql::MapEntry>*>(item)) inner.emplace_back(&entry.value);
      }
      push(inner);
    }
    return true;
  }

  // Moves the list out, so the collector is spent afterwards. Each key appears once, in the order
  // the walk first met it.
  std::vector<std::string> keys() && { return std::move(keys_); }

 private:
  void push(params::TreeItems& items) { stack_.insert(stack_.end(), items.rbegin(), items.rend()); }

  bool add_clause(params::TreeItems& items, ql::Clause& clause) {
    if (clause_binds(clause, var_)) return false;
    params::add_clause_items(items, clause);
    return true;
  }

  // var.key and var['key'] read one key; any other key needs the whole map.
  bool visit(Expression& e, params::TreeItems& inner) {
    // Reached only for a variable standing by itself, as in `RETURN row`, where the whole map is
    // needed. The base of `row.key` does not get here, since that access is settled below without
    // queuing its parts.
    if (const auto* v = std::get_if<ql::VarE>(&e.node)) return v->name != var_;
    if (const auto* general = std::get_if<ql::GeneralExpr>(&e.node)) {
      const Expression* base = nullptr;
      const std::string* key = nullptr;
      if (const auto* access = std::get_if<ql::PropertyAccess>(general)) {
        base = &*access->base;
        key = literal_key(*access->key);
      } else if (const auto* subscript = std::get_if<ql::ListAccess>(general)) {
        base = &*subscript->list;
        key = string_key(*subscript->index);
      }
      const auto* var = base == nullptr ? nullptr : std::get_if<ql::VarE>(&base->node);
      if (var != nullptr && var->name == var_) {
        // `row[0]` or `row[$k]` names no fixed key, so no list of columns would be sure to
        // suffice.
        if (key == nullptr) return false;
        if (std::find(keys_.begin(), keys_.end(), *key) == keys_.end()) keys_.push_back(*key);
        // Returning here keeps the base variable off the stack; queued, it would look like a use
        // of the whole row.
        return true;
      }
    }
    // The walk tracks no scopes. In `[row IN xs | row.a]` the inner row is a different value, and
    // its keys would be mistaken for columns, so any reuse of the name gives up.
    const bool rebinds = std::visit(
        types::Overload{
            [&](const ql::Alias& a) { return a.name == var_; },
            [&](const ql::ListComprehension& c) { return c.iterator.var == var_; },
            [&](const types::Box<ql::PatternComprehension>& c) {
              return c->var_assign == var_ || atoms_bind(c->pattern, var_);
            },
            [&](const ql::PatternPredicate& p) { return atoms_bind(p.pattern, var_); },
            [&](const types::Box<ql::ExistentialBody>& b) {
              return std::visit(types::Overload{
                                    [&](const ql::ExistentialPatternWhere& w) { return paths_bind(w.pattern, var_); },
                                    [&](const ql::RegularQuery& q) {
                                      return std::any_of(q.clauses.begin(), q.clauses.end(),
                                                         [&](const ql::Clause& c) { return clause_binds(c, var_); });
                                    },
                                },
                                b->node);
            },
            [](const auto&) { return false; },
        },
        e.node);
    if (rebinds) return false;
    // For `row.a.b` the outer base is an access, not a variable, so its operands are queued and
    // the inner `row.a` then records a.
    params::add_operand_items(inner, e);
    return true;
  }

  std::string var_;
  std::vector<std::string> keys_;
  params::TreeItems stack_;
};

}  // namespace

std::optional<std::vector<std::string>> unwind_required_columns(std::vector<ql::Statement>& statements,
                                                                std::string_view param_name) {
  if (statements.size() != 1) return std::nullopt;
  auto* query = std::get_if<ql::QueryStatement>(&statements.front());
  if (query == nullptr || query->clauses.empty()) return std::nullopt;
  const auto* unwind = std::get_if<ql::UnwindClause>(&query->clauses.front());
  if (unwind == nullptr) return std::nullopt;
  // The UNWIND must take the parameter itself, not an expression around it. This has to run before
  // parameters are substituted, since a literal then stands in this place.
  const auto* param = std::get_if<ql::ParameterE>(&unwind->expr.node);
  if (param == nullptr || param->name != param_name) return std::nullopt;
  KeyCollector collector(unwind->as_var);
  // Starts at 1 because the UNWIND at 0 binds the variable itself and would be refused as a second
  // binding.
  if (!collector.run(query->clauses, 1)) return std::nullopt;
  return std::move(collector).keys();
}

std::optional<std::vector<std::string>> required_columns(std::string_view cypher, std::string_view param_name) {
  std::vector<ql::Statement> statements = parse_and_check(cypher);
  return unwind_required_columns(statements, param_name);
}

}  // namespace zarn
