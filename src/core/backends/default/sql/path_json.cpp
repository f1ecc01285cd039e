/*
 * Composes SQL text for path values and runs nothing itself. path_selects writes the SELECTs that
 * yield a path's elements, each row marked with a window (the step of the path) and a position
 * within it; element_list_sql unions them and aggregates the rows in that order into one JSON
 * array. The public functions choose the part, objects or bare ids, and the wrapper around the
 * array. The text reads aliases the surrounding SELECT must have joined: node aliases from the
 * allocator, e<slot> for fixed relationships, r<k> for segments.
 */
#include "core/backends/default/sql/path_json.h"

#include <fmt/format.h>

#include <vector>

#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/list_functions.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::sql {

namespace path_json_detail {

// The segment's walk turned to start at the node with id start.
std::string oriented_column_sql(std::size_t k, std::string_view column, std::string_view start) {
  // The test reads nodes even when ids is asked for, so both columns turn together. A row with
  // nodes [7,8,9] and ids [1,2] gives ids [1,2] for start 7 and [2,1] for start 9.
  return fmt::format("(CASE WHEN json_extract(r{0}.nodes, '$[0]') = {1} THEN r{0}.{2} ELSE {3} END)", k,
                     start, column, json_list_reverse_sql(fmt::format("r{}.{}", k, column)));
}

// The id of the node that follows relationship je.key of the walk.
std::string node_after_sql(std::size_t k, std::string_view start) {
  // A walk has one node more than it has relationships, so entry je.key + 1 is the far end of
  // relationship je.key: key 0 of [7,8,9] gives 8. Entry 0 is left out because the step before has
  // already listed it.
  return fmt::format("json_extract({}, '$[' || (je.key + 1) || ']')", oriented_column_sql(k, "nodes", start));
}

// Needs at least one SELECT, since an empty list would leave "FROM ( ORDER BY", which is not valid
// SQL. The ORDER BY follows the last SELECT and so sorts the whole union. json(elem) embeds each
// object as JSON instead of as a quoted string.
std::string element_list_sql(const std::vector<std::string>& selects) {
  std::string joined;
  for (const auto& select : selects) {
    if (!joined.empty()) joined += " UNION ALL ";
    joined += select;
  }
  return fmt::format("(SELECT COALESCE(json_group_array(json(elem)), json_array()) FROM ({} ORDER BY win, pos))",
                     joined);
}

// The segment that makes relationship `step` of the path, none for a fixed
// relationship.
std::optional<std::size_t> step_segment(const PathBinding& binding, std::span<const VarLenSegment> segments,
                                        std::size_t step) {
  // step_segments may be shorter than the path: a step without an entry counts as fixed.
  if (step >= binding.step_segments.size() || !binding.step_segments[step]) return std::nullopt;
  if (*binding.step_segments[step] >= segments.size()) fail_expectation("path segment out of range");
  return binding.step_segments[step];
}

// An element as its entity object or as its id alone.
enum class ElementForm { Object, Id };

// The SELECTs of one path's elements of the part asked for, in window order.
std::vector<std::string> path_selects(Slot p, const PathSources& sources, PathPart part,
                                      ElementForm form = ElementForm::Object) {
  // For (a)-[e]->(b)-[*]->(c) with a walk of two hops, the whole path has the (win, pos) rows
  // (0,0) a, (1,0) e, (1,1) b, then (2,0) to (2,3) for the walk, ending in c.
  const PathBinding& binding = path_binding_for_var(sources.bindings, p);
  NodeAliasAllocator& aliases = *sources.node_aliases;
  const bool ids = form == ElementForm::Id;
  // Objects are tagged only in the list of their own kind; a whole path takes the untagged form.
  const auto node_by_id = [&](const std::string& id) {
    if (ids) return id;
    return part == PathPart::Nodes ? tagged_node_json_by_id_sql(id) : node_json_by_id_sql(id);
  };
  const auto edge_by_id = [&](const std::string& id) {
    if (ids) return id;
    return part == PathPart::Relationships ? tagged_edge_json_by_id_sql(id) : edge_json_by_id_sql(id);
  };
  const auto node_by_alias = [&](Slot v) {
    const std::string& alias = aliases.alias(v);
    if (ids || sources.correlated) return node_by_id(alias + ".node_id");
    return part == PathPart::Nodes ? tagged_node_json_by_alias_sql(v, alias) : node_json_by_alias_sql(v, alias);
  };
  const auto edge_by_alias = [&](Slot v) {
    if (ids || sources.correlated) return edge_by_id(fmt::format("e{}.id", v));
    return part == PathPart::Relationships ? tagged_edge_json_by_alias_sql(v) : edge_json_by_alias_sql(v);
  };

  // A request for relationships passes with no nodes and returns no SELECTs, which its callers
  // handle.
  if (binding.node_slots.empty() && part != PathPart::Relationships) fail_expectation("empty path nodes");
  std::vector<std::string> selects;
  if (part != PathPart::Relationships)
    selects.push_back(fmt::format("SELECT 0 AS win, 0 AS pos, {} AS elem", node_by_alias(binding.node_slots[0])));
  // Counts fixed hops only, since edge_slots has no entry for a segment: after fixed, segment, the
  // next fixed hop reads edge_slots[1].
  std::size_t fixed = 0;
  for (std::size_t i = 1; i < binding.node_slots.size(); ++i) {
    const Slot a = binding.node_slots[i - 1];
    const Slot c = binding.node_slots[i];
    if (const auto k = step_segment(binding, sources.segments, i - 1)) {
      const std::string start = fmt::format("{}.node_id", aliases.alias(a));
      const std::string walk_ids = oriented_column_sql(*k, "ids", start);
      const std::string next_node = node_after_sql(*k, start);
      const std::string edge = edge_by_id("je.value");
      const std::string node = node_by_id(next_node);
      if (part == PathPart::Whole) {
        // Relationships take the even positions and the nodes after them the odd ones. The walk's
        // last node is already c, so c gets no SELECT of its own, and a walk of zero hops adds no
        // rows.
        selects.push_back(fmt::format("SELECT {} AS win, (2*je.key) AS pos, {} AS elem FROM json_each({}) je", i,
                                      edge, walk_ids));
        selects.push_back(fmt::format("SELECT {} AS win, (2*je.key + 1) AS pos, {} AS elem FROM json_each({}) je",
                                      i, node, walk_ids));
      } else {
        selects.push_back(fmt::format("SELECT {} AS win, je.key AS pos, {} AS elem FROM json_each({}) je", i,
                                      part == PathPart::Nodes ? node : edge, walk_ids));
      }
      continue;
    }
    if (fixed >= binding.edge_slots.size()) fail_expectation("PathBinding edges underflow");
    const Slot edge = binding.edge_slots[fixed++];
    if (part != PathPart::Nodes)
      selects.push_back(fmt::format("SELECT {} AS win, 0 AS pos, {} AS elem", i, edge_by_alias(edge)));
    if (part != PathPart::Relationships)
      selects.push_back(fmt::format("SELECT {} AS win, {} AS pos, {} AS elem", i, part == PathPart::Whole ? 1 : 0,
                                    node_by_alias(c)));
  }
  return selects;
}

}  // namespace path_json_detail

