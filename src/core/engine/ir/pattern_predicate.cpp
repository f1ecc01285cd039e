/*
 * Turns a syntax-tree pattern into alternating node and relationship elements, tied to the
 * enclosing query by the names both share. lower_pattern_predicate_sym lowers the elements; the
 * EXISTS pattern form and the pattern comprehension check their aliases first, then call it, then
 * add the inner WHERE to its result. A full-query body goes another way: its clauses are kept as
 * syntax, and CorrelationCollector walks them for the outer variables they use. The outer query is
 * known here only through the classifier, which is asked for the kind of a name.
 */
#include "core/engine/ir/pattern_predicate.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/range_bounds.h"
#include "core/engine/ir/syntax_operators.h"
#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace pattern_predicate_lowering {

std::string kind_text(VarKind kind) { return std::string(ir_name(kind)); }

// "{subject} alias 'x' is a Edge, expected Node": the name is a graph
// variable of the other kind outside.
[[noreturn]] void refuse_alias_kind(std::string_view subject, const std::string& name, VarKind outer_kind,
                                    VarKind required) {
  throw invalid_query(std::string(subject) + " alias '" + name + "' is a " + kind_text(outer_kind) +
                      ", expected " + kind_text(required));
}

// An anonymous element has neither part, a local name has the alias alone, and a name shared with
// the outer query has both.
struct PatternAlias {
  std::optional<std::string> alias;
  std::optional<IRPatternCorrelation> correlation;
};

// A name the outer query knows with the kind the element's position needs
// is the same entity; a name it does not know as a graph variable is local.
PatternAlias lower_pattern_alias(const std::optional<std::string>& name, VarKind required,
                                 const VarClassifier& outer, VarSet& correlated) {
  if (!name) return {};
  const auto outer_kind = outer(*name);
  if (!outer_kind) return {name, std::nullopt};
  if (*outer_kind != required) {
    refuse_alias_kind("pattern predicate", *name, *outer_kind, required);
  }
  // A name at two positions, as in (a)-[:KNOWS]->(a), passes here twice, and each of the two
  // elements gets its own correlation.
  correlated.insert(*name);
  return {name, IRPatternCorrelation{*name, required, *name}};
}

// Entries keep their written order, and a key written twice stays as two entries. The first value
// that does not fold ends the lowering with an error naming its key.
LiteralProps lower_pattern_props(const std::vector<ql::MapEntry>& properties) {
  LiteralProps out;
  out.reserve(properties.size());
  for (const ql::MapEntry& entry : properties) {
    auto value = fold_arith(entry.value);
    if (!value) {
      throw invalid_query("pattern predicate property '" + entry.key +
                          "' must use a literal value for now");
    }
    out.emplace_back(entry.key, std::move(*value));
  }
  return out;
}

// A relationship without a range stays nullopt, which keeps a plain hop apart from a written
// range. Only a missing lower bound gets a default: *..3 becomes min 1 and max 3, while the upper
// bound is passed on as range_bound_int gives it.
std::optional<RangeSpec> pattern_range(const std::optional<ql::Range>& range) {
  if (!range) return std::nullopt;
  RangeSpec spec{range_bound_int(range->start), range_bound_int(range->end)};
  if (!spec.min) spec.min = 1;
  return spec;
}

using LocalKinds = std::unordered_map<std::string, VarKind>;

