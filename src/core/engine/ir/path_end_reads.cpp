#include "core/engine/ir/path_end_reads.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/column_text.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/segment_visitors.h"
#include "core/engine/statement_clauses.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine::ir {

namespace path_end_reads_parts {

// A path variable and the node patterns at its two ends; an end is null
// where it may not stand for the path's node.
struct PathEnds {
  std::string path;
  ql::NodePattern* first = nullptr;
  ql::NodePattern* last = nullptr;
};

// The path variable nodes(x) reads, x being it or a pick of it out of a
// literal; null for anything else.
const std::string* nodes_of(const ql::Expression& e) {
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  if (call == nullptr || call->distinct || call->args.size() != 1 || !ascii_iequals(call->name, "nodes")) {
    return nullptr;
  }
  return held_variable(call->args.front());
}

bool is_index(const ql::Expression& e, std::int64_t wanted) {
  const auto* literal = std::get_if<ql::PrimV>(&e.node);
  const auto* index = literal != nullptr ? std::get_if<std::int64_t>(literal) : nullptr;
  return index != nullptr && *index == wanted;
}

// The path whose first (or, with `last` set, last) node `e` reads:
// head(nodes(p)), last(nodes(p)), nodes(p)[0], nodes(p)[-1].
const std::string* end_read(const ql::Expression& e, bool& last) {
  if (const auto* call = std::get_if<ql::FunctionE>(&e.node)) {
    if (call->distinct || call->args.size() != 1) return nullptr;
    last = ascii_iequals(call->name, "last");
    if (!last && !ascii_iequals(call->name, "head")) return nullptr;
    return nodes_of(call->args.front());
  }
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* access = general != nullptr ? std::get_if<ql::ListAccess>(general) : nullptr;
  if (access == nullptr) return nullptr;
  last = is_index(*access->index, -1);
  if (!last && !is_index(*access->index, 0)) return nullptr;
  return nodes_of(*access->list);
}

// Reads the ends of a set of paths in expressions.
class EndReader {
 public:
  EndReader(std::vector<PathEnds> paths, std::size_t& serial) : paths_(std::move(paths)), serial_(serial) {}

  bool reads(const ql::Expression& root) const {
    return !ql::walk_expression(root, [this](const ql::Expression& e) {
      if (end_node(e) != nullptr) return ql::WalkStep::Stop;
      return hides(e) ? ql::WalkStep::SkipChildren : ql::WalkStep::Continue;
    });
  }

  // The node's variable for every end read in root.
  void rewrite(ql::Expression& root) {
    std::vector<ql::Expression*> stack{&root};
    while (!stack.empty()) {
      ql::Expression* e = stack.back();
      stack.pop_back();
      if (ql::NodePattern* node = end_node(*e)) {
        *e = ql::Expression(ql::VarE{name_of(*node)});
        continue;
      }
      if (hides(*e)) continue;
      ql::for_each_child(*e, [&stack](ql::Expression& child) { stack.push_back(&child); });
    }
  }

  // Whether an item takes the name of a path or of a named end, other than
  // the variable itself under its own name.
  bool name_taken(const std::vector<ql::Expression>& items) const {
    return std::any_of(items.begin(), items.end(), [this](const ql::Expression& item) {
      const auto* alias = std::get_if<ql::Alias>(&item.node);
      if (alias == nullptr || !binds(alias->name)) return false;
      const auto* var = std::get_if<ql::VarE>(&alias->expr->node);
      return var == nullptr || var->name != alias->name;
    });
  }

 private:
  ql::NodePattern* end_node(const ql::Expression& e) const {
    bool last = false;
    const std::string* path = end_read(e, last);
    if (path == nullptr) return nullptr;
    for (const PathEnds& ends : paths_) {
      if (ends.path == *path) return last ? ends.last : ends.first;
    }
    return nullptr;
  }

