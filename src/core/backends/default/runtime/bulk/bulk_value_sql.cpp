/*
 * Builds SQL text only; no query runs here. A bulk value becomes an expression over the source row
 * b and leaves through the stage 4 canonicalisation, while the comparison and lookup helpers wrap
 * expressions the caller has already written. Those helpers paste their text in as it is, some of
 * them several times.
 */
#include "core/backends/default/runtime/bulk/bulk_value_sql.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/property_lookups.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "types/overload.h"
#include "types/sql_literal.h"

namespace zarn::runtime::bulk {

std::string row_column_sql(const std::string& column) { return sql::quote_ident("b") + "." + sql::quote_ident(column); }

std::string canonical_value_sql(std::string_view value_sql) { return staged::stage4::canonical_value_sql(value_sql); }

std::string bulk_value_sql(const BulkValue& value) {
  return std::visit(types::Overload{
                        [](const types::StoredCell& cell) {
                          return canonical_value_sql(types::sql_literal_from_cell(types::stored_cell_as_ref(cell)));
                        },
                        [](const BulkColumn& column) { return canonical_value_sql(row_column_sql(column.name)); },
                        [](const BulkKeepExisting& keep) {
                          // Only the column is read here; the text holds no test for a value the
                          // node already has, so the caller has to add it.
                          return canonical_value_sql(row_column_sql(keep.column.name));
                        },
                        [](const BulkConcat& concat) {
                          // Operands keep their order because joining texts depends on it.
                          // Canonicalisation is applied once, to the finished sum, not to each
                          // operand.
                          std::vector<ConcatPart> parts;
                          for (const auto& part : concat.parts) {
                            if (const auto* column = std::get_if<BulkColumn>(&part))
                              parts.emplace_back(ConcatColumn{column->name});
                            else
                              parts.emplace_back(std::get<types::StoredCell>(part));
                          }
                          return canonical_value_sql(concat_parts_sql(parts));
                        },
                    },
                    value);
}

// 1 and 1.0 both give 'number' while the text '1' gives 'text', so grouping by class and value
// keeps the text apart from the numbers.
std::string value_class_sql(std::string_view value_sql) {
  return fmt::format("(CASE WHEN typeof({0}) IN ('integer', 'real') THEN 'number' ELSE typeof({0}) END)", value_sql);
}

// The typeof guards confine each comparison to one class. A NULL on either side fails all three
// branches, so the result is false, not NULL.
std::string joined_value_eq_sql(std::string_view value, std::string_view alias) {
  const std::string stored = fmt::format("{}.value", alias);
  return fmt::format(
      "((typeof({0}) = 'text' AND typeof({1}) = 'text' AND {1} = {0}) OR "
      "(typeof({0}) IN ('integer', 'real') AND typeof({1}) IN ('integer', 'real') AND {1} = {0}) OR "
      "(typeof({0}) = 'blob' AND typeof({1}) = 'blob' AND {2}))",
      value, stored, sql::key_value_eq_sql(stored, value));
}

// Without a key id the answer is the same NULL that the subquery gives for a node lacking the
// property. The node expression is placed inside the subquery, so it must not refer to an outer
// alias np.
std::string node_prop_sql(std::string_view node_id_sql, std::optional<std::int64_t> key_id) {
  if (!key_id) return "NULL";
  return fmt::format(
      "(SELECT np.value FROM node_property AS np WHERE np.node_id = ({}) AND np.key_id = {} LIMIT 1)", node_id_sql,
      *key_id);
}

}  // namespace zarn::runtime::bulk
