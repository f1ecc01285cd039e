/*
 * Turns a graph pattern into the text of one correlated SQLite subquery. PatternQueryBuilder takes
 * the elements from left to right while current_node_ carries the SQL of the node id reached so
 * far: a relationship starts from it and leaves its far end there, and a node ties that end to its
 * own name, labels and properties. Joins, conditions and alias names pile up in the members, and
 * build compiles the pattern's WHERE last and puts the text together. Nothing resets these
 * members, so a builder serves one pattern; the public templates make a new one per call.
 */
#include "core/backends/default/sql/pattern_predicate_sql.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/predicate_literals.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/sql/walk_steps.h"

namespace zarn::sql {

namespace pattern_predicate_detail {

using engine::ir::IRDirection;

// The depth limit of a walk without an upper bound, and also the ceiling for a written one:
// *1..100 walks at most 64 hops.
constexpr std::int64_t kMaxWalkHops = 64;

// One correlated subquery under construction.
template <class V>
class PatternQueryBuilder {
 public:
  // Keeps references and pointers to its arguments, not copies, so they must outlive the call of
  // build.
  PatternQueryBuilder(const CorrelationResolver<V>& resolve, const DictionarySql& ids,
                      const EnclosingAliases* enclosing, const ValueEntityResolver* values)
      : resolve_(resolve), ids_(ids), enclosing_(enclosing), values_(values) {}

  std::string build(const engine::ir::IRExistsPatternT<V>& pattern, bool count) {
    if (pattern.elements.empty()) throw invalid_query("pattern predicate must not be empty");
    for (const auto& element : pattern.elements) {
      if (const auto* node = std::get_if<typename engine::ir::IRPatternElementT<V>::Node>(&element.node)) {
        add_node(*node);
      } else {
        add_edge(std::get<typename engine::ir::IRPatternElementT<V>::Edge>(element.node));
      }
    }
    // Compiled after the loop, because only then do the alias maps hold each name the pattern
    // binds. on_whole_matches reads where_conds_ before the WHERE itself is added to it.
    if (pattern.where_) {
      std::string where = existential_pred_sql(**pattern.where_, node_aliases_, edge_aliases_, ids_, enclosing_);
      where_conds_.push_back(read::filter_may_fail(**pattern.where_) ? on_whole_matches(std::move(where)) : where);
    }

    std::string out = count ? "(" : "EXISTS (";
    out += count ? "\n  SELECT COUNT(*)" : "\n  SELECT 1";
    // There is no FROM when the pattern is just a node pinned from outside. Such a SELECT has one
    // row if its WHERE holds, so the count is 1 or 0.
    if (from_item_) out += "\n  " + *from_item_;
    for (const std::string& join : join_lines_) out += "\n  " + join;
    if (!where_conds_.empty()) out += fmt::format("\n  WHERE {}", fmt::join(where_conds_, "\n    AND "));
    return out + "\n)";
  }

 private:
  // A WHERE that may fail, tested only where every other condition of the
  // pattern holds: SQLite tests a term as soon as the rows it reads are
  // joined, and label and property tests (subqueries) after the others, so
  // it would test the WHERE on partial matches.
  std::string on_whole_matches(std::string where) const {
    // With conditions A and B and a WHERE W the result is "CASE WHEN A AND B THEN (W) END". If A
    // or B does not hold, the CASE is NULL, which drops the row without evaluating W. Conditions
    // added to where_conds_ after this call would not guard W.
    std::vector<std::string> conditions = join_conds_;
    conditions.insert(conditions.end(), where_conds_.begin(), where_conds_.end());
    if (conditions.empty()) return where;
    return fmt::format("CASE WHEN {} THEN ({}) END", fmt::join(conditions, " AND "), where);
  }

  // The first item has no ON clause, so its condition goes to the WHERE: a pattern that starts at
  // an outer node opens with "FROM edge ..." and tests the endpoint there. Later conditions are
  // also copied to join_conds_, from which on_whole_matches takes them. Call order is join order,
  // and an item may read the aliases joined before it.
  void join_chain(const std::string& item, std::optional<std::string> condition) {
    if (!from_item_) {
      from_item_ = "FROM " + item;
      if (condition) where_conds_.push_back(std::move(*condition));
    } else if (!condition) {
      join_lines_.push_back("JOIN " + item);
    } else {
      join_lines_.push_back(fmt::format("JOIN {} ON {}", item, *condition));
      join_conds_.push_back("(" + *condition + ")");
    }
  }