  // Whether the name is one of the paths or of their ends (a name of the
  // engine's own may yet be given to an anonymous end).
  bool binds(const std::string& name) const {
    if (name.starts_with(kInlineElementPrefix)) return true;
    return std::any_of(paths_.begin(), paths_.end(), [&name](const PathEnds& ends) {
      const auto named = [&name](const ql::NodePattern* node) { return node != nullptr && node->var == name; };
      return ends.path == name || named(ends.first) || named(ends.last);
    });
  }

  // Whether the names read inside e may stand for something else.
  bool hides(const ql::Expression& e) const {
    if (const auto* comprehension = std::get_if<ql::ListComprehension>(&e.node)) {
      return binds(comprehension->iterator.var);
    }
    return std::holds_alternative<Box<ql::PatternComprehension>>(e.node) ||
           std::holds_alternative<ql::PatternPredicate>(e.node) ||
           std::holds_alternative<Box<ql::ExistentialBody>>(e.node);
  }

  const std::string& name_of(ql::NodePattern& node) {
    if (!node.var) node.var = std::string(kInlineElementPrefix) + "e" + std::to_string(serial_++);
    return *node.var;
  }

  std::vector<PathEnds> paths_;
  std::size_t& serial_;
};

// Whether an UNWIND follows the MATCH at `at` before its part ends.
bool part_unwinds(const std::vector<ql::Clause>& clauses, std::size_t at) {
  for (std::size_t i = at + 1; i < clauses.size(); ++i) {
    const ql::ClauseKind kind = ql::clause_kind(clauses[i]);
    if (kind == ql::ClauseKind::Unwind) return true;
    if (kind != ql::ClauseKind::Match && kind != ql::ClauseKind::OptionalMatch) return false;
  }
  return false;
}

// The named paths of a MATCH and their ends. After an OPTIONAL MATCH that
// finds nothing the path is null: an end counts only when the clause binds
// it anew, so that it is null as well. An UNWIND carries only the names the
// query gives, so past one an anonymous end is read through its path.
std::vector<PathEnds> path_ends(ql::MatchClause& match, bool optional, bool unwind_follows,
                                const engine::NameSet& declared) {
  const auto usable = [&](ql::PatternAtom& atom) -> ql::NodePattern* {
    auto* node = std::get_if<ql::NodePattern>(&atom);
    if (node == nullptr || (optional && node->var && declared.contains(*node->var))) return nullptr;
    if (unwind_follows && !node->var) return nullptr;
    return node;
  };
  std::vector<PathEnds> paths;
  for (ql::PathPattern& pattern : match.pattern) {
    if (!pattern.var || pattern.pattern.empty()) continue;
    paths.push_back(PathEnds{*pattern.var, usable(pattern.pattern.front()), usable(pattern.pattern.back())});
  }
  return paths;
}

// Every name a clause may bind.
void declare(const ql::Clause& clause, engine::NameSet& declared) {
  const auto paths = [&declared](const std::vector<ql::PathPattern>& patterns) {
    for (const ql::PathPattern& pattern : patterns) {
      if (pattern.var) declared.insert(*pattern.var);
    }
    const engine::NameSet vars = pattern_variables(patterns);
    declared.insert(vars.begin(), vars.end());
  };
  const auto items = [&declared](const std::vector<ql::Expression>& exprs) {
    for (const ql::Expression& item : exprs) {
      if (const auto* alias = std::get_if<ql::Alias>(&item.node)) declared.insert(alias->name);
    }
  };
  if (const auto* match = std::get_if<ql::MatchClause>(&clause)) paths(match->pattern);
  if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) paths(optional->match_.pattern);
  if (const auto* mandatory = std::get_if<ql::MandatoryMatchClause>(&clause)) paths(mandatory->match_.pattern);
  if (const auto* create = std::get_if<ql::CreateClause>(&clause)) paths(create->patterns);
  if (const auto* merge = std::get_if<ql::MergeClause>(&clause)) paths({merge->pattern});
  if (const auto* with = std::get_if<ql::WithClause>(&clause)) items(with->exprs);
  if (const auto* projection = std::get_if<ql::ReturnClause>(&clause)) items(projection->exprs);
  if (const auto* unwind = std::get_if<ql::UnwindClause>(&clause)) declared.insert(unwind->as_var);
  if (const auto* fulltext = std::get_if<ql::FulltextQueryNodesClause>(&clause)) {
    declared.insert({fulltext->node_var, fulltext->score_var});
  }
  if (const auto* vector = std::get_if<ql::VectorQueryNodesClause>(&clause)) {
    declared.insert({vector->node_var, vector->score_var});
  }
}

