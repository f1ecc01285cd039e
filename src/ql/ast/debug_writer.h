/*
 * Supplies the building blocks of the debug format: calls, lists and optionals as templates, and
 * declarations for the larger records built from them. The templates own the punctuation, and
 * their callbacks write only the content. Callbacks run immediately and in order, so they may
 * capture locals by reference.
 */
#pragma once
// Pieces of the debug text shared by debug_text.cpp (expressions) and
// debug_writer.cpp (patterns and clauses). Internal to the syntax tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ql/ast/syntax_tree.h"
#include "ql/ast/tree_writer.h"

namespace zarn::ql::debug {

using Writer = TreeWriter<Expression>;

// The plain-string twin of write_list, for values that hold no expressions. The two must keep the
// same brackets and separators, or literal lists and expression lists would look different.
template <class T, class Each>
void append_list(std::string& out, const std::vector<T>& items, Each each) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    each(items[i]);
  }
  out += ']';
}

// name(...), with `body` writing what stands in the parentheses.
template <class Body>
void write_call(Writer& w, std::string_view name, Body body) {
  w.text(name);
  w.text("(");
  body();
  w.text(")");
}

// `each` writes one element without a separator; an empty vector gives [].
template <class T, class Each>
void write_list(Writer& w, const std::vector<T>& items, Each each) {
  w.text("[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) w.text(", ");
    each(items[i]);
  }
  w.text("]");
}

// `each` runs only when a value is present and receives the value itself, not the optional. A
// variable n gives Some("n").
template <class T, class Each>
void write_optional(Writer& w, const std::optional<T>& value, Each each) {
  if (!value) {
    w.text("None");
    return;
  }
  write_call(w, "Some", [&] { each(*value); });
}

void write_quoted(Writer& w, std::string_view text);
void write_bool(Writer& w, bool value);
void write_children(Writer& w, const std::vector<Expression>& items);  // [a, b] as children
void write_strings(Writer& w, const std::vector<std::string>& items);
void write_optional_string(Writer& w, const std::optional<std::string>& value);
void write_optional_child(Writer& w, const std::optional<Box<Expression>>& value);
void write_range(Writer& w, const Range& range);
void write_where(Writer& w, const std::optional<Where>& where);
void write_map_entries(Writer& w, const std::vector<MapEntry>& entries);
void write_pattern_atom(Writer& w, const PatternAtom& atom);
void write_atoms(Writer& w, const std::vector<PatternAtom>& atoms);
void write_path_pattern(Writer& w, const PathPattern& path);  // as Pattern { ... }
void write_paths(Writer& w, const std::vector<PathPattern>& paths);
void write_clause(Writer& w, const Clause& clause);

}  // namespace zarn::ql::debug
