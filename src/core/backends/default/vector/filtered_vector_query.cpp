/*
 * Answers a vector query restricted to nodes that are linked to certain named targets.
 * run_vector_query checks the index, obtains the query vector, works out the allowed nodes from
 * the property and edge tables, then searches and writes the surviving hits to the result table.
 * The allowed set is found in two steps, target names to target nodes and target nodes to the
 * nodes pointing at them, with long lists split over several statements. The filter is applied to
 * the hits after the search, so it can leave fewer rows than the output limit. Timings are
 * gathered along the way and printed to stderr when tracing is on.
 */
#include "core/backends/default/vector/filtered_vector_query.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/vector/vector_collect.h"
#include "core/backends/default/vector/vector_index_def.h"
#include "core/backends/default/vector/vector_query.h"
#include "core/backends/default/vector/vector_search.h"

namespace zarn::backend::vector {

namespace filtered_vector_detail {

using FilterClock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort a duration.
double filter_elapsed_ms(FilterClock::time_point since) {
  return std::chrono::duration<double, std::milli>(FilterClock::now() - since).count();
}

// Bound values per statement, far below SQLite's limit on parameters.
constexpr std::size_t kValuesPerStatement = 400;

// Numbered parameters let a list follow fixed ones: placeholders(3, 2) gives "?3, ?4". A count of
// 0 gives no text at all.
std::string placeholders(int first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "?" + std::to_string(first + static_cast<int>(i));
  }
  return out;
}

// substr(text, 1, 12) as SQLite takes it: twelve characters, each a lead
// byte and its continuation bytes.
std::string text_prefix12(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are skipped before the counter is touched. The
    // thirteenth lead byte finds the counter at 12 and the text is cut just before it, so no
    // character is split: 13 ASCII letters give 12 bytes, while 12 two-byte characters are
    // returned whole at 24 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == 12) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Several nodes may carry the same name, so names can repeat across rows with different ids.
struct TargetRow {
  std::int64_t node_id = 0;
  std::string name;
};

// The nodes of the label whose key holds one of the names; the prefix index
// narrows the text values before whole values are compared.
std::vector<TargetRow> target_rows(sqlite3* db, std::int64_t label_id, std::int64_t key_id,
                                   std::vector<std::string> names) {
  // Without this, a name repeated in two chunks would return its rows twice.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<TargetRow> rows;
  // 900 names take three statements, of 400, 400 and 100.
  for (std::size_t from = 0; from < names.size(); from += kValuesPerStatement) {
    const std::vector<std::string> chunk(names.begin() + static_cast<std::ptrdiff_t>(from),
                                         names.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(names.size(), from + kValuesPerStatement)));
    // Names often share a prefix, so the set can be smaller than the chunk. At worst a statement
    // has 400 prefixes, 400 names and 2 ids, 802 parameters.
    std::set<std::string> prefixes;
    for (const std::string& name : chunk) prefixes.insert(text_prefix12(name));
    // The substr expression has to stay in the form the index was built on, since INDEXED BY makes
    // preparation fail when the index cannot be used. The prefix test only narrows; the full
    // comparison decides. With 2 prefixes and 3 names the lists are ?3 to ?4 and ?5 to ?7.
    const std::string sql = fmt::format(
        "SELECT np.node_id, np.value\n"
        "FROM node_property AS np INDEXED BY idx_np_key_txt12\n"
        "JOIN node AS target ON target.id = np.node_id\n"
        "JOIN label_group_member AS member ON member.group_id = target.label_group_id AND member.type_id = ?1\n"
        "WHERE np.key_id = ?2 AND typeof(np.value) = 'text' AND substr(np.value, 1, 12) IN ({}) "
        "AND np.value IN ({})",
        placeholders(3, prefixes.size()), placeholders(3 + static_cast<int>(prefixes.size()), chunk.size()));
    sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
    fulltext::bind_int64(db, stmt.get(), 1, label_id);
    fulltext::bind_int64(db, stmt.get(), 2, key_id);
    // One running index binds prefixes first and names second, the order in which the placeholders
    // were numbered.
    int index = 3;
    for (const std::string& prefix : prefixes) fulltext::bind_text(db, stmt.get(), index++, prefix);
    for (const std::string& name : chunk) fulltext::bind_text(db, stmt.get(), index++, name);
    while (fulltext::step_row(db, stmt.get())) {
      // The name is copied because SQLite's column text is valid only until the next step.
      rows.push_back({sqlite3_column_int64(stmt.get(), 0), std::string(sqlite::column_text(stmt.get(), 1))});
    }
  }
  return rows;
}

// The start nodes of the type's relationships into any of the targets.
std::vector<std::int64_t> nodes_into_any(sqlite3* db, std::int64_t type_id, const std::vector<TargetRow>& targets) {
  std::vector<std::int64_t> target_ids;
  for (const TargetRow& row : targets) target_ids.push_back(row.node_id);
  // Distinct ids keep the same edges from being read again in a later chunk.
  std::sort(target_ids.begin(), target_ids.end());
  target_ids.erase(std::unique(target_ids.begin(), target_ids.end()), target_ids.end());
  std::vector<std::int64_t> from_nodes;
  for (std::size_t from = 0; from < target_ids.size(); from += kValuesPerStatement) {
    const std::size_t count = std::min(target_ids.size() - from, kValuesPerStatement);
    sqlite::StmtHandle stmt = sqlite::prepare(
        db, fmt::format("SELECT from_node FROM edge INDEXED BY idx_edge_type_to_from_id\n"
                        "WHERE type_id = ?1 AND to_node IN ({})",
                        placeholders(2, count)));
    fulltext::bind_int64(db, stmt.get(), 1, type_id);
    for (std::size_t i = 0; i < count; ++i) {
      // The ids start at ?2, after the type.
      fulltext::bind_int64(db, stmt.get(), static_cast<int>(i) + 2, target_ids[from + i]);
    }
    while (fulltext::step_row(db, stmt.get())) from_nodes.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  // A node linked to several targets appears several times here; AllowedNodeSet::build accepts
  // duplicates.
  return from_nodes;
}

// The start nodes that reach exactly `required` distinct target names.
std::vector<std::int64_t> nodes_reaching_exactly(sqlite3* db, std::int64_t type_id,
                                                 const std::vector<TargetRow>& targets, std::uint64_t required) {
  // One statement is prepared and reused for each target, because the target's name must be known
  // for every edge found.
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT from_node FROM edge INDEXED BY idx_edge_type_to_from_id\n"
                                            "WHERE type_id = ?1 AND to_node = ?2");
  // Sets of names, not of nodes: two target nodes both named "red" count once. The views point
  // into `targets`, which must stay unchanged while this map is in use.
  std::map<std::int64_t, std::set<std::string_view>> reached;
  for (const TargetRow& target : targets) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    sqlite3_reset(stmt.get());
    fulltext::bind_int64(db, stmt.get(), 1, type_id);
    fulltext::bind_int64(db, stmt.get(), 2, target.node_id);
    while (fulltext::step_row(db, stmt.get())) reached[sqlite3_column_int64(stmt.get(), 0)].insert(target.name);
  }
  std::vector<std::int64_t> from_nodes;
  for (const auto& [node, names] : reached) {
    // With 2 required, a node reaching three names is left out just like one reaching a single
    // name. A requirement of 0 yields nothing, since nodes without a matching edge never enter the
    // map.
    if (names.size() == required) from_nodes.push_back(node);
  }
  return from_nodes;
}

