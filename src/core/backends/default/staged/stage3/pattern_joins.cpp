#include "core/backends/default/staged/stage3/pattern_joins.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string_view>
#include <utility>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/general_read.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/edge_walks.h"
#include "core/backends/default/staged/stage3/node_seeds.h"
#include "core/backends/default/staged/stage3/pattern_filters.h"
#include "core/backends/default/staged/stage3/property_columns.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/varlen_walks.h"

namespace zarn::staged {

namespace pattern_joins_detail {

using engine::ir::EdgeBinding;
using engine::ir::NodeBinding;
using engine::ir::Slot;
using engine::ir::VarLenEdgeBinding;

bool slot_in(Slot slot, const std::vector<std::string>& names) {
  return slot >= 0 && static_cast<std::size_t>(slot) < names.size();
}

const std::string& name_at(const std::vector<std::string>& names, Slot slot) {
  return names[static_cast<std::size_t>(slot)];
}

void check_edge_slots(const ReadShape& shape, const EdgeBinding& edge) {
  if (!slot_in(edge.slot, shape.edge_names)) throw stage3_shape_error("edge var out of bounds");
  if (!slot_in(edge.left, shape.node_names)) throw stage3_shape_error("edge.from node var out of bounds");
  if (!slot_in(edge.right, shape.node_names)) throw stage3_shape_error("edge.to node var out of bounds");
}

void check_varlen_slots(const ReadShape& shape, const VarLenEdgeBinding& edge) {
  if (!slot_in(edge.left, shape.node_names)) throw stage3_shape_error("varlen.from node var out of bounds");
  if (!slot_in(edge.right, shape.node_names)) throw stage3_shape_error("varlen.to node var out of bounds");
}

// A relationship of the part still to join: shape.edges[index], or
// shape.varlen_edges[index] when `varlen`.
struct PendingLink {
  bool varlen = false;
  std::size_t index = 0;
};

bool seed_has(const SeedTable& seed, const std::string& name) {
  return std::any_of(seed.columns.begin(), seed.columns.end(),
                     [&name](const std::string& column) { return sql::unquote_ident(column) == name; });
}

// Tables joined in one SELECT before the rows joined so far close into a
// subquery: well below SQLite's limit of 64, leaving room for a hop's joins.
constexpr std::size_t kTablesPerSelect = 32;

// How many tables `sql` joins, counted by its FROM and JOIN keywords (an
// estimate: a subquery inside a condition counts too).
std::size_t joined_table_count(std::string_view sql) {
  std::size_t count = 0;
  for (const std::string_view keyword : {"FROM ", "JOIN "}) {
    for (std::size_t at = sql.find(keyword); at != std::string_view::npos; at = sql.find(keyword, at + 1)) ++count;
  }
  return count;
}

class PatternJoiner {
 public:
  PatternJoiner(const BlockIds& ids, const ReadShape& shape, const std::map<std::string, std::string>& seeded)
      : ids_(ids), shape_(shape), seeded_(seeded) {}

  PatternJoin run(const PatternPart& part, const std::optional<std::string>& seed_table,
                  const std::map<Slot, RowLookupRequest>& lookups) {
    seed_table_ = seed_table;
    if (seed_table) join_from("FROM " + sql::requote_ident(*seed_table) + " s\n");
    for (const Slot slot : part.nodes) enter_seeded_node(slot);
    for (const Slot slot : part.nodes) {
      const auto lookup = lookups.find(slot);
      if (lookup != lookups.end() && !is_bound(slot)) enter_looked_up_node(slot, lookup->second);
    }
    std::vector<PendingLink> pending;
    for (const std::size_t k : part.edges) pending.push_back({false, k});
    for (const std::size_t k : part.varlens) pending.push_back({true, k});
    while (!pending.empty()) {
      // A link from a bound end first; with none, one whose end narrows the
      // rows the join starts from.
      auto next = std::find_if(pending.begin(), pending.end(), [this](const PendingLink& link) {
        const auto [left, right] = ends(link);
        return is_bound(left) || is_bound(right);
      });
      if (next == pending.end()) {
        next = std::find_if(pending.begin(), pending.end(), [this](const PendingLink& link) {
          const auto [left, right] = ends(link);
          return constrained(left) || constrained(right);
        });
      }
      if (next == pending.end()) next = pending.begin();
      const PendingLink link = *next;
      pending.erase(next);
      if (tables_ >= kTablesPerSelect) close_joined_rows();
      if (link.varlen) {
        join_varlen(shape_.varlen_edges[link.index]);
      } else {
        join_edge(shape_.edges[link.index]);
      }
    }
    for (const Slot slot : part.nodes) {
      if (!is_bound(slot)) enter_root(slot);
    }
    return std::move(out_);
  }

