/*
 * Turns property and type reads of block variables into column references, and collects the LEFT
 * JOIN lines those references depend on. A read first looks in the shared alias map: a hit returns
 * the earlier alias, a miss numbers a new one, adds its lines and records it. The references are
 * valid only in a SELECT that also holds the lines, so the caller takes the lines after its last
 * read.
 */
#include "core/backends/default/sql/read/lookup_joins.h"

#include <fmt/format.h>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::sql::read {

namespace lookup_joins_detail {

// b."<var>__id"
std::string lookup_id_column(std::string_view var) { return "b." + quote_ident(std::string(var) + "__id"); }

}  // namespace lookup_joins_detail

LookupJoins::LookupJoins(std::optional<std::string> deleted_edges_table)
    : deleted_edges_table_(std::move(deleted_edges_table)) {}

std::string LookupJoins::node_prop_value(const std::map<std::string, std::int64_t>& key_ids, std::string_view var,
                                         std::string_view key) {
  return property_value(key_ids, var, key, true);
}

std::string LookupJoins::edge_prop_value(const std::map<std::string, std::int64_t>& key_ids, std::string_view var,
                                         std::string_view key) {
  return property_value(key_ids, var, key, false);
}

std::string LookupJoins::property_value(const std::map<std::string, std::int64_t>& key_ids, std::string_view var,
                                        std::string_view key, bool node) {
  const auto found = key_ids.find(std::string(key));
  if (found == key_ids.end() || found->second < 0) throw internal_error(fmt::format("missing key_id for key '{}'", key));
  const std::int64_t id = found->second;
  // The prefix keeps node, relationship and type reads apart in the one map. The first read of
  // node variable a with key id 5 stores np|a|5 with alias np0 and returns np0.value; a second
  // read returns the same text and adds no join.
  const std::string dedup = fmt::format("{}|{}|{}", node ? "np" : "ep", var, id);
  if (const auto known = aliases_.find(dedup); known != aliases_.end()) return known->second + ".value";
  const std::string alias = node ? fmt::format("np{}", next_np_++) : fmt::format("ep{}", next_ep_++);
  // The key id is tested in ON: in a WHERE clause it would drop the rows that lack the property
  // instead of giving them NULL.
  lines_.push_back(fmt::format("LEFT JOIN {0} {1} ON {1}.{2} = {3} AND {1}.key_id = {4}\n",
                               node ? "node_property" : "edge_property", alias, node ? "node_id" : "edge_id",
                               lookup_joins_detail::lookup_id_column(var), id));
  aliases_.emplace(dedup, alias);
  return alias + ".value";
}

std::string LookupJoins::edge_type_value(std::string_view var) {
  const std::string dedup = fmt::format("et|{}", var);
  if (const auto known = aliases_.find(dedup); known != aliases_.end()) return known->second + ".type";
  const std::uint64_t n = next_et_++;
  const std::string e = fmt::format("e_ty{}", n), t = fmt::format("et_ty{}", n);
  const std::string id = lookup_joins_detail::lookup_id_column(var);
  if (deleted_edges_table_) {
    const std::string d = fmt::format("de_ty{}", n);
    lines_.push_back(fmt::format("LEFT JOIN {} {} ON {}.edge_id = {}\n", quote_ident(*deleted_edges_table_), d, d, id));
    lines_.push_back(fmt::format("LEFT JOIN edge {0} ON {0}.id = {1}\n", e, id));
    // Written after the other two joins because it names their aliases. The type id of the live
    // edge row wins, and the kept one is used when that row is gone.
    lines_.push_back(fmt::format("LEFT JOIN edge_type {0} ON {0}.id = COALESCE({1}.type_id, {2}.type_id)\n", t, e, d));
  } else {
    lines_.push_back(fmt::format("LEFT JOIN edge {0} ON {0}.id = {1}\n", e, id));
    lines_.push_back(fmt::format("LEFT JOIN edge_type {0} ON {0}.id = {1}.type_id\n", t, e));
  }
  aliases_.emplace(dedup, t);
  return t + ".type";
}

std::string LookupJoins::text() const {
  std::string out;
  for (const std::string& line : lines_) out += line;
  return out;
}

}  // namespace zarn::sql::read
