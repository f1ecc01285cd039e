/*
 * Builds a query that tells, at run time, whether the binds rows of a SET or REMOVE clause can
 * affect one another, because one row writes what another reads or writes. The items are walked
 * once, which yields their writes and, in a collector, the reads of their values. Nodes and
 * relationships are then handled apart: reads are matched with writes, and writes with each other,
 * by property key or labels. A match becomes a test for an entity that two or more rows share.
 * Where a key or an entity cannot be told at planning time, the wider case is assumed, so the
 * answer may be a needless yes.
 */
#include "core/backends/default/staged/stage4/set_row_dependencies.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "core/engine/ir/row_fields.h"
#include "types/overload.h"

namespace zarn::staged::stage4 {

namespace set_row_dependencies_detail {

using engine::ir::RemoveWrite;
using engine::ir::ResolvedIRExpr;
using engine::ir::SetWrite;
using engine::ir::Slot;
using engine::ir::VarKind;
using Selector = engine::ir::ResolvedGraphSelector;

// Positions in the two-element arrays of EntityIds, so they have to stay 0 and 1.
constexpr std::size_t kNode = 0;
constexpr std::size_t kEdge = 1;

std::size_t kind_index(bool is_edge) { return is_edge ? kEdge : kNode; }

// What a value reads of an entity, or an item writes: one property, every
// property, or the labels.
struct Touch {
  enum class Part { Key, AllKeys, Labels };
  // The key has a meaning for Part::Key alone and is empty otherwise.
  Part part = Part::Key;
  std::string key;

  static Touch property(std::string key) { return Touch{Part::Key, std::move(key)}; }
  static Touch all_keys() { return Touch{Part::AllKeys, {}}; }
  static Touch labels() { return Touch{Part::Labels, {}}; }
};

// The entity a read reaches: per kind whether it may be one of that kind,
// and its id over the binds row b when the row names it.
struct EntityIds {
  // A kind that is true but has no id stands for some entity of that kind, nobody knows which.
  // Such a read, if it meets a write, makes row_dependency_test_sql answer yes without a test. A
  // row value sets both kinds, each with an id of its own.
  std::array<bool, 2> kinds{};
  std::array<std::optional<std::string>, 2> ids;

  static EntityIds unknown(bool node, bool edge) { return EntityIds{{node, edge}, {}}; }
};

struct Read {
  EntityIds entity;
  Touch touch;
};

// What one item writes.
struct ItemWrites {
  std::size_t kind = kNode;
  // Names, not stored ids, so a key that has no id yet can be compared too.
  std::set<std::string> keys;
  bool all_keys = false;
  bool labels = false;
  // Kept as SQL text and compared as text: two items that write through the same variable have
  // equal ids here.
  std::string id;  // the written entity over b
};

// The reads of the values of a clause.
class ReadCollector {
 public:
  // `written_rows`: the row values the clause writes through.
  ReadCollector(const WriteTarget& target, std::set<std::string> written_rows)
      : target_(target), written_rows_(std::move(written_rows)) {}

  void value(const ResolvedIRExpr& expr) {
    std::size_t depth = 0;
    walk(expr, depth);
  }

  // SET v = source, SET v += source: all properties of the source entity.
  void map_source(const ResolvedIRExpr& source) {
    // The walk below records nothing for a bare variable or a whole row value, so the source
    // itself has to be added here. The walk then finds reads nested inside it.
    add(base_entity(source), Touch::all_keys());
    value(source);
  }

  std::vector<Read>& reads() { return reads_; }

 private:
  // Does not throw on a bad slot or a missing column, unlike entity_sql for writes. The read stays
  // in the list as one of any entity of that kind, which is the wider assumption.
  EntityIds graph_var(VarKind kind, Slot slot) const {
    const bool is_edge = kind == VarKind::Edge;
    EntityIds out = EntityIds::unknown(!is_edge, is_edge);
    const auto& list = is_edge ? target_.names.edges : target_.names.nodes;
    if (slot < 0 || static_cast<std::size_t>(slot) >= list.size()) return out;
    const std::string column = id_column_of(list[static_cast<std::size_t>(slot)]);
    if (schema_has_column(target_.schema, column)) out.ids[kind_index(is_edge)] = "b." + sql::quote_ident(column);
    return out;
  }

