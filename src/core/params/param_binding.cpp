// Binding parameters into a statement's syntax tree. The walk keeps its own
// stack: expressions can nest far deeper than the machine stack allows.

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "base/engine_error.h"
#include "core/params/tree_items.h"
#include "core/query_params.h"
#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn {
namespace {

using ql::Expression;
using ql::MapEntry;

template <class T>
bool all_of_kind(const std::vector<ParamValue>& items) {
  return std::all_of(items.begin(), items.end(),
                     [](const ParamValue& v) { return std::holds_alternative<T>(v.data); });
}

// Every item must already hold a T, as all_of_kind<T> establishes; std::get throws on any other
// kind.
template <class T>
ql::PrimV typed_list_literal(const std::vector<ParamValue>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& v : items) out.push_back(std::get<T>(v.data));
  return ql::PrimV(std::move(out));
}

// A list whose items share one scalar kind becomes a single typed literal, others a list of
// expressions. [1, 2] becomes a vector of int64, while [1, 2.5] takes the general path because
// integers are not widened to doubles.
Expression list_to_expr(const std::vector<ParamValue>& items) {
  // std::all_of is true for no items, so without this test an empty list would come out as a typed
  // list of bools.
  if (!items.empty()) {
    if (all_of_kind<bool>(items)) return typed_list_literal<bool>(items);
    if (all_of_kind<std::int64_t>(items)) return typed_list_literal<std::int64_t>(items);
    if (all_of_kind<double>(items)) return typed_list_literal<double>(items);
    if (all_of_kind<std::string>(items)) return typed_list_literal<std::string>(items);
  }
  ql::ListV list;
  list.elements.reserve(items.size());
  for (const auto& item : items) list.elements.push_back(param_value_to_expr(item));
  return list;
}

// Recurses once per nesting level of the value, directly for maps and row batches and through
// list_to_expr for lists. It does no checking itself; param_value_to_expr checks the value before
// calling it.
Expression value_to_expr(const ParamValue& value) {
  return std::visit(
      types::Overload{
          [](std::monostate) { return Expression(ql::PrimV(ql::NullV{})); },
          [](bool b) { return Expression(ql::PrimV(b)); },
          [](std::int64_t i) { return Expression(ql::PrimV(i)); },
          [](double f) { return Expression(ql::PrimV(f)); },
          [](const std::string& s) { return Expression(ql::PrimV(s)); },
          [](const std::vector<ParamValue>& items) { return list_to_expr(items); },
          [](const ParamMap& members) {
            ql::MapE map;
            map.entries.reserve(members.size());
            for (const auto& [key, item] : members) map.entries.push_back(MapEntry{key, value_to_expr(item)});
            return Expression(std::move(map));
          },
          [](const std::shared_ptr<const RowBatch>& batch) {
            ql::ListV list;
            list.elements.reserve(batch->rows.size());
            for (const auto& row : batch->rows) {
              ql::MapE map;
              // An absent cell leaves its key out of the map instead of writing null: columns a
              // and b with a row of 1 and an absent cell give {a: 1}. Cells beyond the last column
              // are ignored, and a short row simply lacks the later keys.
              for (std::size_t c = 0; c < row.size() && c < batch->columns.size(); ++c)
                if (row[c]) map.entries.push_back(MapEntry{batch->columns[c], value_to_expr(*row[c])});
              list.elements.emplace_back(std::move(map));
            }
            return Expression(std::move(list));
          },
      },
      value.data);
}

// Fails at the first name without a value. Substitution works in place, so parameters met earlier
// in the walk have already been replaced in the tree by then.
const ParamValue& lookup(const QueryParams& params, const std::string& name) {
  const ParamValue* value = query_params_get(params, name);
  if (value == nullptr) throw message_error("missing query parameter $" + name);
  return *value;
}

using params::TreeItem;
using params::TreeItems;

// The marker counts only as the sole entry, which is what lets expand_marker look at the front
// entry alone and replace the whole list.
bool is_parameter_marker_map(const std::vector<MapEntry>& entries) {
  return entries.size() == 1 && entries.front().key == ql::kParameterPropertiesKey;
}

// Replaces the marker entry by the entries of its map parameter.
void expand_marker(std::vector<MapEntry>& entries, const QueryParams& params) {
  const auto* param = std::get_if<ql::ParameterE>(&entries.front().value.node);
  if (param == nullptr)
    throw internal_error("pattern property parameter marker did not contain a parameter");
  const ParamValue& value = lookup(params, param->name);
  const auto* members = std::get_if<ParamMap>(&value.data);
  if (members == nullptr)
    throw message_error("query parameter $" + param->name + " used as pattern properties must be a map");
  // Built aside because param points into entries and must outlive its last use. With $props = {a:
  // 1, b: 2} the single marker entry becomes the entries a and b; an empty map leaves no entries.
  std::vector<MapEntry> expanded;
  expanded.reserve(members->size());
  for (const auto& [key, item] : *members) expanded.push_back(MapEntry{key, param_value_to_expr(item)});
  entries = std::move(expanded);
}

// Replaces parameters in place, using a stack of pointers to expressions and property lists inside
// the tree. An item is changed before anything inside it is queued, and a replaced item queues
// nothing, so no queued pointer refers to a node that was thrown away. The tree's containers must
// not be resized by anyone else during a run.
class ParamSubstitution {
 public:
  explicit ParamSubstitution(const QueryParams& params) : params_(params) {}

