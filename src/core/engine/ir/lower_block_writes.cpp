/*
 * Turns the write clauses of one block into a list of write operations in a single pass,
 * dispatching on the kind of each clause. Each step reads two views of the variables: the fixed
 * maps of the whole block, which give slots, and running sets of the names bound so far. CREATE
 * and MERGE add to the running sets and DELETE takes names out, so clauses must be lowered in
 * their written order. Names the writes read gather beside the operations, and the first malformed
 * clause ends the pass with an exception.
 */
#include "core/engine/ir/lower_block_writes.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "base/engine_error.h"
#include "core/engine/ir/lower_create_node.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_merge.h"
#include "core/engine/ir/lower_set_items.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/slot_naming.h"
#include "core/engine/segment_visitors.h"

namespace zarn::engine::ir {

namespace block_write_lowering {

EngineError alternate_error() {
  return invalid_query("CREATE pattern must alternate Node and Relationship");
}

// The value a DELETE operand reads its entity from: list indexing, dynamic
// property access, head() and last() are looked through.
const ResolvedIRExpr& delete_core(const ResolvedIRExpr& expr) {
  // Only the container side is followed, not an index or key: for head(xs)[0] the walk goes from
  // the list access to head() to xs. The result points into `expr`, so it must not outlive it.
  const ResolvedIRExpr* core = &expr;
  while (true) {
    if (const auto* access = core->get_if<ResolvedIRExpr::ListAccess>()) {
      core = &*access->first;
    } else if (const auto* dynamic = core->get_if<ResolvedIRExpr::DynamicPropertyAccess>()) {
      core = &*dynamic->value;
    } else if (const auto* keyed = core->get_if<ResolvedIRExpr::DynamicPropertyAccessExpr>()) {
      core = &*keyed->value;
    } else if (const auto* head = core->get_if<ResolvedIRExpr::Head>()) {
      core = &*head->arg;
    } else if (const auto* last = core->get_if<ResolvedIRExpr::Last>()) {
      core = &*last->arg;
    } else {
      return *core;
    }
  }
}

void collect_read_names(const ql::Expression& expression, std::set<std::string>& names) {
  engine::NameSet found;
  expr_free_variables(expression, found, {});
  names.insert(found.begin(), found.end());
}

void collect_prop_names(const std::vector<ql::MapEntry>& props, std::set<std::string>& names) {
  for (const ql::MapEntry& entry : props) collect_read_names(entry.value, names);
}

// Holds the state of one pass over one block. run() moves the result out, so an object serves for
// a single run.
class BlockWriteLowering {
 public:
  explicit BlockWriteLowering(const BlockWriteScopes& scopes)
      : scopes_(scopes), live_nodes_(scopes.bound_nodes), live_edges_(scopes.bound_edges) {
    // The slot maps start with the variables bound before the writes, so a later clause finds
    // those and newly made ones in the same map.
    for (const std::string& name : live_nodes_) note_slot(scopes.nodes, name, created_nodes_);
    for (const std::string& name : live_edges_) note_slot(scopes.edges, name, created_edges_);
  }

  BlockWrites run(const std::vector<BlockWrite>& writes) {
    for (const BlockWrite& write : writes) {
      std::visit(
          [this](const auto& clause) {
            using Clause = std::decay_t<decltype(clause)>;
            if constexpr (std::is_same_v<Clause, block_write::Create>) {
              create(clause.patterns);
            } else if constexpr (std::is_same_v<Clause, block_write::Delete>) {
              remove(clause);
            } else if constexpr (std::is_same_v<Clause, block_write::Merge>) {
              merge(clause.clause);
            } else {
              // Takes the clause kinds not named above. Items resolve against the maps of the
              // whole block, and the live sets stay as they are because no variable is bound or
              // removed here.
              lower_set_items(clause.items, SetItemScopes{scopes_.nodes, scopes_.edges, scopes_.values},
                              out_.writes, out_.referenced);
            }
          },
          write);
    }
    return std::move(out_);
  }

 private:
  // A name without a slot in `map` is passed over silently; an entry already in `into` is
  // overwritten.
  static void note_slot(const NameSlots& map, const std::string& name, NameSlots& into) {
    if (const auto found = map.find(name); found != map.end()) into[name] = found->second;
  }

