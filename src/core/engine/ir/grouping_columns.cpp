/*
 * Points post-aggregation expressions at the output columns that hold their grouping values. A
 * first pass over the items maps the text of each grouping value to its column name, using
 * slot-to-name maps inverted from the caller's variables. A second pass hands that map to the
 * rewrite of each PostAgg Scalar, changing the items in place.
 */
#include "core/engine/ir/grouping_columns.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/engine/ir/column_text.h"
#include "core/engine/ir/ir_rename.h"
#include "types/overload.h"

namespace zarn::engine::ir {
namespace {

using SlotNames = std::map<Slot, std::string>;

SlotNames names_by_slot(const NameSlots& vars) {
  SlotNames out;
  // If two names share a slot, the first one met stays, and only that name produces texts.
  for (const auto& [name, slot] : vars) out.emplace(slot, name);
  return out;
}

struct GroupingTexts {
  SlotNames nodes, edges, paths;

  std::optional<std::string> name(const SlotNames& names, Slot slot) const {
    const auto found = names.find(slot);
    if (found == names.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> wrapped(const char* call, const SlotNames& names, Slot slot) const {
    auto var = name(names, slot);
    // A slot without a name gives no text, so its item adds no entry to the column map.
    if (!var) return std::nullopt;
    return std::string(call) + "(" + *var + ")";
  }
  std::optional<std::string> property(const SlotNames& names, Slot slot, const std::string& key) const {
    auto var = name(names, slot);
    if (!var) return std::nullopt;
    return *var + "." + key;
  }

  // The text an expression over the grouped rows has when it names this
  // item's value; none for aggregates and computed values.
  std::optional<std::string> of(const ReturnItem& item) const {
    // These texts are the keys of the rewrite: a NodeProperty on the slot named n with key age
    // gives "n.age", and its NodeId gives "id(n)".
    return std::visit(
        types::Overload{
            [&](const ReturnItem::Node& i) { return name(nodes, i.var); },
            [&](const ReturnItem::Edge& i) { return name(edges, i.var); },
            [&](const ReturnItem::Path& i) { return name(paths, i.var); },
            [&](const ReturnItem::NodeProperty& i) { return property(nodes, i.var, i.key); },
            [&](const ReturnItem::EdgeProperty& i) { return property(edges, i.var, i.key); },
            [&](const ReturnItem::NodeId& i) { return wrapped("id", nodes, i.var); },
            [&](const ReturnItem::EdgeId& i) { return wrapped("id", edges, i.var); },
            [&](const ReturnItem::EdgeType& i) { return wrapped("type", edges, i.var); },
            [&](const ReturnItem::PathNodes& i) { return wrapped("nodes", paths, i.var); },
            [&](const ReturnItem::PathRels& i) { return wrapped("relationships", paths, i.var); },
            [&](const ReturnItem::PathLength& i) { return wrapped("length", paths, i.var); },
            [&](const ReturnItem::Scalar& i) -> std::optional<std::string> {
              // A PostAgg Scalar is a target of the rewrite, not a source of grouping values.
              if (i.phase != AggPhase::PreAgg) return std::nullopt;
              return ir_column_name(i.expr);
            },
            [](const ReturnItem::Agg&) -> std::optional<std::string> { return std::nullopt; },
        },
        item.node);
  }
};

}  // namespace

void read_grouping_columns(std::vector<ReturnItem>& items, const NameSlots& node_vars, const NameSlots& edge_vars,
                           const NameSlots& path_vars) {
  const GroupingTexts texts{names_by_slot(node_vars), names_by_slot(edge_vars), names_by_slot(path_vars)};
  std::unordered_map<std::string, std::string> columns;
  for (const ReturnItem& item : items) {
    // For `n.age AS a, n.age AS b` the first insertion wins, so later reads of n.age use a.
    if (auto text = texts.of(item)) columns.emplace(std::move(*text), projection_alias(item));
  }
  if (columns.empty()) return;
  // This needs the finished map, since an item may precede its grouping item: in `n.age + count(*)
  // AS s, n.age AS a`, s is rewritten to read a.
  for (ReturnItem& item : items) {
    auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    // PreAgg Scalars stay as they are; their own texts are in the map, so rewriting one would make
    // it read its own output column.
    if (scalar != nullptr && scalar->phase == AggPhase::PostAgg) {
      scalar->expr = rewrite_by_column_names(scalar->expr, columns);
    }
  }
}

}  // namespace zarn::engine::ir