using namespace path_json_detail;

const PathBinding& path_binding_for_var(std::span<const PathBinding> bindings, Slot p) {
  // A binding's own var wins over its position in the span. The returned reference points into the
  // caller's bindings and lives no longer than they do.
  for (const auto& binding : bindings)
    if (static_cast<Slot>(binding.var) == p) return binding;
  if (p >= 0 && static_cast<std::size_t>(p) < bindings.size()) return bindings[static_cast<std::size_t>(p)];
  std::string known;
  for (const auto& binding : bindings) known += (known.empty() ? "" : ", ") + std::to_string(binding.var);
  fail_expectation(fmt::format("unknown path var {} (known PathBinding.var values: [{}], paths.len={})", p, known,
                               bindings.size()));
}

std::string path_json_sql(Slot p, const PathSources& sources) {
  return tagged_blob_sql(0x35, element_list_sql(path_selects(p, sources, PathPart::Whole)));
}

std::string path_nodes_json_sql(Slot p, const PathSources& sources) {
  return json_value_blob_sql(element_list_sql(path_selects(p, sources, PathPart::Nodes)));
}

std::string path_relationships_json_sql(Slot p, const PathSources& sources) {
  const auto selects = path_selects(p, sources, PathPart::Relationships);
  // A path of a single node has no relationship SELECTs, which element_list_sql cannot take.
  if (selects.empty()) return json_value_blob_sql("json_array()");
  return json_value_blob_sql(element_list_sql(selects));
}

std::string path_ids_key_sql(Slot p, const PathSources& sources, PathPart part) {
  const auto selects = path_selects(p, sources, part, ElementForm::Id);
  return selects.empty() ? "json_array()" : element_list_sql(selects);
}

std::string path_length_sql(Slot p, std::span<const PathBinding> bindings, std::span<const VarLenSegment> segments) {
  const PathBinding& binding = path_binding_for_var(bindings, p);
  // Three steps of which the middle one is segment 0 give "2 + r0.hops", a lone segment "r0.hops",
  // and a single node "0". The sum carries no parentheses, so a caller that puts it into a larger
  // expression has to add them.
  std::string out = binding.edge_slots.empty() ? "" : std::to_string(binding.edge_slots.size());
  for (std::size_t step = 0; step + 1 < binding.node_slots.size(); ++step) {
    if (const auto k = step_segment(binding, segments, step))
      out += fmt::format("{}r{}.hops", out.empty() ? "" : " + ", *k);
  }
  return out.empty() ? "0" : out;
}

std::string varlen_segment_rels_sql(std::string_view start_node_id) {
  // The aggregate reads its rows from an ordered subquery, so the list follows the turned walk.
  return json_value_blob_sql(fmt::format(
      "(\n"
      "  SELECT COALESCE(json_group_array(json(obj)), json_array())\n"
      "  FROM (\n"
      "    SELECT\n"
      "      {} AS obj\n"
      "    FROM json_each({}) je\n"
      "    ORDER BY je.key\n"
      "  )\n"
      "    ) ",
      tagged_edge_json_by_id_sql("je.value"), oriented_column_sql(0, "ids", start_node_id)));
}

}  // namespace zarn::sql
