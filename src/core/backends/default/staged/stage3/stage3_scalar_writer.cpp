#include "core/backends/default/staged/stage3/stage3_scalar_writer.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/read/return_only_sql.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/unwind_expr_entities.h"

namespace zarn::staged {

EngineError Stage3ScalarWriter::refusal(std::string_view message) const { return stage3_shape_error(message); }

std::string Stage3ScalarWriter::end_node_value_sql(engine::ir::ScalarFunction, std::string_view id) {
  return sql::runtime_node_ref_sql(id);
}

std::string Stage3ScalarWriter::key_names_table() const { return key_names_table_sql(); }

std::string Stage3ScalarWriter::relationship_type_of_value_sql(std::string_view x) {
  return rel_type_name_sql(fmt::format("zarn_cypher_type_edge_id({})", x));
}

std::string Stage3ScalarWriter::list_comprehension_sql(const Expr::ListComprehension& comprehension) {
  const std::string source = sql::value_to_json_text_paren_sql(sql(*comprehension.source));
  const std::string row = fmt::format("{}{}", comprehension_row_, comprehension_depth_);
  std::map<std::string, std::string> saved = iterators_;
  iterators_[comprehension.iterator_alias] = sql::json_each_value_sql(row);
  ++comprehension_depth_;
  const std::string condition = comprehension.condition ? sql(**comprehension.condition) : "";
  const std::string element =
      comprehension.transform ? sql(**comprehension.transform) : iterators_[comprehension.iterator_alias];
  --comprehension_depth_;
  iterators_ = std::move(saved);
  return sql::read::comprehension_list_of_parts_sql(source, row, element, condition);
}

std::string Stage3ScalarWriter::element_sql(const Expr& item) {
  return computed_element_sql(item, unwind_entity_json_sql);
}

sql::EntityObjectSql Stage3ScalarWriter::entity_object_by_id() const { return unwind_entity_json_sql; }

const std::string* Stage3ScalarWriter::iterator_element(const std::string& alias) const {
  const auto found = iterators_.find(alias);
  return found == iterators_.end() ? nullptr : &found->second;
}

}  // namespace zarn::staged