// The variables the pattern names, each with the kind of its position; a
// name at both kinds of position, or at a position whose kind the outer
// query contradicts, is refused.
LocalKinds check_local_vars(const std::vector<ql::PatternAtom>& pattern, const VarClassifier& outer,
                            std::string_view subject) {
  LocalKinds kinds;
  // The map has no order of its own, so this list keeps the first appearances; with several
  // conflicting aliases it decides which one the error names.
  std::vector<std::pair<std::string, VarKind>> in_order;
  const auto record = [&](const std::optional<std::string>& name, VarKind kind) {
    if (!name) return;
    // emplace leaves an earlier kind in place, so for (x)-[x]->() the name stays a Node and the
    // message reads "used as both Node and Edge".
    const auto [it, added] = kinds.emplace(*name, kind);
    if (added) {
      in_order.emplace_back(*name, kind);
    } else if (it->second != kind) {
      throw invalid_query(std::string(subject) + " alias '" + *name + "' is used as both " +
                          kind_text(it->second) + " and " + kind_text(kind));
    }
  };
  for (const ql::PatternAtom& atom : pattern) {
    std::visit(types::Overload{
                   [&](const ql::NodePattern& node) { record(node.var, VarKind::Node); },
                   [&](const ql::RelationPattern& rel) { record(rel.var, VarKind::Edge); },
               },
               atom);
  }
  // A second pass, so that a name used at both kinds of position anywhere in the pattern is
  // reported before a conflict with the outer query.
  for (const auto& [name, kind] : in_order) {
    const auto outer_kind = outer(name);
    if (outer_kind && *outer_kind != kind) refuse_alias_kind(subject, name, *outer_kind, kind);
  }
  return kinds;
}

// The pattern with its inner WHERE (`subject` names the construct in
// messages), lowered with the pattern's own
// variables known first.
LoweredPatternTest lower_pattern_with_where(const std::vector<ql::PatternAtom>& pattern,
                                            const std::optional<ql::Where>& where,
                                            const VarClassifier& outer, std::string_view subject) {
  // Must run before the lowering. lower_pattern_alias would refuse a wrong outer kind too, but
  // with "pattern predicate" as the subject, and only after the properties of earlier elements had
  // been lowered.
  const LocalKinds local = check_local_vars(pattern, outer, subject);
  LoweredPatternTest test = lower_pattern_predicate_sym(pattern, outer);
  if (where) {
    // In (a)-[:KNOWS]->(b) with only a known outside, the WHERE could not tell that b is a node
    // from the outer classifier alone.
    const VarClassifier local_first = [&local, &outer](const std::string& name) {
      return var_kind_with_local_map(local, outer, name);
    };
    // lower_pattern_predicate_sym returns no other alternative than ExistsPattern, so this get
    // cannot throw. A change to what it returns has to be followed here and in
    // lower_pattern_comprehension.
    auto& exists = std::get<WhereIR::ExistsPattern>(test.filter.node);
    exists.value.where_.emplace(lower_where(where->predicate, local_first));
  }
  return test;
}

// ---- correlations of a full-query body ------------------------------------------------

class CorrelationCollector {
 public:
  // The classifier is held by reference and has to outlive the collector.
  explicit CorrelationCollector(const VarClassifier& outer) : outer_(outer) {}

  // Both steps are needed: a name standing as a pattern element is not an expression, so the walk
  // over the children would pass it by.
  void clause(const ql::Clause& clause) {
    clause_patterns(clause);
    ql::for_each_clause_child(clause, [this](const ql::Expression& e) { expression(e); });
  }

  // Moves the list out but leaves seen_ filled, so it is the last call on a collector.
  SubqueryCorrelations take() { return std::move(found_); }

 private:
  void expression(const ql::Expression& root) {
    ql::walk_expression(root, [this](const ql::Expression& e) {
      std::visit(types::Overload{
                     [&](const ql::VarE& var) {
                       // A bare reference has no position to agree with, so whatever graph kind
                       // the name has outside is taken.
                       if (const auto kind = outer_(var.name)) record(var.name, *kind);
                     },
                     [&](const ql::PatternPredicate& p) { atoms(p.pattern); },
                     [&](const Box<ql::PatternComprehension>& c) { atoms(c->pattern); },
                     [&](const Box<ql::ExistentialBody>& body) {
                       // The body's expressions are children of this node;
                       // its pattern elements are not.
                       std::visit(types::Overload{
                                      [&](const ql::ExistentialPatternWhere& b) { paths(b.pattern); },
                                      [&](const ql::RegularQuery& q) {
                                        // Only the patterns are taken here; calling clause()
                                        // instead would walk the body's expressions a second time.
                                        for (const ql::Clause& c : q.clauses) clause_patterns(c);
                                      },
                                  },
                                  body->node);
                     },
                     // Every other expression reads names only through its children.
                     [](const auto&) {},
                 },
                 e.node);
      return ql::WalkStep::Continue;
    });
  }