  // Works on local state first and updates the members only after all patterns are lowered, so the
  // clause's own names do not count as bound before it.
  void create(const std::vector<ql::PathPattern>& patterns) {
    CreateClauseState state;
    // Carried in here and stored back below, so numbering continues across the CREATE clauses of a
    // block instead of restarting at 0.
    state.anonymous_counter = anonymous_counter_;
    const std::set<std::string> bound = live_nodes_;
    NameSlots nodes = created_nodes_;
    const NameSlots edges = created_edges_;
    CreateValueScope scope{scopes_.values, nodes, edges};
    std::vector<CreateEdgeSpec> created_edges;
    std::set<std::string> edge_names;
    for (const ql::PathPattern& pattern : patterns) {
      if (pattern.pattern.empty()) throw invalid_query("CREATE pattern is empty");
      const auto* first = std::get_if<ql::NodePattern>(&pattern.pattern.front());
      if (first == nullptr) throw invalid_query("CREATE pattern must start with a node pattern");
      CreateNodeRef left = lower_create_node(*first, bound, scopes_.nodes, scope, state);
      const auto* existing = std::get_if<CreateNodeRef::Existing>(&left.node);
      // A lone bound node would create nothing, so it is refused; in a longer pattern the same
      // node is an end point to connect.
      if (existing != nullptr && pattern.pattern.size() == 1) {
        throw invalid_query("CREATE cannot create the bound variable '" + existing->name + "' again");
      }
      // Odd positions must hold relationships and even ones nodes. (a)-[:R]->(b)-[:S]->(c) has 5
      // elements, so i takes 1 and 3 and gives the pairs a, b and b, c.
      for (std::size_t i = 1; i < pattern.pattern.size(); i += 2) {
        const auto* rel = std::get_if<ql::RelationPattern>(&pattern.pattern[i]);
        if (rel == nullptr) throw alternate_error();
        if (rel->range) throw invalid_query("CREATE does not support variable-length relationships");
        if (rel->type_.empty()) throw invalid_query("CREATE relationship type is missing");
        // A pattern that ends in a relationship has no element at i + 1 and gets the same null as
        // a misplaced element.
        const ql::NodePattern* next = i + 1 < pattern.pattern.size()
                                          ? std::get_if<ql::NodePattern>(&pattern.pattern[i + 1])
                                          : nullptr;
        if (next == nullptr) throw alternate_error();
        CreateNodeRef right = lower_create_node(*next, bound, scopes_.nodes, scope, state);
        // The insert both tests and records the name, so a repeat within this clause is refused
        // like one bound earlier. Unnamed relationships skip the check.
        if (rel->var && (live_edges_.contains(*rel->var) || !edge_names.insert(*rel->var).second)) {
          throw invalid_query("CREATE relationship variable '" + *rel->var + "' is already bound");
        }
        CreateProps props = split_create_props(rel->properties, scope);
        // Copies, because the swap below must not disturb `right`, which becomes the left end of
        // the next pair whichever way the arrow points. For (a)<-[:R]-(b), `from` is b and `to` is
        // a, yet the next pair starts at b.
        CreateNodeRef from = left;
        CreateNodeRef to = right;
        if (rel->direction == ql::Direction::LeftD) {
          std::swap(from, to);
        } else if (rel->direction != ql::Direction::RightD) {
          throw invalid_query("CREATE only supports directed relationships (-> or <-)");
        }
        created_edges.push_back(CreateEdgeSpec{rel->type_.front(), std::move(from), std::move(to),
                                               rel->var, std::move(props.literal_props),
                                               std::move(props.dynamic_props)});
        left = std::move(right);
      }
    }
    for (const ql::PathPattern& pattern : patterns) {
      for (const ql::PatternAtom& atom : pattern.pattern) {
        std::visit([this](const auto& element) { collect_prop_names(element.properties, out_.referenced); },
                   atom);
      }
    }
    // Stage 4 reads the ids of the existing end nodes from the block's rows.
    out_.referenced.insert(state.referenced_existing.begin(), state.referenced_existing.end());
    anonymous_counter_ = state.anonymous_counter;
    // Must run before state.nodes is moved into the write below.
    for (const CreateNodeSpec& node : state.nodes) {
      if (!node.name) continue;
      live_nodes_.insert(*node.name);
      note_slot(scopes_.nodes, *node.name, created_nodes_);
    }
    for (const std::string& name : edge_names) {
      live_edges_.insert(name);
      note_slot(scopes_.edges, name, created_edges_);
    }
    if (state.nodes.empty() && created_edges.empty()) return;
    out_.writes.emplace_back(CreateWrite{std::move(state.nodes), std::move(created_edges)});
  }

  void merge(const ql::MergeClause& written) {
    // `clause` refers into this local copy, which must stay alive to the end of the method. The
    // loop below dereferences each node's variable unchecked and so relies on the naming done
    // here.
    const ql::Clause named = clone_named_merge(ql::Clause(written), merge_counter_);
    const auto& clause = std::get<ql::MergeClause>(named);
    lower_merge(clause,
                MergeScopes{scopes_.nodes, scopes_.edges, scopes_.values, live_nodes_, live_edges_, created_nodes_,
                            created_edges_, scopes_.paths},
                out_.writes, out_.referenced);
    // Runs after the lowering; done earlier, the pattern's own new variables would look already
    // bound to it.
    for (const ql::PatternAtom& atom : clause.pattern.pattern) {
      if (const auto* node = std::get_if<ql::NodePattern>(&atom)) {
        live_nodes_.insert(*node->var);
        note_slot(scopes_.nodes, *node->var, created_nodes_);
      } else if (const auto& rel = std::get<ql::RelationPattern>(atom); rel.var) {
        live_edges_.insert(*rel.var);
        note_slot(scopes_.edges, *rel.var, created_edges_);
      }
    }
  }

