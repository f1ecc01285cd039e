/*
 * Supplies the Stage 3 answers to the hooks of the shared scalar writer, mostly by handing ids to
 * helpers that write the SQL. The larger part writes list comprehensions, either over the JSON
 * text of the source list or directly over the rows of a path table. While a comprehension's body
 * is written, iterators_ maps its variable to the SQL of the current element and
 * comprehension_depth_ numbers its row alias. Both are put back afterwards, so nested
 * comprehensions see the outer variables.
 */
#include "core/backends/default/staged/stage3/stage3_scalar_writer.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/read/return_only_sql.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/unwind_expr_entities.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged {

EngineError Stage3ScalarWriter::refusal(std::string_view message) const { return stage3_shape_error(message); }

// Which end was asked for does not matter here, since the id passed in is already that of the end
// node.
std::string Stage3ScalarWriter::end_node_value_sql(engine::ir::ScalarFunction, std::string_view id) {
  return sql::runtime_node_ref_sql(id);
}

std::string Stage3ScalarWriter::key_names_table() const { return key_names_table_sql(); }

std::string Stage3ScalarWriter::relationship_type_of_value_sql(std::string_view x) {
  return rel_type_name_sql(fmt::format("zarn_cypher_type_edge_id({})", x));
}

namespace {

using Expr = engine::ir::ResolvedIRExpr;

// Whether `expr` reads the comprehension element `alias` only by its
// properties (alias.key): a variable it names may be the element whole.
bool reads_only_properties_of(const Expr& expr, const std::string& alias, std::size_t depth = 0) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  // Any variable counts as a whole read, even one other than the element, so the answer errs
  // towards building the objects.
  if (expr.get_if<Expr::Var>() != nullptr) return false;
  if (const auto* field = expr.get_if<Expr::RowField>(); field != nullptr && field->alias == alias) {
    return !is_whole_value_field(field->field);
  }
  // An inner comprehension that reuses the name hides the outer element, so its field reads cannot
  // be told apart by alias and the shortcut is given up.
  if (const auto* inner = expr.get_if<Expr::ListComprehension>(); inner != nullptr && inner->iterator_alias == alias) {
    return false;
  }
  bool only = true;
  engine::ir::for_each_child(expr, [&](const Expr& child) { only = only && reads_only_properties_of(child, alias, depth); });
  return only;
}

}  // namespace

std::string Stage3ScalarWriter::list_comprehension_sql(const Expr::ListComprehension& comprehension) {
  const std::string row = fmt::format("{}{}", comprehension_row_, comprehension_depth_);
  // Over a path's nodes or relationships read by their properties only, the
  // element is a reference walked from the path's rows, so no element's
  // object is built.
  std::optional<PathRows> path;
  // Without a transform the result would hold the elements themselves, so the path route needs
  // one.
  if (comprehension.transform &&
      reads_only_properties_of(**comprehension.transform, comprehension.iterator_alias) &&
      (!comprehension.condition || reads_only_properties_of(**comprehension.condition, comprehension.iterator_alias))) {
    path = path_rows_of(*comprehension.source, row);
  }
  // The source is written before the variable is bound, so a name it shares with the iterator
  // still means the outer variable.
  const std::string source = path ? "" : sql::value_to_json_text_paren_sql(sql(*comprehension.source));
  // The whole map is kept, because the binding below may overwrite an outer comprehension's
  // variable of the same name.
  std::map<std::string, std::string> saved = iterators_;
  iterators_[comprehension.iterator_alias] = path ? path->rows.element : sql::json_each_value_sql(row);
  // The row alias above took the old depth. Raising it now gives a comprehension inside the
  // condition or transform the next number, so the two aliases differ.
  ++comprehension_depth_;
  const std::string condition = comprehension.condition ? sql(**comprehension.condition) : "";
  const std::string element =
      comprehension.transform ? sql(**comprehension.transform) : iterators_[comprehension.iterator_alias];
  --comprehension_depth_;
  iterators_ = std::move(saved);
  if (path) {
    return path_element_list_sql(path->index, path->row_key, path->rows, sql::value_to_json_text_paren_sql(element),
                                 condition);
  }
  return sql::read::comprehension_list_of_parts_sql(source, row, element, condition);
}

// Returns none for any other source, for a negative slot and for a path without a row key. The
// comprehension then walks the JSON list instead.
std::optional<Stage3ScalarWriter::PathRows> Stage3ScalarWriter::path_rows_of(const Expr& source,
                                                                            std::string_view alias) const {
  using S = engine::ir::ResolvedGraphSelector;
  // nodes(p) and relationships(p) as graph selectors or over a reference.
  const auto ref_of = [](const auto* part) -> std::optional<engine::ir::Slot> {
    const auto* ref = part == nullptr ? nullptr : part->arg->template get_if<Expr::RuntimePathRef>();
    if (ref == nullptr) return std::nullopt;
    return ref->var;
  };
  const auto* graph = source.get_if<Expr::Graph>();
  const auto* node_part = graph == nullptr ? nullptr : std::get_if<S::PathNodes>(&graph->selector.node);
  const auto* rel_part = graph == nullptr ? nullptr : std::get_if<S::PathRels>(&graph->selector.node);
  // Both spellings of nodes(p) set this flag; when it is false and a path is found, the source is
  // relationships(p).
  const bool nodes = node_part != nullptr || source.get_if<Expr::PathNodes>() != nullptr;
  std::optional<engine::ir::Slot> path = node_part != nullptr  ? std::optional(node_part->var)
                                         : rel_part != nullptr ? std::optional(rel_part->var)
                                                               : ref_of(source.get_if<Expr::PathNodes>());
  if (!path) path = ref_of(source.get_if<Expr::PathRels>());
  if (!path || *path < 0) return std::nullopt;
  std::optional<std::string> key = path_row_key(*path);
  if (!key) return std::nullopt;
  // The cast is sound only because negative slots have returned above.
  const auto index = static_cast<std::uint64_t>(*path);
  PathElementRows rows = path_element_rows_sql(index, *key, nodes, alias);
  return PathRows{index, std::move(*key), std::move(rows)};
}

std::string Stage3ScalarWriter::element_sql(const Expr& item) {
  return computed_element_sql(item, unwind_entity_json_sql);
}

sql::EntityObjectSql Stage3ScalarWriter::entity_object_by_id() const { return unwind_entity_json_sql; }

// The pointer leads into iterators_ and must not be kept past the writing of the current body,
// because restoring the saved map destroys the entry.
const std::string* Stage3ScalarWriter::iterator_element(const std::string& alias) const {
  const auto found = iterators_.find(alias);
  return found == iterators_.end() ? nullptr : &found->second;
}

}  // namespace zarn::staged
