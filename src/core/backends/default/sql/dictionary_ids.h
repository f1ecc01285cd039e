#pragma once
// Dictionary ids of labels, relationship types and property keys in
// generated SQL: a literal id when the catalog knows the name, else a
// subquery that resolves the name when the statement runs. A name without an
// id never fails: its subquery yields NULL and matches nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::sql {

// The catalog lookups the emitters need, supplied by the database handle.
// Implementations return nothing both for an unknown name and for a failed
// lookup: the emitters fall back to the subquery either way.
class DictionaryIdLookup {
 public:
  virtual ~DictionaryIdLookup() = default;
  virtual std::optional<std::int64_t> label_type_id(std::string_view label) const = 0;
  virtual std::optional<std::int64_t> edge_type_id(std::string_view type) const = 0;
};

// "(SELECT id FROM label_type WHERE type = '<label>')", and the same over
// edge_type for a relationship type and over key_dict (name) for a key.
std::string label_id_subquery_sql(std::string_view label);
std::string edge_type_id_subquery_sql(std::string_view type);
std::string key_id_subquery_sql(std::string_view key);
// The id of the key named by an SQL expression: ... WHERE name = (<expr>),
// read from `key_table` (key_dict, or a copy of it with the same id and
// name columns).
std::string key_id_by_name_sql(std::string_view key_name_sql, std::string_view key_table = "key_dict");

// The cached id in decimal, else the subquery.
std::string label_type_id_sql(const DictionaryIdLookup& ids, std::string_view label);
std::string edge_type_id_sql(const DictionaryIdLookup& ids, std::string_view type);

}  // namespace zarn::sql