  void clause_patterns(const ql::Clause& clause) {
    // There is no catch-all: a clause type added to the variant fails to compile until it is
    // decided here whether it holds patterns.
    std::visit(types::Overload{
                   [&](const ql::MatchClause& c) { paths(c.pattern); },
                   [&](const ql::OptionalMatchClause& c) { paths(c.match_.pattern); },
                   [&](const ql::MandatoryMatchClause& c) { paths(c.match_.pattern); },
                   [&](const ql::CreateClause& c) { paths(c.patterns); },
                   [&](const ql::MergeClause& c) { atoms(c.pattern.pattern); },
                   // No pattern: their expressions are walked by clause().
                   [](const ql::SetClause&) {},
                   [](const ql::WithClause&) {},
                   [](const ql::ReturnClause&) {},
                   [](const ql::UnwindClause&) {},
                   [](const ql::FulltextQueryNodesClause&) {},
                   [](const ql::VectorQueryNodesClause&) {},
                   [](const ql::DeleteClause&) {},
                   [](const ql::DetachDeleteClause&) {},
               },
               clause);
  }

  void paths(const std::vector<ql::PathPattern>& patterns) {
    for (const ql::PathPattern& path : patterns) atoms(path.pattern);
  }

  void atoms(const std::vector<ql::PatternAtom>& pattern) {
    for (const ql::PatternAtom& atom : pattern) {
      std::visit(types::Overload{
                     [&](const ql::NodePattern& node) { element(node.var, VarKind::Node); },
                     [&](const ql::RelationPattern& rel) { element(rel.var, VarKind::Edge); },
                 },
                 atom);
    }
  }

  void element(const std::optional<std::string>& name, VarKind position) {
    // An unknown name classifies as empty, which equals no position, so local names drop out. A
    // name of the other kind outside is passed over as well instead of refused, which is how
    // lower_exists_query gets by without alias errors.
    if (name && outer_(*name) == position) record(*name, position);
  }

  void record(const std::string& name, VarKind kind) {
    // The set keeps repeats out while the vector keeps the order. Both callers pass the outer
    // kind, so a repeat could not bring a different one.
    if (seen_.insert(name).second) found_.emplace_back(name, kind);
  }

  const VarClassifier& outer_;
  SubqueryCorrelations found_;
  std::set<std::string> seen_;
};

}  // namespace pattern_predicate_lowering

LoweredPatternTest lower_pattern_predicate_sym(const std::vector<ql::PatternAtom>& pattern,
                                               const VarClassifier& outer) {
  using namespace pattern_predicate_lowering;
  // Checked ahead of the parity test, which would also catch a size of 0 but with the message
  // about alternation.
  if (pattern.empty()) throw invalid_query("pattern predicate must not be empty");
  const auto refuse_shape = [] {
    throw invalid_query("pattern predicate must alternate node and relationship elements");
  };
  // A pattern that begins and ends with a node has an odd number of atoms: (a)-[r]->(b) has 3.
  // Parity alone does not prove the order, so the loop also requires a node at indexes 0 and 2 and
  // a relationship at index 1.
  if (pattern.size() % 2 == 0) refuse_shape();
  IRExistsPattern exists;
  VarSet correlated;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool node_position = i % 2 == 0;
    if (const auto* node = std::get_if<ql::NodePattern>(&pattern[i])) {
      if (!node_position) refuse_shape();
      // The alias goes before the properties, so an element with both a wrong alias and a value
      // that does not fold reports the alias.
      PatternAlias alias = lower_pattern_alias(node->var, VarKind::Node, outer, correlated);
      LiteralProps props = lower_pattern_props(node->properties);
      exists.elements.emplace_back(IRPatternElement::Node{std::move(alias.alias), std::move(alias.correlation),
                                                          node->labels, std::move(props)});
      continue;
    }
    if (node_position) refuse_shape();
    // Nodes were handled above and a relationship is the only other kind of atom, so this get
    // cannot fail.
    const auto& rel = std::get<ql::RelationPattern>(pattern[i]);
    PatternAlias alias = lower_pattern_alias(rel.var, VarKind::Edge, outer, correlated);
    LiteralProps props = lower_pattern_props(rel.properties);
    exists.elements.emplace_back(IRPatternElement::Edge{std::move(alias.alias), std::move(alias.correlation),
                                                        ir_direction(rel.direction), rel.type_,
                                                        pattern_range(rel.range), std::move(props)});
  }
  return {std::move(correlated), WhereIR::ExistsPattern{std::move(exists)}};
}