// The WITH or RETURN ending the part. Its ORDER BY and WHERE read the
// projected names first; they keep their reads, and so do the items, when
// an item takes a name the reads would stand for.
template <class Projection>
void rewrite_projection(Projection& projection, EndReader& reader) {
  constexpr bool kReturn = std::is_same_v<Projection, ql::ReturnClause>;
  std::vector<ql::Expression*> after;
  for (ql::SortItem& key : projection.order_by) after.push_back(&key.expr);
  if constexpr (!kReturn) {
    if (projection.where_) after.push_back(&projection.where_->predicate);
  }
  const bool after_reads = std::any_of(after.begin(), after.end(), [&](const ql::Expression* e) { return reader.reads(*e); });
  if (after_reads && reader.name_taken(projection.exprs)) return;
  for (ql::Expression& item : projection.exprs) {
    if (auto* alias = std::get_if<ql::Alias>(&item.node)) {
      reader.rewrite(*alias->expr);
    } else if (kReturn && reader.reads(item)) {
      std::string name = item_column_text(item);
      reader.rewrite(item);
      item = ql::Expression(ql::Alias{std::move(item), std::move(name)});
    }
  }
  for (ql::Expression* e : after) reader.rewrite(*e);
}

// The reads of the MATCH at `at` and of the clauses of its part after it.
void rewrite_part(std::vector<ql::Clause>& clauses, std::size_t at, EndReader& reader) {
  ql::MatchClause* match = std::get_if<ql::MatchClause>(&clauses[at]);
  if (match == nullptr) match = &std::get<ql::OptionalMatchClause>(clauses[at]).match_;
  if (match->where_) reader.rewrite(match->where_->predicate);
  for (std::size_t i = at + 1; i < clauses.size(); ++i) {
    ql::Clause& clause = clauses[i];
    if (auto* with = std::get_if<ql::WithClause>(&clause)) return rewrite_projection(*with, reader);
    if (auto* projection = std::get_if<ql::ReturnClause>(&clause)) return rewrite_projection(*projection, reader);
    const ql::ClauseKind kind = ql::clause_kind(clause);
    if (kind != ql::ClauseKind::Match && kind != ql::ClauseKind::OptionalMatch && kind != ql::ClauseKind::Unwind) {
      return;
    }
    ql::for_each_clause_child(clause, [&reader](ql::Expression& e) { reader.rewrite(e); });
  }
}

void rewrite_clauses(std::vector<ql::Clause>& clauses, std::size_t& serial) {
  engine::NameSet declared;
  for (std::size_t at = 0; at < clauses.size(); ++at) {
    ql::MatchClause* match = std::get_if<ql::MatchClause>(&clauses[at]);
    auto* optional = std::get_if<ql::OptionalMatchClause>(&clauses[at]);
    if (optional != nullptr) match = &optional->match_;
    if (match != nullptr) {
      std::vector<PathEnds> paths = path_ends(*match, optional != nullptr, part_unwinds(clauses, at), declared);
      if (!paths.empty()) {
        EndReader reader(std::move(paths), serial);
        rewrite_part(clauses, at, reader);
      }
    }
    declare(clauses[at], declared);
  }
}

}  // namespace path_end_reads_parts

void read_path_ends_as_nodes(ql::Statement& statement) {
  std::size_t serial = 0;
  for_each_clause_list(statement, [&serial](std::vector<ql::Clause>& clauses) {
    path_end_reads_parts::rewrite_clauses(clauses, serial);
  });
}

}  // namespace zarn::engine::ir