  // A test nested in another names its rows apart from those of the tests
  // around it, whose ids it may read.
  std::string alias_name(std::string_view stem, std::size_t k) const {
    // The first node is n_pp_0 in an outermost test and n_pp2_0 at depth 2. Without the depth, an
    // inner alias would hide the outer one of the same name.
    if (enclosing_ == nullptr || enclosing_->depth == 0) return fmt::format("{}_{}", stem, k);
    return fmt::format("{}{}_{}", stem, enclosing_->depth, k);
  }

  std::optional<std::string> correlated(const auto& correlation) const {
    return correlation ? resolve_(*correlation) : std::nullopt;
  }

  // An outer variable, else a value of the outer row the element's name
  // holds, unless the pattern bound that name before.
  std::optional<std::string> outer_sql(const auto& element, engine::ir::VarKind kind, const AliasSql& bound) const {
    // A correlation settles the matter: if the resolver finds nothing for it, the values of the
    // row are not tried.
    if (element.correlation) return resolve_(*element.correlation);
    if (values_ == nullptr || !element.alias || bound.contains(*element.alias)) return std::nullopt;
    return (*values_)(*element.alias, kind);
  }

  void add_node(const typename engine::ir::IRPatternElementT<V>::Node& node) {
    // Up to three sources may give the node's id: the outer row, an earlier use of the name in
    // this pattern, and the far end of the relationship before it. The first one present is used
    // and the others must equal it. In (a)-[:T]->(a) without an outer a, the second a is n_pp_0.id
    // and adds the condition (n_pp_0.id) = (e_pp_0.to_node).
    const std::optional<std::string> outer = outer_sql(node, engine::ir::VarKind::Node, node_aliases_);
    std::optional<std::string> bound;
    if (node.alias) {
      const auto found = node_aliases_.find(*node.alias);
      if (found != node_aliases_.end()) bound = found->second;
    }
    std::optional<std::string> previous = std::exchange(current_node_, std::nullopt);
    std::string chosen;
    const bool fresh = !outer && !bound && !previous;
    // Only a node with none of these sources joins the node table. One reached through a
    // relationship is read straight from the endpoint column, which saves a join.
    if (fresh) {
      const std::string n = quote_ident(alias_name("n_pp", node_count_++));
      join_chain("node " + n, std::nullopt);
      chosen = n + ".id";
    } else {
      chosen = outer ? *outer : bound ? *bound : *previous;
    }
    const std::array<const std::optional<std::string>*, 3> others{&outer, &bound, &previous};
    for (const auto* other : others) {
      // Compares the SQL texts, so that an id is not tested against itself.
      if (*other && **other != chosen) where_conds_.push_back(fmt::format("({}) = ({})", chosen, **other));
    }
    // For a lone outer node this can be the only condition, and without it a NULL id would count
    // as a match.
    if (!fresh) where_conds_.push_back(fmt::format("({}) IS NOT NULL", chosen));
    // emplace keeps the first SQL stored for a name, so a repeated name still reads the same id.
    if (node.alias) node_aliases_.emplace(*node.alias, chosen);
    // One EXISTS per label, all joined by AND: the node must carry each of them.
    for (const std::string& label : node.labels) {
      where_conds_.push_back(fmt::format(
          "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id "
          "WHERE n_lbl.id = ({}) AND lgm.type_id = {})",
          chosen, ids_.label_id(label)));
    }
    // A node without a row for the key fails the test, whatever the literal is.
    for (const auto& [key, literal] : node.props) {
      where_conds_.push_back(fmt::format(
          "EXISTS (SELECT 1 FROM node_property np_pp WHERE np_pp.node_id = ({}) AND np_pp.key_id = {} AND ({}))",
          chosen, ids_.key_id(key), pattern_prop_literal_sql("np_pp", literal)));
    }
    current_node_ = chosen;
  }