 private:
  std::pair<Slot, Slot> ends(const PendingLink& link) const {
    if (link.varlen) return {shape_.varlen_edges[link.index].left, shape_.varlen_edges[link.index].right};
    return {shape_.edges[link.index].left, shape_.edges[link.index].right};
  }

  // The uniqueness guards of a relationship against those joined before it
  // in the same MATCH, given its edge id or, for `is_path`, its edge path.
  // Links whose sql is in `skipped` are left out.
  std::string uniqueness_guards(std::uint32_t group, bool is_path, const std::string& sql,
                                const std::set<std::string>* skipped = nullptr) const {
    std::string guards;
    for (const JoinedLink& earlier : out_.links) {
      if (skipped != nullptr && earlier.is_path && skipped->contains(earlier.sql)) continue;
      if (std::string guard = links_distinct_sql({group, is_path, sql}, earlier); !guard.empty()) {
        guards += " AND " + guard;
      }
    }
    return guards;
  }

  const NodeBinding* binding(Slot slot) const {
    const auto found = std::find_if(shape_.nodes.begin(), shape_.nodes.end(),
                                    [slot](const NodeBinding& node) { return node.slot == slot; });
    return found == shape_.nodes.end() ? nullptr : &*found;
  }
  std::string column(Slot slot) const { return name_at(shape_.node_names, slot) + "__id"; }
  static std::string node_alias(Slot slot) { return "n_" + std::to_string(slot); }
  bool is_bound(Slot slot) const { return out_.bound.contains(column(slot)); }
  const std::vector<std::int64_t>* allowed_ids(Slot slot) const {
    const auto found = shape_.node_ids.find(slot);
    return found == shape_.node_ids.end() ? nullptr : &found->second;
  }
  const engine::ir::ResolvedWhereIR* where_seed_filter(Slot slot) const {
    const auto found = shape_.seed_filters.find(slot);
    return found == shape_.seed_filters.end() ? nullptr : &found->second;
  }
  bool constrained(Slot slot) const {
    const NodeBinding* node = binding(slot);
    return node != nullptr && node_seed_constrains(ids_, *node, allowed_ids(slot), where_seed_filter(slot));
  }

  // The node's seed CTE, added on first use. SQLite joins the tables of its
  // body in place of each use.
  std::string seed_cte(Slot slot) {
    const std::string name = name_at(shape_.node_names, slot) + "_seed";
    if (ctes_added_.insert(name).second) {
      const NodeBinding* node = binding(slot);
      const NodeBinding unconstrained{{}, std::nullopt, slot};
      out_.ctes.emplace_back(name, node_seed_sql(ids_, column(slot), node != nullptr ? *node : unconstrained,
                                                 allowed_ids(slot), where_seed_filter(slot)));
      seed_tables_[name] = joined_table_count(out_.ctes.back().second);
    }
    tables_ += seed_tables_.at(name);
    return sql::requote_ident(name);
  }

  void join_from(const std::string& joins) {
    out_.from += joins;
    tables_ += joined_table_count(joins);
  }

