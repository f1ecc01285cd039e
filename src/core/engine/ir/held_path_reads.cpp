#include "core/engine/ir/held_path_reads.h"

#include <cstddef>
#include <iterator>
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

namespace held_path_reads_parts {

void add_named_paths(const ql::MatchClause& match, engine::NameSet& paths) {
  for (const ql::PathPattern& pattern : match.pattern) {
    if (pattern.var) paths.insert(*pattern.var);
  }
}

// The paths a WITH passes on: those it projects as they are (p, p AS r),
// every one under *.
engine::NameSet paths_passed_on(const ql::WithClause& with, const engine::NameSet& paths) {
  engine::NameSet out;
  for (const ql::Expression& item : with.exprs) {
    if (const auto* var = std::get_if<ql::VarE>(&item.node)) {
      if (var->name == "*") out.insert(paths.begin(), paths.end());
      if (paths.contains(var->name)) out.insert(var->name);
      continue;
    }
    const auto* alias = std::get_if<ql::Alias>(&item.node);
    const auto* var = alias != nullptr ? std::get_if<ql::VarE>(&alias->expr->node) : nullptr;
    if (var != nullptr && paths.contains(var->name)) out.insert(alias->name);
  }
  return out;
}

// The path variable an UNWIND list of one member holds: [p], [[p][0]],
// [head([p])]; null for any other list.
const std::string* unwound_path(const ql::UnwindClause& unwind, const engine::NameSet& paths) {
  const auto* list = std::get_if<ql::ListV>(&unwind.expr.node);
  if (list == nullptr || list->elements.size() != 1) return nullptr;
  const std::string* held = held_variable(list->elements.front());
  return held != nullptr && paths.contains(*held) && *held != unwind.as_var ? held : nullptr;
}

// The renaming of the unwound variable to the path it holds.
struct Rename {
  std::string from;  // the UNWIND's variable
  std::string to;    // the path
};

// nodes(v), relationships(v) or length(v): they read a path variable as they
// read the path's value.
bool is_path_part_of(const ql::FunctionE& call, const std::string& name) {
  if (call.distinct || call.args.size() != 1) return false;
  const auto* var = std::get_if<ql::VarE>(&call.args.front().node);
  if (var == nullptr || var->name != name) return false;
  return ascii_iequals(call.name, "nodes") || ascii_iequals(call.name, "relationships") ||
         ascii_iequals(call.name, "length");
}

// Whether renaming the reads of `from` in `e` changes nothing but what they
// read: e's reads can be listed, no list comprehension in it binds either
// name, and each read of `from` is the argument of a path part (with
// `bare`, e may also be `from` itself). Anything else (a property read,
// size(), a comparison) could answer or fail otherwise for a path variable
// than for a value holding the path.
bool renamable(const ql::Expression& e, const Rename& rename, bool bare) {
  engine::NameSet reads;
  if (!expr_free_variables(e, reads, {})) return false;
  if (const auto* var = std::get_if<ql::VarE>(&e.node); bare && var != nullptr) return true;
  return ql::walk_expression(e, [&rename](const ql::Expression& node) {
    if (const auto* call = std::get_if<ql::FunctionE>(&node.node); call != nullptr && is_path_part_of(*call, rename.from)) {
      return ql::WalkStep::SkipChildren;
    }
    if (const auto* var = std::get_if<ql::VarE>(&node.node)) {
      return var->name == rename.from ? ql::WalkStep::Stop : ql::WalkStep::Continue;
    }
    const auto* comprehension = std::get_if<ql::ListComprehension>(&node.node);
    const bool binds = comprehension != nullptr &&
                       (comprehension->iterator.var == rename.from || comprehension->iterator.var == rename.to);
    return binds ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

bool reads_name(const ql::Expression& e, const std::string& name) {
  engine::NameSet reads;
  expr_free_variables(e, reads, {});
  return reads.contains(name);
}

// REQUIRES: renamable(root, rename, ...).
void rename_reads(ql::Expression& root, const Rename& rename) {
  std::vector<ql::Expression*> stack{&root};
  while (!stack.empty()) {
    ql::Expression* e = stack.back();
    stack.pop_back();
    if (auto* var = std::get_if<ql::VarE>(&e->node)) {
      if (var->name == rename.from) var->name = rename.to;
      continue;
    }
    ql::for_each_child(*e, [&stack](ql::Expression& child) { stack.push_back(&child); });
  }
}

// A MATCH, OPTIONAL MATCH or UNWIND between the UNWIND and the end of its
// part; false, untouched, when it cannot be renamed.
bool rename_in_clause(ql::Clause& clause, const Rename& rename) {
  const ql::ClauseKind kind = ql::clause_kind(clause);
  if (kind != ql::ClauseKind::Match && kind != ql::ClauseKind::OptionalMatch && kind != ql::ClauseKind::Unwind) {
    return false;
  }
  bool ok = true;
  ql::for_each_clause_child(std::as_const(clause),
                            [&](const ql::Expression& e) { ok = ok && renamable(e, rename, false); });
  if (ok) ql::for_each_clause_child(clause, [&rename](ql::Expression& e) { rename_reads(e, rename); });
  return ok;
}

// The item as the renamed variable's reader: the variable itself becomes the
// path under its name, and an item written without AS keeps its name.
void rename_item(ql::Expression& item, const Rename& rename) {
  if (auto* alias = std::get_if<ql::Alias>(&item.node)) {
    rename_reads(*alias->expr, rename);
    return;
  }
  if (const auto* var = std::get_if<ql::VarE>(&item.node); var != nullptr && var->name == rename.from) {
    item = ql::Expression(ql::Alias{ql::Expression(ql::VarE{rename.to}), rename.from});
    return;
  }
  if (!reads_name(item, rename.from)) return;
  std::string name = item_column_text(item);
  rename_reads(item, rename);
  item = ql::Expression(ql::Alias{std::move(item), std::move(name)});
}

// The column name an item gives, when it names one.
const std::string* item_name(const ql::Expression& item) {
  if (const auto* alias = std::get_if<ql::Alias>(&item.node)) return &alias->name;
  if (const auto* var = std::get_if<ql::VarE>(&item.node)) return &var->name;
  return nullptr;
}

const ql::Expression& item_value(const ql::Expression& item) {
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  return alias != nullptr ? *alias->expr : item;
}

// The WITH or RETURN ending the part. Only a RETURN may give the unwound
// variable itself (after a WITH the name would stand for a path variable).
// Its ORDER BY and WHERE read the projected names first: where an item takes
// the unwound name they must not read it; no item may take the path's name
// but the path itself.
template <class Projection>
bool rename_in_projection(Projection& projection, const Rename& rename) {
  constexpr bool kReturn = std::is_same_v<Projection, ql::ReturnClause>;
  bool projects_from = false;
  for (const ql::Expression& item : projection.exprs) {
    if (!renamable(item_value(item), rename, kReturn)) return false;
    const std::string* name = item_name(item);
    if (name == nullptr) continue;
    const auto* var = std::get_if<ql::VarE>(&item.node);
    if (*name == "*") return false;
    if (*name == rename.to && (var == nullptr || var->name != rename.to)) return false;
    projects_from = projects_from || *name == rename.from;
  }
  std::vector<ql::Expression*> after;
  for (ql::SortItem& key : projection.order_by) after.push_back(&key.expr);
  if constexpr (!kReturn) {
    if (projection.where_) after.push_back(&projection.where_->predicate);
  }
  for (const ql::Expression* e : after) {
    if (projects_from ? reads_name(*e, rename.from) : !renamable(*e, rename, false)) return false;
  }
  for (ql::Expression& item : projection.exprs) rename_item(item, rename);
  if (!projects_from) {
    for (ql::Expression* e : after) rename_reads(*e, rename);
  }
  return true;
}

bool rename_in_part_end(ql::Clause& clause, const Rename& rename) {
  if (auto* with = std::get_if<ql::WithClause>(&clause)) return rename_in_projection(*with, rename);
  return rename_in_projection(std::get<ql::ReturnClause>(clause), rename);
}

// Drops the UNWIND at `at` and renames its variable in the clauses after it,
// up to and including the WITH or RETURN ending its part; false, the list
// untouched, where that is not sound.
bool drop_unwind(std::vector<ql::Clause>& clauses, std::size_t at, const Rename& rename) {
  std::size_t end = at + 1;
  while (end < clauses.size() && ql::clause_kind(clauses[end]) != ql::ClauseKind::With &&
         ql::clause_kind(clauses[end]) != ql::ClauseKind::Return) {
    ++end;
  }
  if (end == clauses.size()) return false;
  const auto first = clauses.begin() + static_cast<std::ptrdiff_t>(at) + 1;
  const auto last = clauses.begin() + static_cast<std::ptrdiff_t>(end) + 1;
  std::vector<ql::Clause> renamed(first, last);
  for (std::size_t i = 0; i + 1 < renamed.size(); ++i) {
    if (!rename_in_clause(renamed[i], rename)) return false;
  }
  if (!rename_in_part_end(renamed.back(), rename)) return false;
  std::move(renamed.begin(), renamed.end(), first);
  clauses.erase(first - 1);
  return true;
}

// A RETURN item that picks a path out of a literal ([p][0], head([p]),
// {k: p}.k) is the path itself, read as the path variable rather than built
// into the literal and picked out again; it keeps its name. Not an item the
// ORDER BY reads (it would sort by a path variable, not a value), nor one
// of a WITH (later clauses would read a path variable).
void read_picked_paths(ql::ReturnClause& projection, const engine::NameSet& paths) {
  engine::NameSet sorted_by;
  for (const ql::SortItem& key : projection.order_by) expr_free_variables(key.expr, sorted_by, {});
  for (ql::Expression& item : projection.exprs) {
    auto* alias = std::get_if<ql::Alias>(&item.node);
    if (alias != nullptr && sorted_by.contains(alias->name)) continue;
    ql::Expression& value = alias != nullptr ? *alias->expr : item;
    if (std::holds_alternative<ql::VarE>(value.node)) continue;
    const std::string* held = held_variable(value);
    if (held == nullptr || !paths.contains(*held)) continue;
    ql::Expression path(ql::VarE{*held});
    if (alias != nullptr) {
      value = std::move(path);
      continue;
    }
    std::string name = item_column_text(item);
    item = ql::Expression(ql::Alias{std::move(path), std::move(name)});
  }
}

void rewrite_clauses(std::vector<ql::Clause>& clauses) {
  engine::NameSet paths;
  for (std::size_t at = 0; at < clauses.size();) {
    ql::Clause& clause = clauses[at];
    if (const auto* unwind = std::get_if<ql::UnwindClause>(&clause)) {
      if (const std::string* path = unwound_path(*unwind, paths)) {
        // The clause at `at` is the one after the dropped UNWIND.
        if (drop_unwind(clauses, at, Rename{unwind->as_var, *path})) continue;
      }
    } else if (const auto* match = std::get_if<ql::MatchClause>(&clause)) {
      add_named_paths(*match, paths);
    } else if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) {
      add_named_paths(optional->match_, paths);
    } else if (const auto* with = std::get_if<ql::WithClause>(&clause)) {
      paths = paths_passed_on(*with, paths);
    } else if (auto* projection = std::get_if<ql::ReturnClause>(&clause)) {
      read_picked_paths(*projection, paths);
    }
    ++at;
  }
}

}  // namespace held_path_reads_parts

void read_held_paths_as_variables(ql::Statement& statement) {
  for_each_clause_list(statement, [](std::vector<ql::Clause>& clauses) {
    held_path_reads_parts::rewrite_clauses(clauses);
  });
}

}  // namespace zarn::engine::ir
