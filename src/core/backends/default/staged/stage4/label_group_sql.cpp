/*
 * Turns a list of label names into one canonical group key, the ascending ids joined by commas,
 * and plans the inserts that make the group and its members exist under that key. The returned
 * subquery finds the group only if the pushed step runs before the SQL that embeds it.
 */
#include "core/backends/default/staged/stage4/label_group_sql.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "core/backends/default/sql/quote.h"
#include "types/json_value.h"

namespace zarn::staged::stage4 {

std::string label_group_id_sql(const Stage4Context& context, Steps& steps, const std::vector<std::string>& labels) {
  std::vector<std::pair<std::int64_t, std::string>> members;
  for (const std::string& label : labels) members.emplace_back(label_id_of(context, label), label);
  // Sorting by id makes the key independent of the order written: labels with ids 7, 3 and 7 give
  // the signature 3,7, with 3 at ordinal 0 and 7 at ordinal 1.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                members.end());
  if (members.empty()) return "1";

  std::vector<std::int64_t> ids;
  std::string labels_json = "[";
  for (const auto& [id, name] : members) {
    if (!ids.empty()) labels_json += ',';
    ids.push_back(id);
    types::append_json_writer_string(labels_json, name);
  }
  labels_json += ']';
  const std::string signature = sql::sql_quote_string(fmt::format("{}", fmt::join(ids, ",")));

  std::string sql = fmt::format("INSERT OR IGNORE INTO label_group(signature, labels_json) VALUES ({}, {});\n",
                                signature, sql::sql_quote_string(labels_json));
  // The group id is read back by signature because an ignored insert would leave
  // last_insert_rowid() at some other row.
  for (std::size_t ordinal = 0; ordinal < ids.size(); ++ordinal) {
    sql += fmt::format(
        "INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal)\nSELECT id, {}, {}\nFROM "
        "label_group\nWHERE signature = {};\n",
        ids[ordinal], ordinal, signature);
  }
  push_sql(steps, std::move(sql));
  return fmt::format("(SELECT id FROM label_group WHERE signature = {})", signature);
}

}  // namespace zarn::staged::stage4
