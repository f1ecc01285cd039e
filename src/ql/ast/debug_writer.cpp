#include "ql/ast/debug_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <variant>

#include "types/overload.h"

namespace zarn::ql::debug {

namespace {

using types::Overload;

constexpr std::array<std::string_view, 13> kClauseNames = {
    "Match", "OptionalMatch", "MandatoryMatch", "Create", "Merge", "Set", "With", "Return",
    "Unwind", "FulltextQueryNodes", "VectorQueryNodes", "Delete", "DetachDelete",
};
static_assert(kClauseNames.size() == std::variant_size_v<Clause>);

std::string_view direction_name(Direction d) noexcept {
  constexpr std::array<std::string_view, 4> kNames = {"LeftD", "RightD", "AnyD", "UNDEFINED"};
  return kNames[static_cast<std::size_t>(d)];
}

void write_bound(Writer& w, const std::optional<Box<Expression>>& bound) {
  if (!bound) {
    w.text("Unbound");
    return;
  }
  w.text("Bound(");
  w.child(**bound);
  w.text(")");
}

void write_sort_items(Writer& w, const std::vector<SortItem>& items) {
  write_list(w, items, [&](const SortItem& item) {
    w.text("SortItem { expr: ");
    w.child(item.expr);
    w.text(item.order == SortOrder::Asc ? ", order: Asc }" : ", order: Desc }");
  });
}

void write_skip_limit(Writer& w, const std::optional<Skip>& skip, const std::optional<Limit>& limit) {
  w.text(", skip: ");
  write_optional(w, skip, [&](const Skip& s) {
    w.text("Skip(");
    w.child(s.count);
    w.text(")");
  });
  w.text(", limit: ");
  write_optional(w, limit, [&](const Limit& l) {
    w.text("Limit(");
    w.child(l.count);
    w.text(")");
  });
}

void write_match(Writer& w, const MatchClause& match) {
  w.text("Match { pattern: ");
  write_paths(w, match.pattern);
  w.text(", where_: ");
  write_where(w, match.where_);
  w.text(" }");
}

}  // namespace

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  const double magnitude = std::fabs(value);
  if (value == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    if (text.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const auto e = text.find('e');
  out += text.substr(0, e);
  out += 'e';
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '-') out += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void write_quoted(Writer& w, std::string_view text) {
  std::string quoted;
  append_quoted(quoted, text);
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
  write_optional(w, where, [&](const Where& x) {
    w.text("Where(");
    w.child(x.predicate);
    w.text(")");
  });
}

void write_map_entries(Writer& w, const std::vector<MapEntry>& entries) {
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
  const std::string_view name = kClauseNames[clause.index()];
  std::visit(
      Overload{
          [&](const MatchClause& c) { write_match(w, c); },
          [&](const OptionalMatchClause& c) {
            w.text("OptionalMatch { match_: ");
            write_match(w, c.match_);
            w.text(" }");
          },
          [&](const MandatoryMatchClause& c) {
            w.text("MandatoryMatch { match_: ");
            write_match(w, c.match_);
            w.text(" }");
          },
          [&](const CreateClause& c) {
            w.text("Create(");
            write_paths(w, c.patterns);
            w.text(")");
          },
          [&](const MergeClause& c) {
            w.text("Merge { pattern: ");
            write_path_pattern(w, c.pattern);
            w.text(", on_create_set: ");
            write_children(w, c.on_create_set);
            w.text(", on_match_set: ");
            write_children(w, c.on_match_set);
            w.text(" }");
          },
          [&](const SetClause& c) {
            w.text("Set(");
            write_children(w, c.items);
            w.text(")");
          },
          [&](const WithClause& c) {
            w.text("With { exprs: ");
            write_children(w, c.exprs);
            w.text(", distinct: ");
            write_bool(w, c.distinct);
            w.text(", where_: ");
            write_where(w, c.where_);
            w.text(", order_by: ");
            write_sort_items(w, c.order_by);
            write_skip_limit(w, c.skip, c.limit);
            w.text(" }");
          },
          [&](const ReturnClause& c) {
            w.text("Return { exprs: ");
            write_children(w, c.exprs);
            w.text(", distinct: ");
            write_bool(w, c.distinct);
            w.text(", order_by: ");
            write_sort_items(w, c.order_by);
            write_skip_limit(w, c.skip, c.limit);
            w.text(" }");
          },
          [&](const UnwindClause& c) {
            w.text("Unwind { expr: ");
            w.child(c.expr);
            w.text(", as_var: ");
            write_quoted(w, c.as_var);
            w.text(" }");
          },
          [&](const FulltextQueryNodesClause& c) {
            w.text(c.target == EntityKind::Node ? "FulltextQueryNodes { target: Node, index_name: "
                                                : "FulltextQueryNodes { target: Relationship, index_name: ");
            w.child(c.index_name);
            w.text(", query: ");
            w.child(c.query);
            w.text(", limit: ");
            write_optional(w, c.limit, [&](const Expression& e) { w.child(e); });
            w.text(", node_var: ");
            write_quoted(w, c.node_var);
            w.text(", score_var: ");
            write_quoted(w, c.score_var);
            w.text(", where_: ");
            write_where(w, c.where_);
            w.text(" }");
          },
          [&](const VectorQueryNodesClause& c) {
            w.text(c.target == EntityKind::Node ? "VectorQueryNodes { target: Node, index_name: "
                                                : "VectorQueryNodes { target: Relationship, index_name: ");
            w.child(c.index_name);
            w.text(", k: ");
            w.child(c.k);
            w.text(", query: ");
            w.child(c.query);
            w.text(", node_var: ");
            write_quoted(w, c.node_var);
            w.text(", score_var: ");
            write_quoted(w, c.score_var);
            w.text(", where_: ");
            write_where(w, c.where_);
            w.text(" }");
          },
          [&](const DeleteClause& c) {
            w.text(name);
            w.text("(");
            write_children(w, c.exprs);
            w.text(")");
          },
          [&](const DetachDeleteClause& c) {
            w.text(name);
            w.text("(");
            write_children(w, c.exprs);
            w.text(")");
          },
      },
      clause);
}

}  // namespace zarn::ql::debug