  // Ends one SELECT of the joins: the rows joined so far become a subquery
  // (OFFSET 0 keeps SQLite from merging it back into the joins) that later
  // joins continue from, its columns standing for the bound ids and the
  // relationships joined so far. SQLite joins at most 64 tables in one
  // SELECT; a wide pattern is joined in several. The seed rows are joined
  // again by their key, so that what reads them still finds them as s.
  void close_joined_rows() {
    const std::string alias = "__joined" + std::to_string(closed_selects_++);
    std::vector<std::string> items;
    const auto carry = [&](std::string& expr) {
      const std::string name = sql::requote_ident("c" + std::to_string(items.size()));
      items.push_back(expr + " AS " + name);
      expr = alias + "." + name;
    };
    const std::string seed_key = sql::requote_ident("__rn");
    if (seed_table_) items.push_back("s." + seed_key + " AS " + seed_key);
    for (auto& entry : out_.bound) carry(entry.second);
    for (JoinedLink& link : out_.links) carry(link.sql);
    std::string body = "SELECT\n  ";
    for (std::size_t i = 0; i < items.size(); ++i) body += (i > 0 ? ",\n  " : "") + items[i];
    body += "\n" + out_.from + where_clause_sql(out_.conditions) + "LIMIT -1 OFFSET 0";
    out_.conditions.clear();
    out_.from = "FROM (\n" + body + "\n) " + alias + "\n";
    if (seed_table_) {
      out_.from += "CROSS JOIN " + sql::requote_ident(*seed_table_) + " s ON s." + seed_key + " = " + alias + "." +
                   seed_key + "\n";
    }
    tables_ = 2;
    // A walk joined later starts from its own anchors rather than from the
    // rows of a walk inside the subquery.
    last_walk_.reset();
  }

  // Tests a node reached through an expression against its own seed.
  void check_node(Slot slot, const std::string& id_expr) {
    out_.bound[column(slot)] = id_expr;
    if (!constrained(slot)) return;
    const std::string alias = node_alias(slot);
    join_from("JOIN " + seed_cte(slot) + " " + alias + " ON " + alias + "." + sql::requote_ident(column(slot)) +
              " = " + id_expr + "\n");
  }

  void enter_seeded_node(Slot slot) {
    const auto seeded = seeded_.find(column(slot));
    if (seeded == seeded_.end() || is_bound(slot)) return;
    out_.conditions.push_back(seeded->second + " IS NOT NULL");
    check_node(slot, seeded->second);
  }

  // The lookup tests the node's labels; the rest of its filter is deferred.
  void enter_looked_up_node(Slot slot, const RowLookupRequest& request) {
    RowLookup lookup = row_driven_lookup_sql(ids_, request);
    std::string joins;
    for (const std::string& join : lookup.joins) joins += join;
    join_from(joins);
    out_.bound[column(slot)] = lookup.node_id;
    if (seed_table_) {
      looked_up_ids_[slot] =
          "SELECT DISTINCT " + lookup.node_id + " AS id FROM " + sql::requote_ident(*seed_table_) + " s\n" + joins;
    }
  }

  void enter_root(Slot slot) {
    const std::string alias = node_alias(slot);
    join_from((out_.from.empty() ? "FROM " : "CROSS JOIN ") + seed_cte(slot) + " " + alias + "\n");
    out_.bound[column(slot)] = alias + "." + sql::requote_ident(column(slot));
  }

