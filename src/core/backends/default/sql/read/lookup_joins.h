#pragma once
// Property and type reads of graph variables in a SELECT over a block's
// binds table `b`, which holds only each variable's id column "<var>__id".
// Each distinct (variable, key) pair and each relationship whose type is
// read gets its LEFT JOINs once; the caller writes the collected lines after
// the FROM clause. LEFT JOINs keep rows whose variable is NULL (OPTIONAL
// MATCH) or lacks the property: those read NULL.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::sql::read {

class LookupJoins {
 public:
  // deleted_edges_table: the temporary table (edge_id, type_id) in which
  // the statement's writes keep the types of relationships they deleted;
  // the type of a relationship no longer in `edge` is read there.
  explicit LookupJoins(std::optional<std::string> deleted_edges_table = std::nullopt);

  // "np<n>.value" / "ep<n>.value" of the variable's property. Throws
  // EngineError Internal "missing key_id for key '<key>'" (adding nothing)
  // when key_ids lacks the key or holds a negative id for it.
  std::string node_prop_value(const std::map<std::string, std::int64_t>& key_ids, std::string_view var,
                              std::string_view key);
  std::string edge_prop_value(const std::map<std::string, std::int64_t>& key_ids, std::string_view var,
                              std::string_view key);
  // "et_ty<n>.type" of the relationship variable.
  std::string edge_type_value(std::string_view var);

  // The LEFT JOIN lines, each ending in "\n", in the order they were added.
  const std::vector<std::string>& lines() const { return lines_; }
  std::string text() const;

 private:
  std::string property_value(const std::map<std::string, std::int64_t>& key_ids, std::string_view var,
                              std::string_view key, bool node);

  std::vector<std::string> lines_;
  std::optional<std::string> deleted_edges_table_;
  std::map<std::string, std::string> aliases_;  // dedup key -> join alias
  std::uint64_t next_np_ = 0;
  std::uint64_t next_ep_ = 0;
  std::uint64_t next_et_ = 0;
};

}  // namespace zarn::sql::read