// Both durations are filled in by the caller; the two start points are turned into durations only
// when the line is written.
struct NodeSetTrace {
  double embed_ms = 0;
  double allowed_ms = 0;
  FilterClock::time_point call_start;
  FilterClock::time_point query_start;
};

void write_node_set_trace(const FilteredVectorQuery& query, const AllowedNodeSet& allowed,
                          const NodeSetTrace& times) {
  // query_ms and total_ms run until this moment, so call it directly after the search ends or
  // fails.
  const std::string line = fmt::format(
      "[vector-trace] filtered-node-set index={} targets={} allowed={} embed_ms={:.3f} allowed_ms={:.3f} "
      "query_ms={:.3f} total_ms={:.3f}\n",
      query.index_name, query.target_names.size(), allowed.size(), times.embed_ms, times.allowed_ms,
      filter_elapsed_ms(times.query_start), filter_elapsed_ms(times.call_start));
  std::fputs(line.c_str(), stderr);
}

// Searches the procedure limit's nearest hits and keeps the allowed ones,
// nearest first, up to the output limit.
void search_allowed_hits(sqlite3* db, std::string_view root, const QueryableVectorIndex& checked,
                         const std::vector<float>& vector, const AllowedNodeSet& allowed,
                         const FilteredVectorQuery& query) {
  // Comes before the index is opened, so a refusal costs no loading and leaves the result table as
  // it was.
  refuse_pending_vector_updates(db, query.index_name);
  const bool trace = vector_trace_enabled();
  const auto start = FilterClock::now();
  const std::shared_ptr<HnswIndex> index = open_vector_index_for_query(db, root, checked.spec, checked.strict);
  const double open_ms = filter_elapsed_ms(start);
  const std::size_t index_size = index->size();
  const auto search_start = FilterClock::now();
  // An output limit of 0 becomes 1 here; without that the loop would stop before keeping any hit.
  const std::uint64_t keep = std::max<std::uint64_t>(query.output_limit, 1);
  std::vector<HnswMatch> kept;
  // The procedure limit counts hits before filtering. With a limit of 10, an output limit of 3 and
  // allowed nodes only at ranks 2 and 5, two rows result, even if rank 11 is allowed too.
  for (const HnswMatch& match : search_vector_index(db, checked.spec, *index, vector, query.procedure_limit)) {
    if (kept.size() == keep) break;
    // Index keys are unsigned while node ids are signed, hence the cast. Hits are kept in the
    // order the search returned them.
    if (allowed.contains(static_cast<std::int64_t>(match.key))) kept.push_back(match);
  }
  const double search_ms = filter_elapsed_ms(search_start);
  const auto temp_start = FilterClock::now();
  // Runs even when nothing was kept, so the rows of an earlier query do not remain in the table.
  replace_vector_results(db, query.result_table, checked.spec, kept, kept.size());
  if (!trace) return;
  const std::string line = fmt::format(
      "[vector-trace] filtered-query index={} index_size={} allowed={} procedure_limit={} output_limit={} "
      "matched={} open_ms={:.3f} search_ms={:.3f} temp_ms={:.3f} total_ms={:.3f}\n",
      query.index_name, index_size, allowed.size(), query.procedure_limit, query.output_limit, kept.size(), open_ms,
      search_ms, filter_elapsed_ms(temp_start), filter_elapsed_ms(start));
  std::fputs(line.c_str(), stderr);
}

}  // namespace filtered_vector_detail

