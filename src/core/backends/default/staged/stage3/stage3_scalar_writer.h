#pragma once
// The scalar writer Stage 3's per-row expressions share (the list of a
// dynamic UNWIND, the deferred filters of a filled binds table). Stage 3
// reads no dictionary table: a relationship's end stays its reference, key
// names come from the statement's key table, entities inside JSON are
// kind-marked objects built from the name tables, and the forms it refuses
// are Stage 3 shape errors. A list comprehension walks its source with
// json_each; while its body is written, its variable is the current element
// (iterator_element), which the routes read before the row's columns.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/sql/scalar_sql_writer.h"
#include "core/backends/default/staged/path_tables.h"

namespace zarn::staged {

class Stage3ScalarWriter : public sql::ScalarSqlWriter<engine::ir::ResolvedVar> {
 protected:
  // comprehension_row: the name prefix of the json_each rows, numbered by
  // nesting depth.
  Stage3ScalarWriter(sql::ScalarRoute route, std::string_view comprehension_row)
      : ScalarSqlWriter(route), comprehension_row_(comprehension_row) {}

  EngineError refusal(std::string_view message) const override;
  std::string end_node_value_sql(engine::ir::ScalarFunction end, std::string_view id) override;
  std::string key_names_table() const override;
  std::string relationship_type_of_value_sql(std::string_view x) override;
  // The transformed elements that pass the condition, in list order.
  std::string list_comprehension_sql(const Expr::ListComprehension& comprehension) override;
  std::string element_sql(const Expr& item) override;
  sql::EntityObjectSql entity_object_by_id() const override;

  // The current element of the comprehension being written whose variable
  // is `alias`; none outside such a comprehension.
  const std::string* iterator_element(const std::string& alias) const;

  // The key of the row in the table of the path with index `path`, when
  // the block keeps the path in a path table; default: none.
  virtual std::optional<std::string> path_row_key(engine::ir::Slot) const { return std::nullopt; }

 private:
  std::string_view comprehension_row_;
  std::map<std::string, std::string> iterators_;
  std::size_t comprehension_depth_ = 0;

  // A comprehension source nodes(p) or relationships(p) of a path whose
  // rows path_row_key finds, as those rows joined under `alias`.
  struct PathRows {
    std::uint64_t index;
    std::string row_key;
    PathElementRows rows;
  };
  std::optional<PathRows> path_rows_of(const Expr& source, std::string_view alias) const;
};

}  // namespace zarn::staged