  // Visits the items, each before the items inside it, in source order.
  void run(TreeItems items) {
    push(items);
    while (!stack_.empty()) {
      // Copied out before the pop, which destroys the stack's own element.
      const TreeItem item = stack_.back();
      stack_.pop_back();
      TreeItems inner;
      if (auto* const* e = std::get_if<Expression*>(&item)) {
        visit_expression(**e, inner);
      } else {
        visit_properties(*std::get<std::vector<MapEntry>*>(item), inner);
      }
      push(inner);
    }
  }

 private:
  // Pushed in reverse so the first item ends on top: for a and b, a and everything inside it are
  // handled before b.
  void push(TreeItems& items) { stack_.insert(stack_.end(), items.rbegin(), items.rend()); }

  void visit_expression(Expression& e, TreeItems& inner) {
    if (auto* param = std::get_if<ql::ParameterE>(&e.node)) {
      // The literal is complete before the assignment, so param->name is still alive during the
      // lookup. Afterwards param no longer points to a live node, hence the return.
      e = param_value_to_expr(lookup(params_, param->name));  // literals hold no parameter
      return;
    }
    params::add_operand_items(inner, e);
  }

  void visit_properties(std::vector<MapEntry>& entries, TreeItems& inner) {
    if (is_parameter_marker_map(entries)) {
      expand_marker(entries, params_);
      return;
    }
    // These pointers hold because only marker lists are rebuilt, and the values of a marker list
    // are never queued.
    for (auto& entry : entries) inner.emplace_back(&entry.value);
  }

  const QueryParams& params_;
  TreeItems stack_;
};

// Stopping at the first parameter makes the walk return false, hence the negation.
bool holds_parameter(const Expression& root) {
  return !ql::walk_expression(root, [](const Expression& e) {
    return std::holds_alternative<ql::ParameterE>(e.node) ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

bool clauses_take_params(const std::vector<ql::Clause>& clauses) {
  bool found = false;
  for (const ql::Clause& clause : clauses)
    ql::for_each_clause_child(clause, [&](const Expression& e) { found = found || holds_parameter(e); });
  return found;
}

}  // namespace

// The entire value is checked before any conversion starts, so a refused value yields no
// expression.
Expression param_value_to_expr(const ParamValue& value) {
  check_query_param_value(value);
  return value_to_expr(value);
}

void substitute_params_in_expr(Expression& expression, const QueryParams& params) {
  ParamSubstitution(params).run({TreeItem(&expression)});
}

void expand_pattern_property_params(std::vector<MapEntry>& properties, const QueryParams& params) {
  ParamSubstitution(params).run({TreeItem(&properties)});
}

void substitute_params_in_clauses(std::vector<ql::Clause>& clauses, const QueryParams& params) {
  TreeItems items;
  for (auto& clause : clauses) params::add_clause_items(items, clause);
  ParamSubstitution(params).run(std::move(items));
}

// The order of collection is the order of substitution, and so decides which of several missing
// parameters is reported: WHERE, then the projected expressions, ORDER BY, SKIP and LIMIT.
void substitute_params_in_show(ql::ShowCommand& show, const QueryParams& params) {
  TreeItems items;
  const auto add = [&](std::optional<Expression>& e) {
    if (e) items.emplace_back(&*e);
  };
  add(show.where_);
  if (show.projection) {
    auto& p = *show.projection;
    for (auto& e : p.exprs) items.emplace_back(&e);
    for (auto& item : p.order_by) items.emplace_back(&item.expr);
    add(p.skip);
    add(p.limit);
  }
  ParamSubstitution(params).run(std::move(items));
}

// Reads the tree without changing it. For SHOW the answer is true even if it holds no parameter,
// in which case binding finds nothing to replace.
bool statement_takes_params(const ql::Statement& statement) {
  return std::visit(types::Overload{
                        [](const ql::QueryStatement& s) { return clauses_take_params(s.clauses); },
                        [](const ql::ExplainStatement& s) { return clauses_take_params(s.query); },
                        [](const ql::UnionStatement& s) {
                          return clauses_take_params(s.first) ||
                                 std::any_of(s.parts.begin(), s.parts.end(),
                                             [](const ql::UnionPart& part) { return clauses_take_params(part.clauses); });
                        },
                        [](const ql::AnalyzeStatement&) { return false; },
                        [](const ql::PragmaStatement&) { return false; },
                        // Only SHOW holds expressions; it is always bound, as it is rare.
                        [](const ql::Command& c) { return std::holds_alternative<ql::ShowCommand>(c); },
                    },
                    statement);
}

// Changes the statement: besides failing on a missing or unsuitable value, it leaves literals
// where the parameters stood. A caller that wants to bind the same tree to other values needs a
// copy made beforehand.
void check_statement_params(ql::Statement& statement, const QueryParams& params) {
  std::visit(types::Overload{
                 [&](ql::QueryStatement& s) { substitute_params_in_clauses(s.clauses, params); },
                 [&](ql::ExplainStatement& s) { substitute_params_in_clauses(s.query, params); },
                 [&](ql::UnionStatement& s) {
                   substitute_params_in_clauses(s.first, params);
                   for (auto& part : s.parts) substitute_params_in_clauses(part.clauses, params);
                 },
                 [&](ql::Command& c) {
                   if (auto* show = std::get_if<ql::ShowCommand>(&c)) substitute_params_in_show(*show, params);
                 },
                 [](ql::AnalyzeStatement&) {},  // ANALYZE and PRAGMA carry no expressions
                 [](ql::PragmaStatement&) {},
             },
             statement);
}

}  // namespace zarn