  void join_edge(const EdgeBinding& edge) {
    check_edge_slots(shape_, edge);
    const std::string alias = "e_" + std::to_string(edge.slot);
    const std::string edge_column = name_at(shape_.edge_names, edge.slot) + "__id";
    const bool undirected = edge.direction == engine::ir::IRDirection::Any;
    std::string extra = (undirected ? edge_type_check_sql : edge_type_filter_sql)(ids_, alias, edge.types) +
                        uniqueness_guards(edge.group, false, alias + ".id");
    if (const auto seeded = seeded_.find(edge_column); seeded != seeded_.end()) {
      extra += " AND " + alias + ".id = " + seeded->second;
    } else if (const auto joined = out_.bound.find(edge_column); joined != out_.bound.end()) {
      extra += " AND " + alias + ".id = " + joined->second;  // named again by a later MATCH clause
    }
    if (!is_bound(edge.left) && !is_bound(edge.right)) {
      if (enter_free_edge(edge, alias, extra)) {
        out_.bound[edge_column] = alias + ".id";
        out_.links.push_back({edge.group, false, alias + ".id"});
        append_edge_filter(edge, alias);
        return;
      }
      enter_root(constrained(edge.left) || !constrained(edge.right) ? edge.left : edge.right);
    }
    const std::string left = is_bound(edge.left) ? out_.bound.at(column(edge.left)) : "";
    const std::string right = is_bound(edge.right) ? out_.bound.at(column(edge.right)) : "";
    if (!left.empty() && !right.empty()) {
      join_from(edge_closing_join_sql(alias, edge.direction, left, right, extra));
      append_edge_filter(edge, alias);
    } else {
      const bool from_left = !left.empty();
      const HopJoin hop = edge_hop_join_sql(alias, edge.direction, from_left, from_left ? left : right, extra);
      join_from(hop.sql);
      append_edge_filter(edge, alias);
      check_node(from_left ? edge.right : edge.left, hop.far_node);
    }
    out_.bound[edge_column] = alias + ".id";
    out_.links.push_back({edge.group, false, alias + ".id"});
  }

  // A directed relationship between two distinct unconstrained ends, neither
  // bound yet, starts from the relationship table: its ends are stored
  // nodes, so the node table would only be looked up once per relationship.
  bool enter_free_edge(const EdgeBinding& edge, const std::string& alias, const std::string& extra) {
    if (edge.direction == engine::ir::IRDirection::Any || edge.left == edge.right || constrained(edge.left) ||
        constrained(edge.right))
      return false;
    if (out_.from.empty()) {
      join_from("FROM edge " + alias + "\n");
      if (!extra.empty()) out_.conditions.push_back(extra.substr(std::string_view(" AND ").size()));
    } else {
      join_from("CROSS JOIN edge " + alias + " ON 1" + extra + "\n");
    }
    const bool right = edge.direction == engine::ir::IRDirection::Right;
    check_node(edge.left, alias + (right ? ".from_node" : ".to_node"));
    check_node(edge.right, alias + (right ? ".to_node" : ".from_node"));
    return true;
  }

