/*
 * Writes the SQL that turns ids and runtime references into full values, and that finds type names
 * and property key ids. Each function takes operands as SQL text and returns an expression to
 * embed in a larger statement; nothing is executed here. Operand text may appear several times in
 * the result.
 */
#include "core/backends/default/staged/stage5/stage5_values.h"

#include <fmt/format.h>

#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "types/runtime_values.h"

namespace zarn::staged {

std::string node_value_sql(std::string_view id) { return sql::entity_payload_blob_sql(false, id); }

std::string edge_value_sql(std::string_view id) { return sql::entity_payload_blob_sql(true, id); }

std::string runtime_ref_value_sql(std::string_view operand) {
  // The resolution reads its operand many times: one that is not a plain
  // term is computed once, or nested references would multiply the text.
  if (!sql::operand_is_repeatable(operand)) {
    // The recursive call gets the column __zarn_ref.v, which must count as repeatable or the
    // recursion would not end.
    return fmt::format("(SELECT {} FROM (SELECT ({}) AS v) AS __zarn_ref)", runtime_ref_value_sql("__zarn_ref.v"),
                       operand);
  }
  const std::string x = fmt::format("({})", operand);
  // The first byte is the tag and the rest is the id as decimal text, so a tag followed by the
  // characters 42 gives the integer 42.
  const std::string entity_id = fmt::format("CAST(CAST(substr({}, 2) AS TEXT) AS INTEGER)", x);
  return fmt::format(
      "(CASE\n"
      "            WHEN {} THEN {}\n"
      "            WHEN {} THEN {}\n"
      "            ELSE {}\n"
      "           END)",
      sql::blob_tag_test_sql(x, types::kNodeRefTag), node_value_sql(entity_id),
      sql::blob_tag_test_sql(x, types::kRelationshipRefTag), edge_value_sql(entity_id), x);
}

std::string key_id_sql(const BlockIds* block_ids, std::string_view key) {
  if (block_ids != nullptr) {
    // A null block_ids, or a key the block does not list, falls through to the look-up by name.
    const auto found = block_ids->key_ids.find(std::string(key));
    if (found != block_ids->key_ids.end()) return std::to_string(found->second);
  }
  return sql::key_id_subquery_sql(key);
}

std::string edge_type_sql(std::string_view id, const std::string* deleted_edge_types) {
  const std::string live = sql::edge_type_name_sql(id);
  if (deleted_edge_types == nullptr) return live;
  // COALESCE asks the graph first and turns to the deleted types only when that gives NULL.
  return fmt::format("COALESCE({}, (SELECT d.type FROM {} d WHERE d.edge_id = ({})))", live,
                     sql::quote_ident(*deleted_edge_types), id);
}

}  // namespace zarn::staged