AllowedNodeSet filtered_allowed_nodes(sqlite3* db, const FilteredVectorQuery& query) {
  using namespace filtered_vector_detail;
  // No names means no node is allowed, which is not the same as an absent filter: the search then
  // keeps no hits.
  if (query.target_names.empty()) return {};
  const std::optional<std::int64_t> type_id =
      vector_dictionary_id(db, "SELECT id FROM edge_type WHERE type = ?1", query.relationship_type);
  const std::optional<std::int64_t> label_id =
      vector_dictionary_id(db, "SELECT id FROM label_type WHERE type = ?1", query.target_label);
  const std::optional<std::int64_t> key_id = vector_property_key_id(db, query.target_key);
  // A type, label or key without an id is used nowhere in the graph, so the answer is empty
  // without reading nodes or edges.
  if (!type_id || !label_id || !key_id) return {};
  const std::vector<TargetRow> targets = target_rows(db, *label_id, *key_id, query.target_names);
  if (targets.empty()) return {};
  // Without a required count one edge to any target is enough, so edges can be read in chunks and
  // names ignored. An exact count needs the names reached by each node.
  if (!query.required_match_count) return build_allowed_node_set(nodes_into_any(db, *type_id, targets));
  return build_allowed_node_set(nodes_reaching_exactly(db, *type_id, targets, *query.required_match_count));
}

void run_vector_query(sqlite3* db, std::string_view root, const EmbedderRegistry& registry,
                      const FilteredVectorQuery& query) {
  using namespace filtered_vector_detail;
  // Done first, so an index that is refused costs neither an embedder call nor the reading of
  // edges.
  const QueryableVectorIndex checked = queryable_vector_index(db, root, query.index_name, EntityKind::Node);
  const bool trace = vector_trace_enabled();
  NodeSetTrace times;
  times.call_start = FilterClock::now();
  const std::vector<float> vector = embed_query_vector(checked.spec, registry, query.values);
  times.embed_ms = filter_elapsed_ms(times.call_start);
  const auto allowed_start = FilterClock::now();
  const AllowedNodeSet allowed = filtered_allowed_nodes(db, query);
  times.allowed_ms = filter_elapsed_ms(allowed_start);
  times.query_start = FilterClock::now();
  // Failures before this point, in the embedding or the allowed set, write no trace line because
  // its figures would be incomplete. From here on the line is written on both paths, and a bare
  // throw passes the original exception on.
  try {
    search_allowed_hits(db, root, checked, vector, allowed, query);
  } catch (...) {
    if (trace) write_node_set_trace(query, allowed, times);
    throw;
  }
  if (trace) write_node_set_trace(query, allowed, times);
}

}  // namespace zarn::backend::vector