  // The walk starts at the end bound first (the left one when neither is)
  // and from the nodes that end may stand for: the seed rows' ids when the
  // seed carries it, the nodes the seed rows look up when they find it,
  // else the ids of its own node seed.
  void join_varlen(const VarLenEdgeBinding& edge) {
    check_varlen_slots(shape_, edge);
    if (edge.name) {
      if (const auto list = seeded_.find(*edge.name); list != seeded_.end()) return join_carried_list(edge, list->second);
    }
    if (!is_bound(edge.left) && !is_bound(edge.right)) {
      enter_root(constrained(edge.left) || !constrained(edge.right) ? edge.left : edge.right);
    }
    const bool from_left = is_bound(edge.left);
    const Slot anchor = from_left ? edge.left : edge.right;
    const Slot far = from_left ? edge.right : edge.left;
    std::string anchors;
    std::string walk = varlen_walk_cte_name(edge);
    if (const auto seeded = seeded_.find(column(anchor)); seeded != seeded_.end() && seed_table_) {
      anchors = "SELECT DISTINCT " + seeded->second + " AS id FROM " + sql::requote_ident(*seed_table_) + " s";
    } else if (const auto found = looked_up_ids_.find(anchor); found != looked_up_ids_.end()) {
      anchors = found->second;
      walk = varlen_row_walk_cte_name(edge);
    } else {
      anchors = "SELECT " + sql::requote_ident(column(anchor)) + " AS id FROM " + seed_cte(anchor);
    }
    const std::string alias = "vl_" + std::to_string(edge.index);
    const std::string epath = alias + ".epath";
    // A walk from where the previous walk of its MATCH ended continues that
    // walk's rows: it never takes an edge of its chain, so it needs no
    // disjointness test against them, and it walks only from real walks.
    const bool chained = last_walk_ && last_walk_->group == edge.group && last_walk_->far == anchor;
    std::string extra;
    if (chained) {
      const WalkChain chain{last_walk_->cte, last_walk_->min_depth};
      out_.ctes.emplace_back(walk, varlen_walk_cte_sql(ids_, edge, from_left, anchors, walk, &chain));
      extra = uniqueness_guards(edge.group, true, epath, &last_walk_->chain_paths);
      extra += " AND " + alias + ".prior = " + varlen_walk_key_sql(last_walk_->alias);
    } else {
      out_.ctes.emplace_back(walk, varlen_walk_cte_sql(ids_, edge, from_left, anchors, walk));
      extra = uniqueness_guards(edge.group, true, epath);
    }
    if (is_bound(far)) extra += " AND " + alias + ".node_id = " + out_.bound.at(column(far));
    join_from(varlen_walk_join_sql(edge, walk, alias, out_.bound.at(column(anchor)), extra));
    if (!is_bound(far)) check_node(far, alias + ".node_id");
    out_.bound[varlen_epath_column(static_cast<std::int64_t>(edge.index))] = epath;
    out_.links.push_back({edge.group, true, epath});
    std::set<std::string> chain_paths;
    if (chained) chain_paths = std::move(last_walk_->chain_paths);
    chain_paths.insert(epath);
    last_walk_ = LastWalk{edge.group, far, walk, alias, varlen_hops(edge.range).min, std::move(chain_paths)};
  }

  void join_carried_list(const VarLenEdgeBinding& edge, const std::string& list) {
    CarriedListWalk walk = carried_list_walk_sql(ids_, edge, list);
    out_.conditions.insert(out_.conditions.end(), walk.conditions.begin(), walk.conditions.end());
    for (const auto& [slot, node] : {std::pair{edge.left, walk.left_node}, std::pair{edge.right, walk.right_node}}) {
      if (is_bound(slot)) {
        out_.conditions.push_back(out_.bound.at(column(slot)) + " = " + node);
      } else {
        check_node(slot, node);
      }
    }
    const std::string guards = uniqueness_guards(edge.group, true, walk.epath);
    if (!guards.empty()) out_.conditions.push_back(guards.substr(5));
    out_.bound[varlen_epath_column(static_cast<std::int64_t>(edge.index))] = walk.epath;
    out_.links.push_back({edge.group, true, walk.epath});
  }

  void append_edge_filter(const EdgeBinding& edge, const std::string& alias) {
    if (!edge.filter) return;
    if (!filter_pushes_down(*edge.filter, edge.slot, engine::ir::VarKind::Edge, &ids_)) {
      // A named relationship's filter is applied to its binds column later.
      if (!name_at(shape_.edge_names, edge.slot).starts_with("__")) return;
      throw stage3_shape_error("non-pushdown relationship filter on internal/anonymous alias");
    }
    ElementFilterSql filter;
    append_pushed_filter_sql(ids_, sql::read::LocalFilterTarget{alias, "id", "edge_property", "edge_id"}, alias,
                             *edge.filter, filter);
    join_from(filter.joins);
    out_.conditions.insert(out_.conditions.end(), filter.conditions.begin(), filter.conditions.end());
  }