  // What a row value holds; none when the binds row has no value for it
  // (a field of a host row, which is no entity). A row value the clause
  // writes through must hold entities, and is named as its write names it.
  std::optional<EntityIds> row_value(const std::string& alias) const {
    const std::optional<std::string> column = row_value_column_sql(target_.schema, alias);
    if (!column) return std::nullopt;
    // The choice matters for the text as well: a read through a written row value must give
    // exactly the string that row_entity_sql gives the write, or shared_entity_test would not see
    // the two as the same name.
    const auto id = written_rows_.contains(alias) ? sql::entity_id_of_kind_sql : sql::held_entity_id_of_kind_sql;
    // Node first, then edge, in the order of kNode and kEdge.
    return EntityIds{{true, true}, {id(*column, false), id(*column, true)}};
  }

  // The entity whose properties an access to `base` reads: none for a
  // constant, which holds no entity.
  std::optional<EntityIds> base_entity(const ResolvedIRExpr& base) const {
    if (base.get_if<ResolvedIRExpr::Const>() != nullptr || base.get_if<ResolvedIRExpr::PropertyConst>() != nullptr) {
      return std::nullopt;
    }
    // Only a whole row value leads to a known column. Another field of a row may hold some entity
    // of its own and falls through to the unknown case at the end.
    if (const auto* row = base.get_if<ResolvedIRExpr::RowField>();
        row != nullptr && engine::ir::is_whole_row_field(row->field)) {
      return row_value(row->alias);
    }
    if (const auto* var = base.get_if<ResolvedIRExpr::Var>()) {
      const auto& values = target_.names.values;
      if (var->var >= 0 && static_cast<std::size_t>(var->var) < values.size()) {
        return row_value(values[static_cast<std::size_t>(var->var)]);
      }
    }
    if (const auto* graph = base.get_if<ResolvedIRExpr::Graph>()) {
      const auto& selector = graph->selector.node;
      if (const auto* node = std::get_if<Selector::NodeId>(&selector)) return graph_var(VarKind::Node, node->var);
      if (const auto* edge = std::get_if<Selector::EdgeId>(&selector)) return graph_var(VarKind::Edge, edge->var);
    }
    // Any other expression, such as a function result or a list element, may yield a node or a
    // relationship, so both kinds stay possible.
    return EntityIds::unknown(true, true);
  }

  // An empty entity means that nothing is read, and the touch is dropped.
  void add(std::optional<EntityIds> entity, Touch touch) {
    if (entity) reads_.push_back(Read{std::move(*entity), std::move(touch)});
  }

  void walk(const ResolvedIRExpr& expr, std::size_t& depth) {
    // The counter is shared by the whole recursion, so the guard measures the nesting of the full
    // value and not of one branch.
    engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
    if (const auto* graph = expr.get_if<ResolvedIRExpr::Graph>()) {
      // Graph selectors are handled completely by selector(), hence the return without a visit to
      // children.
      selector(graph->selector);
      return;
    }
    if (const auto* row = expr.get_if<ResolvedIRExpr::RowField>()) {
      // Naming a whole row value reads no property by itself. Whatever then accesses it, such as
      // keys() or a property access, records the read through base_entity.
      if (!engine::ir::is_whole_row_field(row->field)) add(row_value(row->alias), Touch::property(row->field));
      return;
    }
    if (const auto* access = expr.get_if<ResolvedIRExpr::DynamicPropertyAccess>()) {
      add(base_entity(*access->value), Touch::property(access->key));
    } else if (const auto* keyed = expr.get_if<ResolvedIRExpr::DynamicPropertyAccessExpr>()) {
      // The key is computed per row, so any property may be the one read.
      add(base_entity(*keyed->value), Touch::all_keys());
    } else if (const auto* element = expr.get_if<ResolvedIRExpr::ListAccess>()) {
      list_access(*element->first, *element->second);
    } else if (const auto* keys = expr.get_if<ResolvedIRExpr::Keys>()) {
      add(base_entity(*keys->arg), Touch::all_keys());
    } else if (const auto* labels = expr.get_if<ResolvedIRExpr::Labels>()) {
      std::optional<EntityIds> node = base_entity(*labels->arg);
      // Relationships have no labels, so a value of unknown kind counts as a node here.
      if (node) node->kinds[kEdge] = false;
      add(std::move(node), Touch::labels());
    } else if (const auto* count = expr.get_if<ResolvedIRExpr::PatternCount>()) {
      pattern(*count->pattern);
    }
    // Also runs after the cases above, because their operands can hold reads of their own: n[m.k]
    // records all keys of n, and then key k of m.
    engine::ir::for_each_child(expr, [&](const ResolvedIRExpr& child) { walk(child, depth); });
  }

