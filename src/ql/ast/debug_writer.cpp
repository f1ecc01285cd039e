/*
 * Writes the parts of the tree that are not expressions themselves: clauses, patterns, ranges,
 * property lists and projections. write_clause picks a writer by clause type, and that writer
 * emits the field names in a fixed order and passes each expression it meets to w.child. Nothing
 * here keeps state between calls; the output is simply the sequence of text and child calls, so
 * reordering two calls reorders the text. Optional parts are printed even when absent, which keeps
 * a record's fields the same from one instance to the next.
 */
#include "ql/ast/debug_writer.h"

#include <array>
#include <variant>

#include "ql/lexer/debug_quoted.h"
#include "types/overload.h"

namespace zarn::ql::debug {

namespace {

using types::Overload;

// Looked up by clause.index() in write_clause, so the order must match the alternatives of Clause.
// The assertion below catches a missing name but not a misplaced one.
constexpr std::array<std::string_view, 13> kClauseNames = {
    "Match", "OptionalMatch", "MandatoryMatch", "Create", "Merge", "Set", "With", "Return",
    "Unwind", "FulltextQueryNodes", "VectorQueryNodes", "Delete", "DetachDelete",
};
static_assert(kClauseNames.size() == std::variant_size_v<Clause>);

std::string_view direction_name(Direction d) noexcept {
  // Positions follow the Direction enum, with no compile-time check between them.
  constexpr std::array<std::string_view, 4> kNames = {"LeftD", "RightD", "AnyD", "UNDEFINED"};
  return kNames[static_cast<std::size_t>(d)];
}

void write_bound(Writer& w, const std::optional<Box<Expression>>& bound) {
  // A missing bound reads Unbound and not None, because bounds have their own pair of names. A
  // range with only an end of 3 gives Range { start: Unbound, end: Bound(ValueE(IntV(3))) }.
  if (!bound) {
    w.text("Unbound");
    return;
  }
  write_call(w, "Bound", [&] { w.child(**bound); });
}

void write_sort_items(Writer& w, const std::vector<SortItem>& items) {
  write_list(w, items, [&](const SortItem& item) {
    w.text("SortItem { expr: ");
    w.child(item.expr);
    // Anything other than Asc prints as Desc, so a third sort order would need its own case here.
    w.text(item.order == SortOrder::Asc ? ", order: Asc }" : ", order: Desc }");
  });
}

void write_skip_limit(Writer& w, const std::optional<Skip>& skip, const std::optional<Limit>& limit) {
  // Opens with a comma, so this can only follow another field of the same record. A limit of 5
  // without a skip gives skip: None, limit: Some(Limit(ValueE(IntV(5)))).
  w.text(", skip: ");
  write_optional(w, skip, [&](const Skip& s) { write_call(w, "Skip", [&] { w.child(s.count); }); });
  w.text(", limit: ");
  write_optional(w, limit, [&](const Limit& l) { write_call(w, "Limit", [&] { w.child(l.count); }); });
}

void write_match(Writer& w, const MatchClause& match) {
  w.text("Match { pattern: ");
  write_paths(w, match.pattern);
  w.text(", where_: ");
  write_where(w, match.where_);
  w.text(" }");
}

// OptionalMatch and MandatoryMatch: a Match under a field match_.
void write_match_wrapper(Writer& w, std::string_view name, const MatchClause& match) {
  w.text(name);
  w.text(" { match_: ");
  // The inner record keeps its own name, giving OptionalMatch { match_: Match { ... } }.
  write_match(w, match);
  w.text(" }");
}

// With and Return; only With has a where_, after distinct.
template <class Projection>
void write_projection(Writer& w, std::string_view name, const Projection& c) {
  w.text(name);
  w.text(" { exprs: ");
  write_children(w, c.exprs);
  w.text(", distinct: ");
  write_bool(w, c.distinct);
  // Tests whether the clause type has a member where_, which lets one template serve both clauses.
  // Renaming that member in WithClause would not break the build: the field would just vanish from
  // the text.
  if constexpr (requires { c.where_; }) {
    w.text(", where_: ");
    write_where(w, c.where_);
  }
  w.text(", order_by: ");
  write_sort_items(w, c.order_by);
  write_skip_limit(w, c.skip, c.limit);
  w.text(" }");
}

// The index query clauses: name { target: ..., index_name: ..., then their
// own fields (`write_fields`), then the result variables and where_ }.
template <class IndexQuery, class Fields>
void write_index_query(Writer& w, std::string_view name, const IndexQuery& c, Fields write_fields) {
  w.text(name);
  // EntityKind is treated as two-valued: whatever is not Node prints as Relationship.
  w.text(c.target == EntityKind::Node ? " { target: Node, index_name: " : " { target: Relationship, index_name: ");
  w.child(c.index_name);
  // Runs between index_name and node_var, so each field it writes must begin with a comma and must
  // not end with one.
  write_fields();
  w.text(", node_var: ");
  write_quoted(w, c.node_var);
  w.text(", score_var: ");
  write_quoted(w, c.score_var);
  w.text(", where_: ");
  write_where(w, c.where_);
  w.text(" }");
}

}  // namespace

void write_quoted(Writer& w, std::string_view text) {
  // The quoted copy dies when this function returns, so w.text has to take the characters during
  // the call and not keep the view.
  std::string quoted;
  append_debug_quoted(quoted, text);
  w.text(quoted);
}

void write_bool(Writer& w, bool value) { w.text(value ? "true" : "false"); }

void write_children(Writer& w, const std::vector<Expression>& items) {
  write_list(w, items, [&](const Expression& e) { w.child(e); });
}

void write_strings(Writer& w, const std::vector<std::string>& items) {
  write_list(w, items, [&](const std::string& s) { write_quoted(w, s); });
}

void write_optional_string(Writer& w, const std::optional<std::string>& value) {
  write_optional(w, value, [&](const std::string& s) { write_quoted(w, s); });
}

void write_optional_child(Writer& w, const std::optional<Box<Expression>>& value) {
  // The Box is opened here so that the child is the expression itself; the box leaves no trace in
  // the text.
  write_optional(w, value, [&](const Box<Expression>& e) { w.child(*e); });
}

void write_range(Writer& w, const Range& range) {
  w.text("Range { start: ");
  write_bound(w, range.start);
  w.text(", end: ");
  write_bound(w, range.end);
  w.text(" }");
}

void write_where(Writer& w, const std::optional<Where>& where) {
  // Both layers are kept: a predicate b gives Some(Where(VarE("b"))), and no WHERE gives None.
  write_optional(w, where, [&](const Where& x) { write_call(w, "Where", [&] { w.child(x.predicate); }); });
}

void write_map_entries(Writer& w, const std::vector<MapEntry>& entries) {
  // Entries print as pairs in stored order, with nothing sorted or merged, so a repeated key shows
  // up twice. The entry a: 1 gives [("a", ValueE(IntV(1)))].
  write_list(w, entries, [&](const MapEntry& entry) {
    w.text("(");
    write_quoted(w, entry.key);
    w.text(", ");
    w.child(entry.value);
    w.text(")");
  });
}

void write_pattern_atom(Writer& w, const PatternAtom& atom) {
  std::visit(Overload{
                 [&](const NodePattern& node) {
                   w.text("NodePattern { var: ");
                   write_optional_string(w, node.var);
                   w.text(", labels: ");
                   write_strings(w, node.labels);
                   w.text(", properties: ");
                   write_map_entries(w, node.properties);
                   w.text(" }");
                 },
                 [&](const RelationPattern& rel) {
                   w.text("RelationPattern { direction: ");
                   w.text(direction_name(rel.direction));
                   w.text(", var: ");
                   write_optional_string(w, rel.var);
                   w.text(", type_: ");
                   write_strings(w, rel.type_);
                   w.text(", range: ");
                   // None means the relationship has no range at all. A range open at both ends is
                   // different and prints as Some(Range { start: Unbound, end: Unbound }).
                   write_optional(w, rel.range, [&](const Range& r) { write_range(w, r); });
                   w.text(", properties: ");
                   write_map_entries(w, rel.properties);
                   w.text(" }");
                 },
             },
             atom);
}

void write_atoms(Writer& w, const std::vector<PatternAtom>& atoms) {
  write_list(w, atoms, [&](const PatternAtom& a) { write_pattern_atom(w, a); });
}

void write_path_pattern(Writer& w, const PathPattern& path) {
  w.text("Pattern { var: ");
  write_optional_string(w, path.var);
  w.text(", pattern: ");
  write_atoms(w, path.pattern);
  w.text(" }");
}

void write_paths(Writer& w, const std::vector<PathPattern>& paths) {
  write_list(w, paths, [&](const PathPattern& p) { write_path_pattern(w, p); });
}

void write_clause(Writer& w, const Clause& clause) {
  // Used by the branches that share a writer. Match, Merge and Unwind spell their names in their
  // own literals, so changing one of those in the table alone has no effect on the text.
  const std::string_view name = kClauseNames[clause.index()];
  // For clauses that are nothing but a list of expressions: Set, Delete and DetachDelete. Deleting
  // n gives Delete([VarE("n")]).
  const auto children = [&](const std::vector<Expression>& items) {
    write_call(w, name, [&] { write_children(w, items); });
  };
  std::visit(
      Overload{
          [&](const MatchClause& c) { write_match(w, c); },
          [&](const OptionalMatchClause& c) { write_match_wrapper(w, name, c.match_); },
          [&](const MandatoryMatchClause& c) { write_match_wrapper(w, name, c.match_); },
          [&](const CreateClause& c) { write_call(w, name, [&] { write_paths(w, c.patterns); }); },
          [&](const MergeClause& c) {
            w.text("Merge { pattern: ");
            write_path_pattern(w, c.pattern);
            w.text(", on_create_set: ");
            write_children(w, c.on_create_set);
            w.text(", on_match_set: ");
            write_children(w, c.on_match_set);
            w.text(" }");
          },
          [&](const SetClause& c) { children(c.items); },
          [&](const WithClause& c) { write_projection(w, name, c); },
          [&](const ReturnClause& c) { write_projection(w, name, c); },
          [&](const UnwindClause& c) {
            w.text("Unwind { expr: ");
            w.child(c.expr);
            w.text(", as_var: ");
            write_quoted(w, c.as_var);
            w.text(" }");
          },
          [&](const FulltextQueryNodesClause& c) {
            write_index_query(w, name, c, [&] {
              w.text(", query: ");
              w.child(c.query);
              w.text(", limit: ");
              // This limit is a bare expression and not a Limit record, so it prints as
              // Some(ValueE(IntV(5))), without the Limit(...) layer that With and Return show.
              write_optional(w, c.limit, [&](const Expression& e) { w.child(e); });
            });
          },
          [&](const VectorQueryNodesClause& c) {
            write_index_query(w, name, c, [&] {
              w.text(", k: ");
              w.child(c.k);
              w.text(", query: ");
              w.child(c.query);
            });
          },
          [&](const DeleteClause& c) { children(c.exprs); },
          [&](const DetachDeleteClause& c) { children(c.exprs); },
      },
      clause);
}

}  // namespace zarn::ql::debug
