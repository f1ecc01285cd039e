/*
 * Moves inline property entries that read the enclosing block's variables out of a group's
 * patterns and into its WHERE. The constructor notes which variables the group declares, then
 * run() visits each element, sets aside the entries to move as equality conditions, and joins them
 * to the WHERE once all patterns are done. A group with no such entry comes back unchanged.
 */
#include "core/engine/ir/optional_outer_properties.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/internal_names.h"
#include "core/engine/segment_visitors.h"

namespace zarn::engine::ir {

namespace optional_outer_properties_detail {

// Serves one group and one run, as the name counter and the moved conditions are not reset. The
// slot maps are held by reference and must outlive it.
class OuterPropertyMover {
 public:
  OuterPropertyMover(const OptionalMatchPart& group, const NameSlots& outer_nodes, const NameSlots& outer_edges,
                     std::size_t serial)
      : declared_(pattern_variables(group.patterns)),
        outer_nodes_(outer_nodes),
        outer_edges_(outer_edges),
        serial_(serial) {}

  OptionalMatchPart run(OptionalMatchPart group) {
    for (ql::PathPattern& path : group.patterns) {
      for (ql::PatternAtom& atom : path.pattern) {
        if (auto* node = std::get_if<ql::NodePattern>(&atom)) {
          move_entries(node->var, node->properties, 'n');
        } else if (auto* rel = std::get_if<ql::RelationPattern>(&atom); rel != nullptr && !rel->range) {
          // A variable-length relationship is skipped because its variable stands for a list, so
          // r.k = value would not test each hop.
          move_entries(rel->var, rel->properties, 'r');
        }
      }
    }
    // Conditions are added on the right in pattern order: a WHERE w with c1 and c2 becomes (w AND
    // c1) AND c2. Without a WHERE, c1 starts it.
    for (ql::Expression& condition : moved_) {
      group.where_ = group.where_ ? ql::Expression(ql::BooleanExpr{ql::BooleanOp::And,
                                                                   Box<ql::Expression>(std::move(*group.where_)),
                                                                   Box<ql::Expression>(std::move(condition))})
                                  : std::move(condition);
    }
    return group;
  }

 private:
  // Whether the value reads a node or relationship of the block that the
  // group does not declare itself.
  bool reads_outer_entity(const ql::Expression& value) const {
    engine::NameSet read;
    // A false result here keeps the entry in the pattern.
    if (!expr_free_variables(value, read, {})) return false;
    return std::any_of(read.begin(), read.end(), [this](const std::string& name) {
      // The group's own declaration wins: in MATCH (a) OPTIONAL MATCH (a)-->(b {k: a.k}) the group
      // declares a itself, so the entry stays.
      return !declared_.contains(name) && (outer_nodes_.contains(name) || outer_edges_.contains(name));
    });
  }

  void move_entries(std::optional<std::string>& var, std::vector<ql::MapEntry>& properties, char kind) {
    const auto outer = [this](const ql::MapEntry& entry) { return reads_outer_entity(entry.value); };
    // Returning early keeps an anonymous element unnamed when nothing of it moves.
    if (std::none_of(properties.begin(), properties.end(), outer)) return;
    // The counter is shared by nodes and relationships. With serial 2, an anonymous node and then
    // a relationship end in n2_0 and r2_1; the underscore keeps serial 1, count 11 apart from
    // serial 11, count 1.
    if (!var) var = std::string(kInlineElementPrefix) + std::string(1, kind) + std::to_string(serial_) + "_" + std::to_string(named_++);
    std::vector<ql::MapEntry> kept;
    for (ql::MapEntry& entry : properties) {
      if (!outer(entry)) {
        kept.push_back(std::move(entry));
        continue;
      }
      // PropertyAccess takes its key as a VarE, so entry k of element b becomes b.k.
      ql::Expression property(ql::GeneralExpr(ql::PropertyAccess{Box<ql::Expression>(ql::Expression(ql::VarE{*var})),
                                                 Box<ql::Expression>(ql::Expression(ql::VarE{entry.key}))}));
      moved_.emplace_back(ql::ComparisonExpr{ql::ComparisonOp::Equals, Box<ql::Expression>(std::move(property)),
                                             Box<ql::Expression>(std::move(entry.value))});
    }
    // Replaced only after the loop, which moves values out of the old list.
    properties = std::move(kept);
  }

  engine::NameSet declared_;
  const NameSlots& outer_nodes_;
  const NameSlots& outer_edges_;
  std::size_t serial_;
  std::size_t named_ = 0;
  std::vector<ql::Expression> moved_;
};

}  // namespace optional_outer_properties_detail

// run() takes the group by value, so the caller's group is left as it was.
OptionalMatchPart outer_properties_in_where(const OptionalMatchPart& group, const NameSlots& outer_nodes,
                                            const NameSlots& outer_edges, std::size_t serial) {
  return optional_outer_properties_detail::OuterPropertyMover(group, outer_nodes, outer_edges, serial).run(group);
}

}  // namespace zarn::engine::ir