  // list[i] reads no property; map[k] with a text or computed k may read
  // one of an entity.
  void list_access(const ResolvedIRExpr& list, const ResolvedIRExpr& index) {
    // A constant text index names one exact property. Any other constant, such as the 0 in
    // list[0], cannot be a property key and records nothing.
    if (const auto* constant = index.get_if<ResolvedIRExpr::Const>()) {
      if (const auto* key = std::get_if<std::string>(&constant->value)) add(base_entity(list), Touch::property(*key));
      return;
    }
    add(base_entity(list), Touch::all_keys());
  }

  void selector(const Selector& selector) {
    // The last overload takes the selectors that read neither properties nor labels, such as a
    // bare node id. It accepts any type, so a new selector that does read them needs a case of its
    // own, or its read goes unrecorded without a compile error.
    std::visit(types::Overload{
                   [&](const Selector::Prop& s) { add(graph_var(s.kind, s.var), Touch::property(s.key)); },
                   [&](const Selector::StartNodeProp& s) { add(end_node(s.var, "from_node"), Touch::property(s.key)); },
                   [&](const Selector::EndNodeProp& s) { add(end_node(s.var, "to_node"), Touch::property(s.key)); },
                   [&](const Selector::Labels& s) { add(graph_var(VarKind::Node, s.var), Touch::labels()); },
                   [&](const Selector::HasLabel& s) { add(graph_var(VarKind::Node, s.var), Touch::labels()); },
                   [&](const Selector::Keys& s) { add(graph_var(s.kind, s.var), Touch::all_keys()); },
                   [&](const Selector::Properties& s) { add(graph_var(s.kind, s.var), Touch::all_keys()); },
                   [&](const Selector::KeyValueStrings& s) { add(graph_var(s.kind, s.var), Touch::all_keys()); },
                   [](const auto&) {},
               },
               selector.node);
  }

  // The row names the relationship and not its end, so the node id is looked up by a subquery on
  // the edge table. If the relationship has no id over b, the read stays one of any node.
  EntityIds end_node(Slot edge, std::string_view end) const {
    EntityIds out = EntityIds::unknown(true, false);
    const EntityIds relationship = graph_var(VarKind::Edge, edge);
    if (const std::optional<std::string>& id = relationship.ids[kEdge]) {
      out.ids[kNode] = fmt::format("(SELECT {} FROM edge WHERE id = {})", end, *id);
    }
    return out;
  }

  // The nodes and relationships a pattern matches are not the row's.
  void pattern(const engine::ir::ResolvedIRExistsPattern& pattern) {
    // With no id to compare, a pattern read that meets a write settles the answer at once: SET n.x
    // to the count of a pattern holding (:A {x: 1}) reads x of any node while x of nodes is
    // written, so the result is a constant yes.
    for (const auto& element : pattern.elements) {
      using Element = engine::ir::IRPatternElementT<engine::ir::ResolvedVar>;
      std::visit(types::Overload{
                     [&](const Element::Node& node) {
                       if (!node.labels.empty()) add(EntityIds::unknown(true, false), Touch::labels());
                       for (const auto& [key, value] : node.props) {
                         add(EntityIds::unknown(true, false), Touch::property(key));
                       }
                     },
                     [&](const Element::Edge& edge) {
                       for (const auto& [key, value] : edge.props) {
                         add(EntityIds::unknown(false, true), Touch::property(key));
                       }
                     },
                 },
                 element.node);
    }
    // The condition is not taken apart here; it counts as reading all properties of both kinds and
    // the labels of nodes.
    if (pattern.where_) {
      add(EntityIds::unknown(true, true), Touch::all_keys());
      add(EntityIds::unknown(true, false), Touch::labels());
    }
  }