  const BlockIds& ids_;
  const ReadShape& shape_;
  const std::map<std::string, std::string>& seeded_;
  PatternJoin out_;
  std::set<std::string> ctes_added_;
  std::map<std::string, std::size_t> seed_tables_;  // node seed CTE -> tables its body joins
  std::size_t tables_ = 0;                          // tables joined by the current SELECT, about
  std::size_t closed_selects_ = 0;
  std::optional<std::string> seed_table_;
  // Per node found by row lookup: the ids it finds over all seed rows.
  std::map<Slot, std::string> looked_up_ids_;
  // The walk joined last: its MATCH, the node it ends on, its CTE and alias,
  // its least hop count, and the edge paths of its chain (itself included).
  struct LastWalk {
    std::uint32_t group = 0;
    Slot far = 0;
    std::string cte;
    std::string alias;
    std::int64_t min_depth = 0;
    std::set<std::string> chain_paths;
  };
  std::optional<LastWalk> last_walk_;
};

}  // namespace pattern_joins_detail

std::string links_distinct_sql(const JoinedLink& link, const JoinedLink& other) {
  if (link.group != other.group) return {};
  if (!link.is_path && !other.is_path) return link.sql + " <> " + other.sql;
  if (!link.is_path) return edge_not_on_path_sql(link.sql, other.sql);
  if (!other.is_path) return edge_not_on_path_sql(other.sql, link.sql);
  return paths_disjoint_sql(link.sql, other.sql);
}

std::vector<PatternPart> split_pattern_parts(const ReadShape& shape) {
  using namespace pattern_joins_detail;
  // Union-find over the positions of the shape's nodes.
  std::vector<std::size_t> parent(shape.nodes.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto find = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const auto position = [&shape](Slot slot) {
    const auto found = std::find_if(shape.nodes.begin(), shape.nodes.end(),
                                    [slot](const NodeBinding& node) { return node.slot == slot; });
    if (found == shape.nodes.end()) throw stage3_shape_error("edge endpoint is not a pattern node");
    return static_cast<std::size_t>(found - shape.nodes.begin());
  };
  const auto link = [&](Slot left, Slot right) {
    const std::size_t a = find(position(left));
    const std::size_t b = find(position(right));
    parent[std::max(a, b)] = std::min(a, b);
  };
  // A relationship named again (by a later MATCH clause) is the same one:
  // both occurrences join in one part.
  std::map<std::string, Slot> named_edge_ends;
  for (const EdgeBinding& edge : shape.edges) {
    check_edge_slots(shape, edge);
    link(edge.left, edge.right);
    const std::string& name = name_at(shape.edge_names, edge.slot);
    if (name.empty()) continue;
    const auto [earlier, first] = named_edge_ends.emplace(name, edge.left);
    if (!first) link(earlier->second, edge.left);
  }
  for (const VarLenEdgeBinding& edge : shape.varlen_edges) {
    check_varlen_slots(shape, edge);
    link(edge.left, edge.right);
  }
  std::vector<PatternPart> parts;
  std::map<std::size_t, std::size_t> part_of_root;
  for (std::size_t i = 0; i < shape.nodes.size(); ++i) {
    if (!slot_in(shape.nodes[i].slot, shape.node_names)) throw stage3_shape_error("node var out of bounds");
    const auto [entry, added] = part_of_root.emplace(find(i), parts.size());
    if (added) parts.emplace_back();
    parts[entry->second].nodes.push_back(shape.nodes[i].slot);
  }
  for (std::size_t k = 0; k < shape.edges.size(); ++k) {
    parts[part_of_root.at(find(position(shape.edges[k].left)))].edges.push_back(k);
  }
  for (std::size_t k = 0; k < shape.varlen_edges.size(); ++k) {
    parts[part_of_root.at(find(position(shape.varlen_edges[k].left)))].varlens.push_back(k);
  }
  return parts;
}

std::map<std::string, std::string> seeded_id_columns(const ReadShape& shape, const SeedTable& seed) {
  using namespace pattern_joins_detail;
  std::map<std::string, std::string> seeded;
  // A value the seed carries for a variable (a node unwound from a list and
  // handed on by WITH) binds it when it is an entity of the variable's kind.
  const auto note = [&](const std::string& name, bool relationship) {
    if (name.empty()) return;
    const std::string column = name + "__id";
    if (seed_has(seed, column)) {
      seeded.emplace(column, "s." + sql::requote_ident(column));
    } else if (seed_has(seed, name)) {
      seeded.emplace(column, sql::entity_id_sql("s." + sql::requote_ident(name)));
    } else if (seed_has(seed, name + "__value")) {
      seeded.emplace(column, sql::entity_id_of_kind_sql("s." + sql::requote_ident(name + "__value"), relationship));
    }
  };
  for (const NodeBinding& node : shape.nodes) {
    if (slot_in(node.slot, shape.node_names)) note(name_at(shape.node_names, node.slot), false);
  }
  for (const EdgeBinding& edge : shape.edges) {
    if (slot_in(edge.slot, shape.edge_names)) note(name_at(shape.edge_names, edge.slot), true);
  }
  // A relationship list the seed carries stands for its variable-length
  // relationship, under the bare name.
  for (const VarLenEdgeBinding& edge : shape.varlen_edges) {
    if (!edge.name) continue;
    for (const std::string& column : {*edge.name, *edge.name + "__value"}) {
      if (seed_has(seed, column)) {
        seeded.emplace(*edge.name, "s." + sql::requote_ident(column));
        break;
      }
    }
  }
  return seeded;
}

PatternJoin build_pattern_join(const BlockIds& ids, const ReadShape& shape, const PatternPart& part,
                               const std::map<std::string, std::string>& seeded,
                               const std::optional<std::string>& seed_table,
                               const std::map<engine::ir::Slot, RowLookupRequest>& lookups) {
  sql::read::check_pattern_terms(shape.nodes.size() + shape.edges.size());
  return pattern_joins_detail::PatternJoiner(ids, shape, seeded).run(part, seed_table, lookups);
}

void bind_var_aliases(const ReadShape& shape, const std::vector<std::pair<engine::ir::Slot, std::string>>& bind_vars,
                      std::map<std::string, std::string>& bound) {
  using namespace pattern_joins_detail;
  for (const auto& [slot, name] : bind_vars) {
    if (!slot_in(slot, shape.node_names)) continue;
    const auto node = bound.find(name_at(shape.node_names, slot) + "__id");
    if (node != bound.end()) bound.emplace(name + "__id", node->second);
  }
}

std::string pattern_column_value_sql(const BindsColumn& column, const BindsSchema& schema,
                                     const std::map<std::string, std::string>& bound,
                                     const std::map<std::string, std::string>& carried, const BlockIds* block_ids) {
  using namespace pattern_joins_detail;
  const RowColumnSql row_column = [&](const std::string& name) {
    const auto found = bound.find(name);
    return found != bound.end() ? found->second : seed_carried_value_sql(BindsColumn{name}, schema, carried, block_ids);
  };
  if (std::string value = row_column(column.name); !value.empty()) return value;
  if (std::string value = property_column_sql(column.name, schema, row_column, block_ids); !value.empty()) return value;
  return typed_null_sql(column.sql_type);
}

std::string where_clause_sql(const std::vector<std::string>& conditions) {
  std::string text;
  for (const std::string& condition : conditions) text += (text.empty() ? "WHERE\n  " : "\n  AND ") + condition;
  return text.empty() ? text : text + "\n";
}

std::string from_behind_rows_present(const std::vector<std::string>& tables, const std::string& from) {
  constexpr std::string_view kFrom = "FROM ";
  if (from.rfind(kFrom, 0) != 0) throw internal_error("pattern joins do not start with FROM");
  std::string guarded = "FROM ";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    guarded += "(SELECT 1 FROM " + tables[i] + " LIMIT 1) __rows_any" + std::to_string(i) + "\nCROSS JOIN ";
  }
  return guarded + from.substr(kFrom.size());
}

}  // namespace zarn::staged