  // A bare name is tried as node, relationship, path and then value, while other operands go
  // straight to expression_target. Slots come from the block's maps, not the live sets, so a name
  // deleted earlier in the block still resolves.
  void remove(const block_write::Delete& clause) {
    if (clause.items.empty()) return;
    DeleteWrite write{{}, clause.detach};
    std::vector<std::string> removed_nodes;
    std::vector<std::string> removed_edges;
    for (const ql::Expression& operand : clause.items) {
      // Done before the operand is classified, so every form is covered: DELETE xs[i] records both
      // xs and i.
      collect_read_names(operand, out_.referenced);
      const std::string* name = var_name(operand);
      if (name != nullptr) {
        const std::optional<Slot> node = slot_in(scopes_.nodes, *name);
        const std::optional<Slot> edge = slot_in(scopes_.edges, *name);
        const std::optional<Slot> path = slot_in(scopes_.paths, *name);
        if (node && edge) {
          throw invalid_query("DELETE variable '" + *name + "' is ambiguous (node vs edge)");
        }
        if ((node || edge) && path) {
          throw invalid_query("DELETE variable '" + *name + "' is ambiguous (node/edge vs path)");
        }
        if (node) {
          write.targets.push_back(DeleteTarget{DeleteTarget::Node{*node}});
          removed_nodes.push_back(*name);
          continue;
        }
        if (edge) {
          write.targets.push_back(DeleteTarget{DeleteTarget::Edge{*edge}});
          removed_edges.push_back(*name);
          continue;
        }
        if (path) {
          write.targets.push_back(DeleteTarget{DeleteTarget::Path{static_cast<std::uint64_t>(*path)}});
          continue;
        }
        // A name known only as a value column falls through and is lowered as an expression.
        if (!scopes_.values.contains(*name)) {
          throw invalid_query("DELETE unknown variable '" + *name +
                              "' (not a node, edge, path, or carried value alias in scope)");
        }
      }
      write.targets.push_back(DeleteTarget{DeleteTarget::Expr{expression_target(operand)}});
    }
    out_.writes.emplace_back(std::move(write));
    // Only variables deleted by bare name leave the live sets; entities reached through a path or
    // expression change nothing here. After DELETE r, a later CREATE may use r for a new
    // relationship.
    for (const std::string& name : removed_nodes) {
      live_nodes_.erase(name);
      created_nodes_.erase(name);
    }
    for (const std::string& name : removed_edges) {
      live_edges_.erase(name);
      created_edges_.erase(name);
    }
  }

  // The check looks at the core, but the whole expression is returned: for head(xs) the core is
  // xs, and head() remains to be evaluated per row. An operand such as 1 + 2 has no variable at
  // its core and is refused.
  ResolvedIRExpr expression_target(const ql::Expression& operand) const {
    const IRExpr lowered = lower_expr(operand, VarScopes::over(scopes_.nodes, scopes_.edges));
    ResolvedIRExpr resolved = check_and_resolve_expr(
        lowered, BlockScopes{scopes_.nodes, scopes_.edges, scopes_.paths, scopes_.values});
    const ResolvedIRExpr& core = delete_core(resolved);
    if (core.kind() != IRExprKind::Var && core.kind() != IRExprKind::RowField) {
      throw invalid_query("DELETE/DETACH DELETE expects a node, relationship, or path-valued expression");
    }
    return resolved;
  }

  // Held by reference, so the caller's scopes must outlive this object.
  const BlockWriteScopes& scopes_;
  std::set<std::string> live_nodes_;
  std::set<std::string> live_edges_;
  // Slots of the live names, including those bound before the writes, not just the created ones.
  // Changed together with the live sets.
  NameSlots created_nodes_;
  NameSlots created_edges_;
  std::uint32_t anonymous_counter_ = 0;
  std::uint64_t merge_counter_ = 0;
  BlockWrites out_;
};

}  // namespace block_write_lowering

// A new object per call, so counters and live names never pass from one block to the next.
BlockWrites lower_block_writes(const std::vector<BlockWrite>& writes, const BlockWriteScopes& scopes) {
  return block_write_lowering::BlockWriteLowering(scopes).run(writes);
}

}  // namespace zarn::engine::ir