  // Held by reference, so the target must outlive the collector.
  const WriteTarget& target_;
  std::set<std::string> written_rows_;
  std::vector<Read> reads_;
};

// The row values the items write through.
std::set<std::string> written_row_values(std::span<const ClauseItem> items) {
  std::set<std::string> out;
  // Entities named by a slot have an empty row and are left out; their ids come from an id column
  // and need no choice of form.
  const auto note = [&out](const engine::ir::SetEntity& entity) {
    if (!entity.row.empty()) out.insert(entity.row);
  };
  for (const ClauseItem& item : items) {
    if (const auto* const* set = std::get_if<const SetWrite*>(&item)) {
      std::visit(
          types::Overload{[&](const SetWrite::Labels& l) { note(l.node); }, [&](const auto& w) { note(w.target); }},
          (*set)->node);
    } else {
      std::visit(types::Overload{[&](const RemoveWrite::Labels& l) { note(l.node); },
                                 [&](const RemoveWrite::Properties& p) { note(p.target); }},
                 std::get<const RemoveWrite*>(item)->node);
    }
  }
  return out;
}

ItemWrites entity_writes(const WriteTarget& target, const engine::ir::SetEntity& entity) {
  ItemWrites out;
  out.kind = kind_index(entity.is_edge);
  // Taken from the function that plans the write, so the test names the entity as the write does.
  // It also throws for the same bad slots and missing columns.
  out.id = entity_sql(target, entity).id;
  return out;
}

// What the items write, with the reads of their values.
std::vector<ItemWrites> clause_writes(const WriteTarget& target, std::span<const ClauseItem> items,
                                      ReadCollector& reads) {
  std::vector<ItemWrites> out;
  for (const ClauseItem& item : items) {
    if (const auto* const* set = std::get_if<const SetWrite*>(&item)) {
      std::visit(types::Overload{
                     [&](const SetWrite::Property& p) {
                       out.push_back(entity_writes(target, p.target));
                       out.back().keys.insert(p.key);
                       reads.value(p.value);
                     },
                     [&](const SetWrite::MapLiteral& m) {
                       out.push_back(entity_writes(target, m.target));
                       // A replacing map drops keys it does not name, so it counts as writing all
                       // of them, and listing its own would add nothing. With += just the named
                       // keys are written. The reads of the values are collected either way.
                       out.back().all_keys = m.replace;
                       for (const auto& [key, value] : m.entries) {
                         if (!m.replace) out.back().keys.insert(key);
                         reads.value(value);
                       }
                     },
                     [&](const SetWrite::MapFrom& m) {
                       out.push_back(entity_writes(target, m.target));
                       // Holds for += too, because the keys of the source are known only at run
                       // time.
                       out.back().all_keys = true;
                       reads.map_source(m.source);
                     },
                     [&](const SetWrite::Labels& l) {
                       out.push_back(entity_writes(target, l.node));
                       out.back().labels = true;
                     },
                 },
                 (*set)->node);
      continue;
    }
    std::visit(types::Overload{
                   [&](const RemoveWrite::Properties& p) {
                     out.push_back(entity_writes(target, p.target));
                     // Removal has no value, so this adds writes but no reads.
                     out.back().keys.insert(p.keys.begin(), p.keys.end());
                   },
                   [&](const RemoveWrite::Labels& l) {
                     out.push_back(entity_writes(target, l.node));
                     out.back().labels = true;
                   },
               },
               std::get<const RemoveWrite*>(item)->node);
  }
  return out;
}

bool intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&b](const std::string& key) { return b.contains(key); });
}

// Two items that write one property of an entity: their order decides
// what stays. Label items only add (SET) or only remove (REMOVE), which
// commute.
bool properties_overlap(const ItemWrites& a, const ItemWrites& b) {
  // Items on different kinds never meet. Of one kind, SET n = {} and SET m.x = 1 overlap, as do
  // two writes of x, but x and y do not. A label item has no keys and so overlaps with nothing,
  // not even a replacing map.
  if (a.kind != b.kind) return false;
  if (a.all_keys) return b.all_keys || !b.keys.empty();
  if (b.all_keys) return !a.keys.empty();
  return intersect(a.keys, b.keys);
}

// Compares kind and key but not the entity, which is left to the SQL test. An item can match its
// own read: SET n.x = n.x + 1 reads and writes x.
bool reads_written(const Touch& touch, std::size_t kind, const std::vector<ItemWrites>& writes) {
  return std::any_of(writes.begin(), writes.end(), [&](const ItemWrites& w) {
    if (w.kind != kind) return false;
    switch (touch.part) {
      case Touch::Part::Key:
        return w.all_keys || w.keys.contains(touch.key);
      case Touch::Part::AllKeys:
        return w.all_keys || !w.keys.empty();
      case Touch::Part::Labels:
        return w.labels;
    }
    return false;
  });
}

// Null ids may be in the list, but they do no harm, since IN is never true by matching a null.
std::string selects(const std::set<std::string>& ids, std::string_view binds) {
  std::vector<std::string> out;
  for (const std::string& id : ids) out.push_back(fmt::format("SELECT {} FROM {} b", id, binds));
  return fmt::format("{}", fmt::join(out, " UNION "));
}