  // The type test of relationship `e`. `from_bound_end` writes the column
  // as "+e.type_id" so that only an endpoint index can drive the join: an
  // undirected hop tests both endpoints with an OR, and without statistics
  // SQLite would rather read every relationship of the type for each row.
  std::string type_group(const std::string& e, const std::vector<std::string>& types,
                         bool from_bound_end) const {
    // Types with the ids 3 and 5 give "(e.type_id = 3 OR e.type_id = 5)"; the parentheses keep the
    // OR apart from the ANDs around it. Callers skip the call when there are no types, as "()" is
    // not valid SQL.
    std::vector<std::string> tests;
    for (const std::string& type : types)
      tests.push_back(fmt::format("{}{}.type_id = {}", from_bound_end ? "+" : "", e, ids_.type_id(type)));
    return fmt::format("({})", fmt::join(tests, " OR "));
  }

  std::string edge_prop_test(const std::string& edge_id, const std::string& key, const ql::PrimV& literal) const {
    return fmt::format(
        "EXISTS (SELECT 1 FROM edge_property ep_pp WHERE ep_pp.edge_id = ({}) AND ep_pp.key_id = {} AND ({}))",
        edge_id, ids_.key_id(key), pattern_prop_literal_sql("ep_pp", literal));
  }

  void add_edge(const typename engine::ir::IRPatternElementT<V>::Edge& edge) {
    // Nodes and relationships both leave current_node_ set, so it is empty here only when the
    // pattern opens with a relationship.
    if (!current_node_) throw invalid_query("pattern predicate relationship is missing a left node");
    const std::string start = *std::exchange(current_node_, std::nullopt);
    if (edge.range) {
      add_walk(edge, start);
      return;
    }
    // An outer relationship comes before an earlier use of the name. Either way the edge row is
    // still joined, so that its direction, type and properties are tested too.
    std::optional<std::string> bound = outer_sql(edge, engine::ir::VarKind::Edge, edge_aliases_);
    if (!bound && edge.alias) {
      const auto found = edge_aliases_.find(*edge.alias);
      if (found != edge_aliases_.end()) bound = found->second;
    }
    const std::string e = quote_ident(alias_name("e_pp", edge_count_++));
    std::vector<std::string> condition;
    switch (edge.direction) {
      case IRDirection::Right: condition.push_back(fmt::format("{}.from_node = ({})", e, start)); break;
      case IRDirection::Left: condition.push_back(fmt::format("{}.to_node = ({})", e, start)); break;
      case IRDirection::Any:
        condition.push_back(fmt::format("({0}.from_node = ({1}) OR {0}.to_node = ({1}))", e, start));
        break;
    }
    // A name used twice within the pattern gets this equality and the inequality below for the
    // same pair of ids, so such a pattern has no match.
    if (bound) condition.push_back(fmt::format("{}.id = ({})", e, *bound));
    // A relationship occurs once in a match of the pattern.
    for (const std::string& earlier : fixed_edges_) condition.push_back(fmt::format("{}.id <> {}.id", e, earlier));
    // The bars on both sides make the search match whole ids: in the trail |4|12|, relationship 2
    // is looked up as |2| and not found, while 12 is.
    if (walk_epath_)
      condition.push_back(fmt::format("instr({}, '|' || CAST({}.id AS TEXT) || '|') = 0", *walk_epath_, e));
    // Added only after the inequalities are written, or the relationship would be compared with
    // itself. The first list serves later one-hop relationships, the second the start of the next
    // walk.
    fixed_edges_.push_back(e);
    fixed_after_walk_.push_back(e);
    if (!edge.types.empty()) condition.push_back(type_group(e, edge.types, edge.direction == IRDirection::Any));
    join_chain("edge " + e, fmt::format("{}", fmt::join(condition, " AND ")));
    if (edge.alias) edge_aliases_.emplace(*edge.alias, e + ".id");
    for (const auto& [key, literal] : edge.props) where_conds_.push_back(edge_prop_test(e + ".id", key, literal));
    switch (edge.direction) {
      // The far end becomes the start of the next element. For an undirected hop it depends on the
      // row: from start 5, the edge 5 to 9 gives its to_node 9, the edge 9 to 5 its from_node 9,
      // and a loop on 5 gives 5.
      case IRDirection::Right: current_node_ = e + ".to_node"; break;
      case IRDirection::Left: current_node_ = e + ".from_node"; break;
      case IRDirection::Any:
        current_node_ = fmt::format("CASE WHEN {0}.from_node = ({1}) THEN {0}.to_node ELSE {0}.from_node END", e, start);
        break;
    }
  }