LoweredPatternTest lower_exists_subquery(const ql::ExistentialPatternWhere& body,
                                         const VarClassifier& outer) {
  using namespace pattern_predicate_lowering;
  // This refuses an empty list as well as several parts, so front() below has an element to
  // return.
  if (body.pattern.size() != 1) {
    throw invalid_query("existential subquery pattern form currently supports exactly one pattern part");
  }
  if (body.pattern.front().var) {
    throw invalid_query("existential subquery path variables are not supported yet");
  }
  return lower_pattern_with_where(body.pattern.front().pattern, body.where_, outer,
                                  "existential subquery");
}

WhereIR lower_exists_query(const ql::RegularQuery& body, const VarClassifier& outer) {
  IRExistsSubquery subquery{body.clauses, {}};
  // With n a node outside, the body MATCH (n)-[:KNOWS]->(m) RETURN m gives one correlation, for n;
  // m is unknown to the outer classifier and is left out both as an element and in the RETURN.
  for (const auto& [name, kind] : collect_subquery_correlations(body.clauses, outer)) {
    subquery.correlations.push_back(IRPatternCorrelation{name, kind, name});
  }
  return WhereIR::ExistsSubquery{std::move(subquery)};
}

IRExistsPattern lower_pattern_comprehension(const ql::PatternComprehension& comprehension,
                                            const VarClassifier& outer) {
  using namespace pattern_predicate_lowering;
  if (comprehension.var_assign) {
    throw invalid_query("pattern comprehension path variables are not supported yet");
  }
  LoweredPatternTest test = lower_pattern_with_where(comprehension.pattern, comprehension.where_, outer,
                                                     "pattern comprehension");
  // The set of correlated names is dropped here; the elements still carry their own correlations.
  return std::move(std::get<WhereIR::ExistsPattern>(test.filter.node).value);
}

// Only the argument's top node is looked at, so a comprehension nested in another expression gives
// nullopt. One that cannot be lowered, such as one binding a path, throws instead of giving
// nullopt.
std::optional<IRExpr> pattern_comprehension_size(const ql::Expression& argument, const VarClassifier& outer) {
  const auto* comprehension = std::get_if<Box<ql::PatternComprehension>>(&argument.node);
  if (comprehension == nullptr) return std::nullopt;
  return IRExpr::PatternCount{Box<IRExistsPattern>(lower_pattern_comprehension(**comprehension, outer))};
}

SubqueryCorrelations collect_subquery_correlations(const std::vector<ql::Clause>& clauses,
                                                             const VarClassifier& outer) {
  using namespace pattern_predicate_lowering;
  // One collector serves all the clauses, so a name found in the first is not listed again for a
  // later one.
  CorrelationCollector collector(outer);
  for (const ql::Clause& clause : clauses) collector.clause(clause);
  return collector.take();
}

}  // namespace zarn::engine::ir
