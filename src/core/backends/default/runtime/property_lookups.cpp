/*
 * Finds nodes through one property value and reads single stored values for write steps that work
 * row by row. The NodeLookup constructor chooses SQL text by the value's storage class, and find()
 * runs it with the label bound as 1, the key as 2 and the value as 3. That numbering is the
 * contract between the text builders and find(). The remaining functions stand apart from the
 * lookup: they read a property, optionally through a memo, or turn literals and columns into
 * stored cells and SQL operands.
 */
#include "core/backends/default/runtime/property_lookups.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "types/property_codec.h"
#include "types/sql_literal.h"
#include "types/sqlite_cell.h"
#include "types/overload.h"

namespace zarn::runtime {

namespace property_lookups_detail {

// Index, key condition and value condition of the lookup, by the value's
// storage class.
struct LookupParts {
  std::string index;
  std::string key_condition = "np.key_id = +?2";
  std::string value_condition;
};

LookupParts lookup_parts(const NodeMergeSpec& spec) {
  return std::visit(
      types::Overload{
          [](const std::monostate&) { return LookupParts{"", "np.key_id = +?2", "0"}; },
          [](const std::int64_t&) {
            // Integers and reals share one index and one text, so a bound 5 also matches a stored
            // 5.0. SQLite refuses to prepare a statement whose INDEXED BY index it cannot use, so
            // the typeof test has to stay in step with that index.
            return LookupParts{"INDEXED BY idx_np_key_num", "np.key_id = +?2",
                               "typeof(np.value) IN ('integer', 'real') AND np.value = +?3"};
          },
          [](const double&) {
            return LookupParts{"INDEXED BY idx_np_key_num", "np.key_id = +?2",
                               "typeof(np.value) IN ('integer', 'real') AND np.value = +?3"};
          },
          [&](const types::CellText&) {
            // The key id goes into the text as a literal here, not as ?2, which ties the resulting
            // SQL to one key. Without a key id the general text index below is used even if
            // text_index is set.
            if (spec.text_index && spec.key_id) {
              return LookupParts{"INDEXED BY " + sql::quote_ident(*spec.text_index),
                                 fmt::format("np.key_id = {}", *spec.key_id),
                                 "typeof(np.value) = 'text' AND np.value = +?3"};
            }
            // The 12-character prefix narrows the search and the full comparison decides.
            // "international-a" and "international-b" share the prefix "internationa", so without
            // the last condition one would find the other.
            return LookupParts{"INDEXED BY idx_np_key_txt12", "np.key_id = +?2",
                               "typeof(np.value) = 'text' AND substr(np.value, 1, 12) = substr(+?3, 1, 12) AND "
                               "np.value = +?3"};
          },
          [](const types::CellBlob&) {
            return LookupParts{"INDEXED BY idx_np_keyid_node", "np.key_id = +?2",
                               "typeof(np.value) = 'blob' AND " + sql::key_value_eq_sql("np.value", "+?3")};
          },
      },
      spec.value);
}

void check_bind(sqlite3* db, int rc) { sqlite::check(db, rc); }

}  // namespace property_lookups_detail

std::string node_lookup_sql(const NodeMergeSpec& spec) {
  const property_lookups_detail::LookupParts parts = property_lookups_detail::lookup_parts(spec);
  // SQLite does not reorder tables around CROSS JOIN, which keeps node_property outermost. The
  // INDEXED BY clause must directly follow that table's alias.
  return fmt::format(
      "SELECT np.node_id FROM node_property np {} CROSS JOIN node n CROSS JOIN label_group_member m "
      "WHERE n.id = np.node_id AND m.group_id = n.label_group_id AND m.type_id = +?1 AND {} AND {} "
      "ORDER BY np.node_id",
      parts.index, parts.key_condition, parts.value_condition);
}

namespace property_lookups_detail {

using SharedKeptSql = std::shared_ptr<const sqlite::KeptSql>;

SharedKeptSql kept_lookup_sql(const NodeMergeSpec& spec) {
  return std::make_shared<const sqlite::KeptSql>(node_lookup_sql(spec));
}

// The text of a lookup by a value of the given kind without a text index of
// its key: the same for every label and key, so built once.
SharedKeptSql shared_lookup_sql(const types::StoredCell& value) {
  // The spec has no text_index, so the text entry takes the 12-character prefix form. The array
  // order of number, text, blob must match the subscripts used below.
  static const std::array<SharedKeptSql, 3> texts = [] {
    NodeMergeSpec spec;
    spec.value = std::int64_t{0};
    SharedKeptSql number = kept_lookup_sql(spec);
    spec.value = types::CellText{};
    SharedKeptSql text = kept_lookup_sql(spec);
    spec.value = types::CellBlob{};
    return std::array<SharedKeptSql, 3>{std::move(number), std::move(text), kept_lookup_sql(spec)};
  }();
  if (std::holds_alternative<types::CellText>(value)) return texts[1];
  if (std::holds_alternative<types::CellBlob>(value)) return texts[2];
  // Integers and reals both end here. A NULL would too, but the NodeLookup constructor returns
  // before asking for a text.
  return texts[0];
}

}  // namespace property_lookups_detail

NodeLookup::NodeLookup(NodeMergeSpec spec) : spec_(std::move(spec)) {
  using namespace property_lookups_detail;
  // Leaving sql_ null marks a lookup that can match nothing. It also guarantees that find()
  // dereferences label_id and key_id only when both are set.
  if (!spec_.label_id || !spec_.key_id || std::holds_alternative<std::monostate>(spec_.value)) return;
  // A text index matters only for a text value; a number or blob under the same key still uses the
  // shared text.
  const bool own_index = spec_.text_index && std::holds_alternative<types::CellText>(spec_.value);
  sql_ = own_index ? kept_lookup_sql(spec_) : shared_lookup_sql(spec_.value);
}

std::vector<std::int64_t> NodeLookup::find(sqlite3* db) const {
  using property_lookups_detail::check_bind;
  if (!sql_) return {};  // an unknown label or key, or NULL, which equals nothing
  const sqlite::KeptStatement stmt(db, *sql_);
  check_bind(db, sqlite3_bind_int64(stmt.get(), 1, *spec_.label_id));
  // This bind is valid even when the text holds the key as a literal: SQLite sizes the parameter
  // list by the highest number, and ?3 is present.
  check_bind(db, sqlite3_bind_int64(stmt.get(), 2, *spec_.key_id));
  check_bind(db, types::bind_stored_cell(stmt.get(), 3, spec_.value));
  std::vector<std::int64_t> ids;
  for (int rc = sqlite3_step(stmt.get()); rc != SQLITE_DONE; rc = sqlite3_step(stmt.get())) {
    // Any result other than a row or the end throws, so a caller never receives a partial id list.
    if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
    ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  std::sort(ids.begin(), ids.end());
  // std::unique removes only adjacent equals and so depends on the sort before it: 7, 3, 7 becomes
  // 3, 7, 7 and then 3, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::optional<types::StoredCell> read_node_property(sqlite3* db, std::int64_t node_id, std::int64_t key_id) {
  using property_lookups_detail::check_bind;
  const sqlite::KeptStatement stmt(db, "SELECT value FROM node_property WHERE node_id = ?1 AND key_id = ?2");
  check_bind(db, sqlite3_bind_int64(stmt.get(), 1, node_id));
  check_bind(db, sqlite3_bind_int64(stmt.get(), 2, key_id));
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
  // SQLite keeps a column's text and blob memory valid only until the statement is stepped, reset
  // or finalized, so the cell is built while stmt is still alive.
  return types::stored_cell_from_ref(types::stored_cell_ref(stmt.get(), 0));
}

types::StoredCell endpoint_value(sqlite3* db, bool projects_key, bool key_known, std::int64_t node_id,
                                 std::int64_t key_id, EndpointMemo& memo) {
  if (!projects_key) return node_id;
  if (!key_known) return std::monostate{};
  if (const auto found = memo.find(node_id); found != memo.end()) return found->second;
  // An absent property is memoized as NULL, so it is not queried again. The memo is keyed by node
  // id alone: one memo must serve a single key_id, and it does not notice later writes to the
  // property.
  types::StoredCell value = read_node_property(db, node_id, key_id).value_or(types::StoredCell{});
  memo.emplace(node_id, value);
  return value;
}

std::optional<types::StoredCell> literal_stored_value(const ql::Expression& expr) {
  const auto* literal = std::get_if<ql::PrimV>(&expr.node);
  if (literal == nullptr) return std::nullopt;
  // An empty optional means "not a literal handled here", while an optional holding an empty cell
  // means a literal null. The generic last handler catches only the remaining alternatives,
  // because overload resolution prefers a non-template on a tie.
  return std::visit(types::Overload{
                        [](const ql::NullV&) -> std::optional<types::StoredCell> { return types::StoredCell{}; },
                        [](bool flag) -> std::optional<types::StoredCell> {
                          return types::CellBlob{std::string(1, static_cast<char>(flag ? types::kTrueTag
                                                                                       : types::kFalseTag))};
                        },
                        [](std::int64_t number) -> std::optional<types::StoredCell> { return number; },
                        [](double number) -> std::optional<types::StoredCell> { return number; },
                        [](const std::string& text) -> std::optional<types::StoredCell> {
                          return types::CellText{text};
                        },
                        [](const auto&) -> std::optional<types::StoredCell> { return std::nullopt; },
                    },
                    *literal);
}

std::string concat_parts_sql(const std::vector<ConcatPart>& parts) {
  std::vector<std::string> operands;
  for (const ConcatPart& part : parts) {
    if (const auto* column = std::get_if<ConcatColumn>(&part)) {
      operands.push_back(sql::quote_ident("b") + "." + sql::quote_ident(column->name));
    } else {
      // Literals are written into the SQL text itself, so the caller has no parameters to bind for
      // them.
      operands.push_back(types::sql_literal_from_cell(types::stored_cell_as_ref(std::get<types::StoredCell>(part))));
    }
  }
  return sql::cypher_plus_chain_sql(operands);
}

}  // namespace zarn::runtime