  // A walk is a correlated subquery joined through json_each, so that it may
  // start at a node the chain has joined before it. Its rows are its trails,
  // [end node, relationships as "|id|...|"], each matched path once; a trail
  // starts from the relationships the chain holds so far and never takes
  // one of them again.
  void add_walk(const typename engine::ir::IRPatternElementT<V>::Edge& edge, const std::string& start) {
    if (edge.alias || edge.correlation)
      throw invalid_query("pattern predicate variable-length relationship aliases are not supported yet");
    // A bare * means 1 to 64 hops, *2..5 means 2 to 5, and *0..3 also admits the start node itself
    // as the end.
    const std::int64_t min = edge.range->min ? std::max<std::int64_t>(*edge.range->min, 0) : 1;
    std::int64_t max = edge.range->max.value_or(kMaxWalkHops);
    if (max < min) max = min;
    if (max >= kMaxWalkHops) max = kMaxWalkHops;
    // Walks draw from the same counter as one-hop relationships, so their e_pp aliases cannot
    // collide.
    const std::size_t k = edge_count_++;
    const std::string w = quote_ident(alias_name("__pp_walk", k));
    const std::string v = quote_ident(alias_name("vl_pp", k));
    const std::string e = quote_ident(alias_name("e_pp", k));
    // These tests sit inside the recursive step, so a trail ends at the first relationship that
    // fails them and is not extended past it.
    std::string filters;
    if (!edge.types.empty()) filters += "\n  AND " + type_group(e, edge.types, false);
    for (const auto& [key, literal] : edge.props) filters += "\n  AND " + edge_prop_test(e + ".id", key, literal);
    const StepWay way = edge.direction == IRDirection::Any     ? StepWay::Both
                        : edge.direction == IRDirection::Right ? StepWay::Along
                                                               : StepWay::Against;
    std::string steps;
    // Each branch becomes a recursive arm of its own. An arm extends a trail by one relationship:
    // |4| at depth 1 becomes |4|7| at depth 2. The instr test refuses one already in the trail, so
    // cycles in the graph do not repeat, and the depth test bounds the rest.
    for (const WalkStepBranch& step : walk_step_branches(way, e, "w.node_id")) {
      steps += fmt::format(
          "  UNION ALL\n"
          "  SELECT\n"
          "    {1} AS node_id,\n"
          "    w.depth + 1 AS depth,\n"
          "    w.epath || CAST({2}.id AS TEXT) || '|' AS epath\n"
          "  FROM {0} w\n"
          "  {3}\n"
          "WHERE w.depth < {4}\n"
          "  AND instr(w.epath, '|' || CAST({2}.id AS TEXT) || '|') = 0{5}\n",
          w, step.next, e, step.join, max, filters);
    }
    // The first row is the start node at depth 0, and a NULL start yields no trails. Trails
    // shorter than the minimum are walked, because longer ones grow from them, but the last SELECT
    // leaves them out.
    const std::string trails = fmt::format(
        "json_each((\n"
        "  WITH RECURSIVE {0}(node_id, depth, epath) AS (\n"
        "  SELECT ({1}) AS node_id, 0 AS depth, {2} AS epath\n"
        "  WHERE ({1}) IS NOT NULL\n"
        "{3}"
        ")\n"
        "  SELECT json_group_array(json_array(node_id, epath)) FROM {0} WHERE depth >= {4} AND depth <= {5}\n"
        "  )) {6}",
        w, start, used_relationships_sql(), steps, min, max, v);
    // No ON condition is needed, since the tie to the chain is the start expression inside the
    // json_each argument.
    join_chain(trails, std::nullopt);
    // Must follow the building of trails, which still reads the previous walk's trail and the
    // one-hop relationships after it. The new trail already includes both, so it replaces the one
    // and empties the other.
    walk_epath_ = fmt::format("json_extract({}.value, '$[1]')", v);
    fixed_after_walk_.clear();
    current_node_ = fmt::format("json_extract({}.value, '$[0]')", v);
  }

  // The relationships of the chain so far as "|id|...|": the last walk's
  // trail, which began with those before it, then the one-hop ones after it.
  std::string used_relationships_sql() const {
    // The lone bar opens the text and each id adds its own closing bar: '|' with relationship 4
    // becomes |4|. For a one-hop relationship between two walks, the second walk starts from the
    // first one's trail followed by that id.
    std::string used = walk_epath_.value_or("'|'");
    for (const std::string& edge : fixed_after_walk_) used += fmt::format(" || CAST({}.id AS TEXT) || '|'", edge);
    return used;
  }