// Whether an entity that `readers` name and `writers` name too is named in
// two or more rows.
std::string shared_entity_test(std::string_view binds, const std::set<std::string>& readers,
                               const std::set<std::string>& writers) {
  // Both sets must be non-empty, which the caller ensures. With one common name a single grouped
  // scan is enough: ids 7, 8, 7 give yes and 7, 8, 9 give no. Nulls are filtered out first, as
  // GROUP BY would put all unbound rows into one group and count them as a shared entity.
  if (readers == writers && readers.size() == 1) {
    return fmt::format("EXISTS (SELECT 1 FROM {0} b WHERE {1} IS NOT NULL GROUP BY {1} HAVING COUNT(*) > 1)", binds,
                       *readers.begin());
  }
  std::set<std::string> named = readers;
  named.insert(writers.begin(), writers.end());
  std::vector<std::string> rows;
  // UNION removes equal (rn, id) pairs, so an entity that one row names twice counts once. Take
  // SET n.x = m.x with n = 7, m = 8 in row 1 and n = 9, m = 7 in row 2: entity 7 is written by row
  // 1, read by row 2 and has two pairs, so the test gives yes. Entity 8 is read but not written
  // and does not count.
  for (const std::string& id : named) rows.push_back(fmt::format("SELECT b.__rn AS rn, {} AS id FROM {} b", id, binds));
  const std::string shared =
      fmt::format("EXISTS (SELECT 1 FROM ({}) u WHERE u.id IN ({}) AND u.id IN ({}) GROUP BY u.id HAVING COUNT(*) > 1)",
                  fmt::join(rows, " UNION "), selects(readers, binds), selects(writers, binds));
  if (readers == writers) return shared;
  // Values of row values that hold no entity (host rows, maps) read none:
  // the count is not needed.
  std::vector<std::string> read;
  for (const std::string& id : readers) read.push_back(fmt::format("{} IS NOT NULL", id));
  // The CASE reaches the costly count just when some reader holds an entity; the 0 keeps the
  // result usable in the OR of all tests.
  return fmt::format("(CASE WHEN EXISTS (SELECT 1 FROM {} b WHERE {}) THEN {} ELSE 0 END)", binds,
                     fmt::join(read, " OR "), shared);
}

}  // namespace set_row_dependencies_detail

using namespace set_row_dependencies_detail;

// No value means that no read or write can meet another, whatever the rows hold, and nothing has
// to be run. Otherwise the query gives one value, true when rows share an entity in a way that
// matters.
std::optional<std::string> row_dependency_test_sql(const WriteTarget& target, std::span<const ClauseItem> items) {
  // The written row values must be known before the first read is collected, because they decide
  // how a read is named.
  ReadCollector collector(target, written_row_values(items));
  // This call also fills the collector, so its reads are complete only from here on.
  const std::vector<ItemWrites> writes = clause_writes(target, items, collector);
  std::vector<std::string> tests;
  // Kept apart because ids are compared as bare numbers, and a node and a relationship may have
  // the same one.
  for (const std::size_t kind : {kNode, kEdge}) {
    std::set<std::string> written;
    for (const ItemWrites& w : writes) {
      if (w.kind == kind) written.insert(w.id);
    }
    std::set<std::string> read;
    for (const Read& r : collector.reads()) {
      if (!r.entity.kinds[kind] || !reads_written(r.touch, kind, writes)) continue;
      // An entity without a name could be one that another row writes. No test can rule that out,
      // and a yes outweighs all other tests, so the loops end here.
      if (!r.entity.ids[kind]) return "SELECT 1";
      read.insert(*r.entity.ids[kind]);
    }
    if (!read.empty()) tests.push_back(shared_entity_test(target.binds, read, written));
    bool overlap = false;
    for (std::size_t i = 0; i < writes.size() && !overlap; ++i) {
      for (std::size_t j = i + 1; j < writes.size() && !overlap; ++j) {
        // The kind is checked for the first item alone, since properties_overlap refuses pairs of
        // different kinds. One overlap is enough: the test pushed below covers all ids written for
        // this kind, not just those of the pair.
        overlap = writes[i].kind == kind && properties_overlap(writes[i], writes[j]);
      }
    }
    // Passing the written ids as readers too asks whether two rows write one entity. For SET n.x =
    // 1, m.x = 2, an entity that is n in row 1 and m in row 2 gives yes.
    if (overlap) tests.push_back(shared_entity_test(target.binds, written, written));
  }
  if (tests.empty()) return std::nullopt;
  return fmt::format("SELECT {}", fmt::join(tests, "\nOR "));
}

}  // namespace zarn::staged::stage4