  const CorrelationResolver<V>& resolve_;
  const DictionarySql& ids_;
  const EnclosingAliases* enclosing_;
  const ValueEntityResolver* values_;
  std::optional<std::string> from_item_;
  std::vector<std::string> join_lines_;
  std::vector<std::string> where_conds_;
  std::vector<std::string> join_conds_;  // those of the joins, as joined
  AliasSql node_aliases_;
  AliasSql edge_aliases_;
  std::vector<std::string> fixed_edges_;  // the one-hop relationships joined so far
  std::vector<std::string> fixed_after_walk_;  // those after the last walk
  std::optional<std::string> walk_epath_;      // the last walk's trail
  std::optional<std::string> current_node_;
  std::size_t node_count_ = 0;
  std::size_t edge_count_ = 0;
};

}  // namespace pattern_predicate_detail

std::string edge_type_name_by_id_sql(std::string_view edge) {
  // Yields NULL when no relationship has the id or its type has no row in edge_type.
  return fmt::format("(SELECT et.type FROM edge e JOIN edge_type et ON et.id = e.type_id WHERE e.id = ({}) LIMIT 1)",
                     edge);
}

DictionarySql subquery_dictionary_sql() {
  return DictionarySql{[](std::string_view key) { return key_id_subquery_sql(key); },
                       [](std::string_view label) { return label_id_subquery_sql(label); },
                       [](std::string_view type) { return edge_type_id_subquery_sql(type); },
                       edge_type_name_by_id_sql};
}

CorrelationResolver<engine::ir::SymbolicVar> enclosing_alias_resolver(const EnclosingAliases& aliases) {
  // Captures aliases by reference, so the map must outlive the returned resolver. A name it lacks
  // gives nothing, and the builder then treats the element as not pinned from outside.
  return [&aliases](const engine::ir::IRPatternCorrelation& correlation) -> std::optional<std::string> {
    const AliasSql& names = correlation.kind == engine::ir::VarKind::Edge ? aliases.edges : aliases.nodes;
    const auto found = names.find(correlation.var);
    if (found == names.end()) return std::nullopt;
    return found->second;
  };
}

template <class V>
std::string pattern_predicate_sql(const engine::ir::IRExistsPatternT<V>& pattern,
                                  const CorrelationResolver<V>& resolve, const DictionarySql& ids,
                                  const EnclosingAliases* enclosing, const ValueEntityResolver* values) {
  return pattern_predicate_detail::PatternQueryBuilder<V>(resolve, ids, enclosing, values).build(pattern, false);
}

template <class V>
std::string pattern_count_sql(const engine::ir::IRExistsPatternT<V>& pattern, const CorrelationResolver<V>& resolve,
                              const DictionarySql& ids, const EnclosingAliases* enclosing,
                              const ValueEntityResolver* values) {
  return pattern_predicate_detail::PatternQueryBuilder<V>(resolve, ids, enclosing, values).build(pattern, true);
}

// The template bodies are defined in this source file, so both functions are instantiated here for
// each variable form; another form needs its own pair.
template std::string pattern_predicate_sql(const engine::ir::IRExistsPatternT<engine::ir::SymbolicVar>&,
                                           const CorrelationResolver<engine::ir::SymbolicVar>&, const DictionarySql&,
                                           const EnclosingAliases*, const ValueEntityResolver*);
template std::string pattern_predicate_sql(const engine::ir::IRExistsPatternT<engine::ir::ResolvedVar>&,
                                           const CorrelationResolver<engine::ir::ResolvedVar>&, const DictionarySql&,
                                           const EnclosingAliases*, const ValueEntityResolver*);
template std::string pattern_count_sql(const engine::ir::IRExistsPatternT<engine::ir::SymbolicVar>&,
                                       const CorrelationResolver<engine::ir::SymbolicVar>&, const DictionarySql&,
                                       const EnclosingAliases*, const ValueEntityResolver*);
template std::string pattern_count_sql(const engine::ir::IRExistsPatternT<engine::ir::ResolvedVar>&,
                                       const CorrelationResolver<engine::ir::ResolvedVar>&, const DictionarySql&,
                                       const EnclosingAliases*, const ValueEntityResolver*);

}  // namespace zarn::sql
