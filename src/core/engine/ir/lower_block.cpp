/*
 * Turns one block of clauses, with the variables earlier blocks carried over, into a HybridPlan.
 * One walk object serves one block, and its steps share maps from names to slots. The order is
 * fixed: MATCH names come first, then carried ones, those of OPTIONAL MATCH and those the writes
 * make; UNWIND sources, writes and the projection are lowered against the finished maps. Procedure
 * calls and blocks with nothing but a projection take shorter ways out. The segment entry finally
 * replaces the carried scope with the one that follows from the plan.
 */
#include "core/engine/ir/lower_block.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/bind_source_name.h"
#include "core/engine/ir/dissolve_with.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/lower_block_writes.h"
#include "core/engine/ir/lower_create_node.h"
#include "core/engine/ir/lower_match.h"
#include "core/engine/ir/lower_optional_match.h"
#include "core/engine/ir/lower_procedure_calls.h"
#include "core/engine/ir/lower_projection.h"
#include "core/engine/ir/lower_unwind_source.h"
#include "core/engine/ir/lower_where.h"
#include "core/engine/ir/name_collection.h"
#include "core/engine/ir/path_making_blocks.h"
#include "core/engine/ir/scope.h"
#include "core/engine/ir/slot_naming.h"
#include "core/engine/segment_visitors.h"

namespace zarn::engine::ir {

namespace block_lowering {

// Driver names for a block whose patterns have no named node. The leading underscores matter:
// collect_bind_vars does not bind a driver that starts with them.
constexpr std::string_view kUnwindDriver = "__unwind";
constexpr std::string_view kSeedDriver = "__seed";

// Whether some clause of the block supplies rows. Writes, WITH and RETURN do not count, so callers
// test those separately.
bool has_driver(const StatementBlock& block) {
  return !block.unwinds.empty() || !block.patterns.empty() || !block.optional_matches.empty() ||
         !block.calls.empty();
}

// Adds to `names` without clearing it, so several expressions can be gathered into one ordered
// set.
void collect_names(const ql::Expression& expression, std::set<std::string>& names) {
  engine::NameSet found;
  expr_free_variables(expression, found, {});
  names.insert(found.begin(), found.end());
}

// Appends `name` with the next slot unless the map has it already.
void append_var(std::vector<std::string>& names, NameSlots& map, const std::string& name) {
  if (map.contains(name)) return;
  // The size is read before the push, which keeps names[slot] equal to the name: with two names
  // present the new one gets slot 2.
  map.emplace(name, static_cast<Slot>(names.size()));
  names.push_back(name);
}

// Good for one run only, since building the plan moves the members out. The block, registry and
// scope are held by reference and must outlive the walk; the scope is also written to.
class BlockWalk {
 public:
  BlockWalk(const StatementBlock& block, const FunctionRegistry& registry, CarriedScope& scope)
      : block_(block), registry_(registry), scope_(scope) {}

  HybridPlan run() {
    check_shape();
    // Must come before build_value_scope, which reads the sources recorded here.
    record_row_sources();
    build_value_scope();
    settle_projection_clauses();
    if (!block_.calls.empty()) return procedure_plan();
    // Writes alone keep a block on the full route even without a driver clause, because their
    // variables need slots and bindings.
    if (!has_driver(block_) && block_.writes.empty()) return driverless_plan();
    lower_patterns();
    // The carried names have to be in the maps before the WHERE is lowered again and before a
    // driver is looked up.
    merge_carried_vars();
    lower_deferred_where();
    choose_driver();
    lower_optionals();
    // Comes after the OPTIONAL MATCH groups, so what they bind counts as bound before the writes.
    register_write_vars();
    lower_unwinds();
    lower_writes();
    // The projection sees the paths and variable-length relationships of
    // the OPTIONAL MATCH groups as well as the MATCH's.
    std::vector<PathBinding> paths = match_.paths;
    std::vector<VarLenEdgeBinding> varlen_edges = match_.varlen_edges;
    for (const OptionalMatchPlan& group : optionals_) {
      paths.insert(paths.end(), group.paths.begin(), group.paths.end());
      varlen_edges.insert(varlen_edges.end(), group.varlen_edges.begin(), group.varlen_edges.end());
    }
    paths.insert(paths.end(), merge_paths_.begin(), merge_paths_.end());
    lower_projection(paths, varlen_edges);
    collect_bind_vars();
    return assemble();
  }

 private:
  // ---- shape, row sources and values --------------------------------------

  void check_shape() const {
    // A block of writes alone passes, and so does a lone WITH or RETURN, which reads the carried
    // rows.
    if (!has_driver(block_) && block_.writes.empty() && !block_.return_clause && !block_.with_clause) {
      throw invalid_query("hybrid block has no driver (MATCH/UNWIND) and no writes");
    }
    // With at most one call left, procedure_plan may take the front of the list as the whole of
    // it.
    if (block_.calls.size() >= 2) {
      throw invalid_query("multiple procedure calls in the same staged segment are not supported yet");
    }
  }

  void record_row_sources() {
    for (const ql::UnwindClause& unwind : block_.unwinds) {
      // Stored in the carried scope, not just in this walk. A later UNWIND of the same variable
      // replaces the earlier source.
      if (auto source = bind_source_name(unwind.expr)) scope_.bind_sources[unwind.as_var] = std::move(*source);
    }
  }

  // Carried values keep their indexes and the UNWIND variables follow: after two carried values
  // the first UNWIND variable gets index 2.
  void build_value_scope() {
    value_vars_ = scope_.value_vars;
    for (std::size_t i = 0; i < value_vars_.size(); ++i) {
      value_index_.emplace(value_vars_[i], static_cast<Slot>(i));
    }
    for (const ql::UnwindClause& unwind : block_.unwinds) {
      // Assignment, unlike the emplace above, lets an UNWIND variable shadow a carried value of
      // the same name: the name now leads to the new column, while the old column keeps its place.
      value_index_[unwind.as_var] = static_cast<Slot>(value_vars_.size());
      value_vars_.push_back(unwind.as_var);
    }
    for (const auto& [name, source] : scope_.bind_sources) {
      // A source whose variable is no value of this block stays in the scope but is left out of
      // the plan.
      if (std::find(value_vars_.begin(), value_vars_.end(), name) != value_vars_.end()) {
        bind_sources_.emplace(name, source);
      }
    }
  }

  // A WITH that a RETURN follows is dissolved into it when it can be.
  void settle_projection_clauses() {
    // Copies are taken because the merge below may replace the RETURN and drop the WITH, and the
    // block itself is const.
    with_ = block_.with_clause;
    return_ = block_.return_clause;
    if (!with_ || !return_) return;
    const engine::NameSet entities = single_entity_variables(block_.patterns);
    const auto matched_entity = [&entities](const std::string& var) { return entities.contains(var); };
    // On success only the merged RETURN remains, so the later steps see a single projection.
    // Otherwise both stay, and lower_projection takes the WHERE from the WITH.
    if (auto dissolved = dissolve_with_into_return(*with_, *return_, matched_entity)) {
      return_ = std::move(dissolved);
      with_.reset();
      return;
    }
    // The block projects through the RETURN alone: a WITH ordering or
    // paging it cannot hand on would be lost, and the rows with it.
    if (!with_->order_by.empty() || with_->skip || with_->limit) {
      throw invalid_query("WITH with ORDER BY, SKIP or LIMIT before a RETURN it cannot merge into is not supported yet");
    }
  }

  // ---- MATCH and carried variables ---------------------------------------

  void lower_patterns() {
    const std::optional<ql::Expression>& where = block_.where_;
    if (block_.patterns.empty()) return;
    try {
      match_ = lower_match_patterns(registry_, block_.patterns, where, value_index_);
    } catch (const EngineError&) {
      // Without carried nodes, relationships or paths the WHERE cannot be failing over one of
      // them, so the error stands. Otherwise the patterns are lowered again without it; an error
      // of the patterns themselves then comes out of this second call.
      if (scope_.node_slot_map.empty() && scope_.edge_slot_map.empty() && scope_.path_vars.empty()) throw;
      match_ = lower_match_patterns(registry_, block_.patterns, std::nullopt, value_index_);
      where_deferred_ = true;
    }
    name_anonymous_slots(match_);
    // Counted before carried names join the list, so add_endpoint_bind_vars can tell the MATCH's
    // own slots from later ones.
    match_node_count_ = match_.node_names.size();
  }

  // The MATCH's slots stay as they are and carried names are appended. If the MATCH binds only a,
  // and a and b are carried, a keeps slot 0 and b gets slot 1.
  void merge_carried_vars() {
    node_names_ = match_.node_names;
    edge_names_ = match_.edge_names;
    node_map_ = match_.node_slot_map;
    edge_map_ = match_.edge_slot_map;
    path_map_ = match_.path_map;
    for (const std::string& name : scope_.node_slots) {
      // An empty entry is a slot without a name. A name the MATCH binds as well keeps the MATCH's
      // slot and is not recorded as carried.
      if (name.empty() || node_map_.contains(name)) continue;
      append_var(node_names_, node_map_, name);
      carried_added_.insert(name);
    }
    for (const std::string& name : scope_.edge_slots) {
      if (name.empty() || edge_map_.contains(name)) continue;
      append_var(edge_names_, edge_map_, name);
      carried_added_.insert(name);
    }
    // A carried path is a value of the rows: it takes an index after the
    // block's own paths, so that none of them is read as the other.
    Slot next = static_cast<Slot>(match_.paths.size());
    // The count alone is not enough when indexes have gaps: with two paths and a highest index of
    // 3, the first carried path gets 4.
    for (const auto& [name, index] : path_map_) next = std::max(next, index + 1);
    for (const auto& [name, index] : scope_.path_vars) {
      if (path_map_.contains(name)) continue;
      path_map_.emplace(name, next++);
      carried_paths_.insert(name);
    }
  }

  // A WHERE that reads a carried variable is lowered again over the merged
  // scopes, as is one the MATCH could not take with its patterns.
  void lower_deferred_where() {
    // A WHERE already lowered with the patterns is left alone unless there are carried names it
    // might read.
    if (!block_.where_ || (carried_added_.empty() && carried_paths_.empty() && !where_deferred_)) return;
    OrderedNames reads;
    collect_expr_vars(*block_.where_, reads);
    const bool reads_carried = std::any_of(reads.begin(), reads.end(), [this](const std::string& n) {
      return carried_added_.contains(n) || carried_paths_.contains(n);
    });
    if (!reads_carried && !where_deferred_) return;
    const VarClassifier classify = [this](const std::string& name) { return var_kind_of(node_map_, edge_map_, name); };
    // Only errors from lowering get the added wording; those from resolving the slots, outside the
    // lambda, pass through unchanged.
    WhereIR filter = [&] {
      try {
        return lower_where(*block_.where_, classify);
      } catch (const EngineError& e) {
        throw invalid_query("unsupported WHERE expression: " + e.message());
      }
    }();
    // Replaces the whole filter rather than adding to it, because the complete WHERE was lowered
    // again.
    match_.filter = resolve_global_filter(filter, BlockScopes{node_map_, edge_map_, path_map_, value_index_});
    match_.filter_vars.clear();
  }

  // ---- driver and write variables ----------------------------------------

  void choose_driver() {
    // The first named pattern node drives the block. Failing that, the reserved UNWIND name is
    // used only when no node or relationship is known at all, and the seed name in every other
    // case.
    if (auto first = first_named_node(block_.patterns)) {
      const auto slot = slot_in(node_map_, *first);
      if (!slot) throw invalid_query("CREATE/MATCH driver '" + *first + "' is not bound by the preceding MATCH");
      driver_ = std::make_pair(*first, *slot);
      return;
    }
    const bool no_graph_vars = node_names_.empty() && edge_names_.empty();
    driver_ = std::make_pair(std::string(no_graph_vars && !block_.unwinds.empty() ? kUnwindDriver : kSeedDriver),
                             Slot{0});
    // Slot 0 must exist and carry a name for the UNWIND driver. The name goes into the list but
    // not into node_map_, so a lookup by name does not find it.
    if (driver_.first == kUnwindDriver) {
      grow_name_list(node_names_, 0);
      if (node_names_[0].empty()) node_names_[0] = driver_.first;
    }
  }

  // The OPTIONAL MATCH groups, after the MATCH and the carried variables
  // they may correlate with; their variables get the next slots.
  void lower_optionals() {
    if (block_.optional_matches.empty()) return;
    std::uint64_t next_path = 0;
    // One past the highest path index in use, carried paths included: indexes 0 and 2 give 3.
    for (const auto& [name, index] : path_map_) next_path = std::max(next_path, static_cast<std::uint64_t>(index) + 1);
    OptionalGroupSlots slots{node_names_, node_map_, edge_names_, edge_map_, path_map_, next_path,
                             static_cast<std::uint64_t>(match_.varlen_edges.size())};
    optionals_ = lower_optional_matches(registry_, block_.optional_matches, slots, value_index_);
  }

  // The variables CREATE and MERGE make get slots after those bound before
  // the writes; internal names get none, except the names of MERGE's unnamed
  // nodes (the rows carry the node a MERGE found or made).
  void register_write_vars() {
    // These copies must be taken before the loop adds names; lower_writes passes them on as the
    // variables bound ahead of the writes.
    for (const auto& [name, slot] : node_map_) bound_nodes_.insert(name);
    for (const auto& [name, slot] : edge_map_) bound_edges_.insert(name);
    // One counter runs through every MERGE of the block, so the naming of each continues from the
    // one before.
    std::uint64_t merge_counter = 0;
    for (const BlockWrite& write : block_.writes) {
      if (const auto* merge = std::get_if<block_write::Merge>(&write)) {
        register_merge_vars(merge->clause, merge_counter);
        continue;
      }
      const auto* create = std::get_if<block_write::Create>(&write);
      // Writes other than CREATE and MERGE add no variables here.
      if (create == nullptr) continue;
      for (const ql::PathPattern& pattern : create->patterns) {
        for (const ql::PatternAtom& atom : pattern.pattern) {
          if (const auto* node = std::get_if<ql::NodePattern>(&atom); node != nullptr && node->var) {
            register_visible_var(node_map_, node_names_, *node->var);
          } else if (const auto* rel = std::get_if<ql::RelationPattern>(&atom); rel != nullptr && rel->var) {
            register_visible_var(edge_map_, edge_names_, *rel->var);
          }
        }
      }
    }
  }

  // An unnamed relationship needs no column, unless its path is named: the
  // path reads every element from the rows.
  void register_merge_vars(const ql::MergeClause& written, std::uint64_t& counter) {
    // Works on a copy in which the unnamed elements have names, which is why the variables below
    // are dereferenced without a test.
    const ql::Clause named = clone_named_merge(ql::Clause(written), counter);
    const ql::PathPattern& pattern = std::get<ql::MergeClause>(named).pattern;
    for (const ql::PatternAtom& atom : pattern.pattern) {
      if (const auto* node = std::get_if<ql::NodePattern>(&atom)) {
        register_visible_var(node_map_, node_names_, *node->var);
      } else if (const auto& rel = std::get<ql::RelationPattern>(atom);
                 pattern.var || !rel.var->starts_with("__merge_")) {
        register_visible_var(edge_map_, edge_names_, *rel.var);
        // Reached with a generated name only when the path is named. collect_bind_vars later binds
        // these names as relationships.
        if (rel.var->starts_with("__merge_")) merge_path_edges_.insert(*rel.var);
      }
    }
    if (pattern.var) register_merge_path(pattern);
  }

  // The path gets the next path index; the projection reads it like the
  // paths of the MATCH.
  void register_merge_path(const ql::PathPattern& pattern) {
    if (path_map_.contains(*pattern.var)) {
      throw invalid_query("Variable '" + *pattern.var + "' is already bound: MERGE cannot declare it again");
    }
    // The new index must lie above those in the map, in the OPTIONAL MATCH groups and in the
    // MATCH's own list: with a highest mapped index of 1 and a group path at 2, it is 3.
    Slot next = 0;
    for (const auto& [name, index] : path_map_) next = std::max(next, index + 1);
    for (const OptionalMatchPlan& group : optionals_) {
      for (const PathBinding& path : group.paths) next = std::max(next, static_cast<Slot>(path.var) + 1);
    }
    next = std::max(next, static_cast<Slot>(match_.paths.size()));
    PathBinding path;
    path.var = static_cast<std::uint64_t>(next);
    // The caller has just registered the elements of the pattern, so a missing slot means broken
    // bookkeeping rather than a wrong query.
    const auto slot_of = [&pattern](const NameSlots& slots, const std::string& name) {
      const auto found = slots.find(name);
      if (found == slots.end()) {
        throw internal_error("MERGE path '" + *pattern.var + "' element '" + name + "' has no slot");
      }
      return found->second;
    };
    for (const ql::PatternAtom& atom : pattern.pattern) {
      if (const auto* node = std::get_if<ql::NodePattern>(&atom)) {
        path.node_slots.push_back(slot_of(node_map_, *node->var));
      } else {
        path.edge_slots.push_back(slot_of(edge_map_, *std::get<ql::RelationPattern>(atom).var));
        // An empty entry for each relationship keeps step_segments as long as edge_slots.
        path.step_segments.emplace_back();
      }
    }
    path_map_.emplace(*pattern.var, next);
    // Kept apart from the MATCH's paths; run hands both to the projection.
    merge_paths_.push_back(std::move(path));
  }

  // ---- UNWIND sources and writes -------------------------------------------

  void lower_unwinds() {
    const BlockScopes scopes{node_map_, edge_map_, path_map_, value_index_};
    const ExprResolver resolve = [&scopes](const IRExpr& expr) { return check_and_resolve_expr(expr, scopes); };
    for (const ql::UnwindClause& unwind : block_.unwinds) {
      // The lookup cannot fail, since build_value_scope entered every UNWIND variable. Two UNWINDs
      // of one name share the later column.
      const auto column = static_cast<std::uint64_t>(value_index_.at(unwind.as_var));
      if (auto source = bind_source_name(unwind.expr)) {
        // A bound source is passed on as its name in a constant text, and its expression is not
        // lowered.
        unwinds_.push_back(UnwindSource{ResolvedIRExpr::Const{ql::PrimV(std::move(*source))}, column});
        continue;
      }
      ResolvedIRExpr lowered = lower_unwind_source(unwind.expr, VarScopes::over(node_map_, edge_map_),
                                                   UnwindVarSlots{node_map_, edge_map_, path_map_, value_index_},
                                                   resolve);
      unwinds_.push_back(UnwindSource{std::move(lowered), column});
    }
  }

  // A node or relationship a WITH carried is a graph variable to the writes
  // too: what they read of it is read from the graph when they run, after
  // the block's earlier writes.
  void lower_writes() {
    NameSlots values = value_index_;
    // Erased from a copy, because the projection still needs the full value list. Left in, a
    // carried name could be taken for a plain value by the writes.
    std::erase_if(values, [this](const auto& entry) { return carried_added_.contains(entry.first); });
    BlockWrites writes = lower_block_writes(
        block_.writes, BlockWriteScopes{node_map_, edge_map_, path_map_, values, bound_nodes_, bound_edges_});
    writes_ = std::move(writes.writes);
    referenced_ = std::move(writes.referenced);
  }

  // ---- projection ------------------------------------------------------------

  // The RETURN when there is one (a WITH left beside it lends only its
  // WHERE), else the WITH.
  void lower_projection(const std::vector<PathBinding>& paths, const std::vector<VarLenEdgeBinding>& varlen_edges) {
    if (!return_ && !with_) return;
    NameSet varlen_names;
    // Relationships without a name are skipped, as no expression can refer to them.
    for (const VarLenEdgeBinding& edge : varlen_edges) {
      if (edge.name) varlen_names.insert(*edge.name);
    }
    const ProjectionScope scope{registry_, node_map_, edge_map_, path_map_, varlen_names, paths, varlen_edges};
    if (!return_) {
      ProjectionClause clause = projection_clause(*with_);
      clause.star_names = block_.star_passes_on ? &*block_.star_passes_on : nullptr;
      projection_ = lower_aggregates(clause, scope, value_vars_);
      return;
    }
    projection_ = lower_return_projection(*return_, scope, value_vars_);
    if (!with_) return;
    Projection with = lower_with_projection(*with_, scope, value_vars_);
    // The WITH's filter is taken only when the RETURN has none of its own, so it does not
    // overwrite one.
    if (std::holds_alternative<ProjectionFilter::None>(projection_->filter.node)) {
      projection_->filter = std::move(with.filter);
    }
  }

  // The names the projection reads: its items and ORDER BY keys (those of
  // the RETURN when there is one).
  void collect_projection_names(std::set<std::string>& names) const {
    const std::vector<ql::Expression>* items = nullptr;
    const std::vector<ql::SortItem>* keys = nullptr;
    if (return_) {
      items = &return_->exprs;
      keys = &return_->order_by;
    } else if (with_) {
      items = &with_->exprs;
      keys = &with_->order_by;
    } else {
      return;
    }
    for (const ql::Expression& item : *items) collect_names(item, names);
    for (const ql::SortItem& key : *keys) collect_names(key.expr, names);
  }

  // ---- bind_vars ---------------------------------------------------------------

  void collect_bind_vars() {
    std::set<std::string> referenced = referenced_;
    collect_projection_names(referenced);
    std::set<std::string> known(value_vars_.begin(), value_vars_.end());
    for (const auto& [name, slot] : node_map_) known.insert(name);
    for (const std::string& name : scope_.node_slots) known.insert(name);
    const auto& [driver_name, driver_slot] = driver_;
    // Drivers with reserved names are left out, and so is one that has no node slot.
    if (!driver_name.starts_with("__") && node_map_.contains(driver_name)) {
      bind_vars_.emplace_back(driver_slot, driver_name);
    }
    for (const std::string& name : referenced) {
      if (name == driver_name || !keeps_var_name(name)) continue;
      if (!known.contains(name) && !name.starts_with("__merge_")) continue;
      if (const auto slot = slot_in(node_map_, name)) {
        bind_vars_.emplace_back(*slot, name);
      } else if (name.starts_with("__merge_") && !merge_path_edges_.contains(name)) {
        bind_vars_.emplace_back(driver_slot, name);
      }
    }
    for (const std::string& name : referenced) {
      // Tests the MATCH's own map and not the merged one, so a relationship that was only carried
      // gets no binding here.
      if (keeps_var_name(name) && match_.edge_slot_map.contains(name)) bind_vars_.emplace_back(kEdgeBindSlot, name);
    }
    for (const std::string& name : merge_path_edges_) bind_vars_.emplace_back(kEdgeBindSlot, name);
    add_endpoint_bind_vars();
  }

  // The end nodes of a relationship whose properties the projection reads,
  // when the block's own MATCH binds them: the left one always, the right
  // one when its labels or filter must be tested again.
  void add_endpoint_bind_vars() {
    if (!projection_) return;
    std::set<Slot> edge_slots;
    for (const ReturnItem& item : projection_->items) {
      // Only a direct property read as a projection item counts; other items add no end nodes.
      if (const auto* read = std::get_if<ReturnItem::EdgeProperty>(&item.node)) edge_slots.insert(read->var);
    }
    std::set<Slot> bound;
    // Starts from the slots already bound, so a node the projection names, or one two
    // relationships share, is not bound a second time.
    for (const auto& [slot, name] : bind_vars_) bound.insert(slot);
    // Carried and later nodes have slots from match_node_count_ up: with two MATCH nodes, slots 0
    // and 1 pass and 2 does not.
    const auto own = [this](Slot slot) { return slot >= 0 && static_cast<std::size_t>(slot) < match_node_count_; };
    for (const Slot slot : edge_slots) {
      const auto edge = std::find_if(match_.edges.begin(), match_.edges.end(),
                                     [slot](const EdgeBinding& e) { return e.slot == slot; });
      // Relationships that were carried or come from an OPTIONAL MATCH are not in this list and
      // are passed over.
      if (edge == match_.edges.end()) continue;
      if (own(edge->left) && bound.insert(edge->left).second) {
        // The slot makes the name unique: a left node in slot 2 is bound as __b2_from.
        bind_vars_.emplace_back(edge->left, "__b" + std::to_string(edge->left) + "_from");
      }
      const auto right = std::find_if(match_.nodes.begin(), match_.nodes.end(),
                                      [&](const NodeBinding& n) { return n.slot == edge->right; });
      const bool tested = right != match_.nodes.end() && (!right->labels.empty() || right->filter);
      if (own(edge->right) && tested && bound.insert(edge->right).second) {
        bind_vars_.emplace_back(edge->right, "__b" + std::to_string(edge->right) + "_to");
      }
    }
  }

  // ---- plans ---------------------------------------------------------------------

  HybridPlan assemble() {
    HybridPlan plan;
    plan.path_map = std::move(path_map_);
    plan.bind_sources = std::move(bind_sources_);
    plan.node_names = std::move(node_names_);
    plan.nodes = std::move(match_.nodes);
    plan.edge_names = std::move(edge_names_);
    plan.edges = std::move(match_.edges);
    plan.varlen_edges = std::move(match_.varlen_edges);
    plan.filter_vars = std::move(match_.filter_vars);
    // Holds the MATCH's paths alone; run copied them before this move to build the list the
    // projection received.
    plan.paths = std::move(match_.paths);
    plan.bind_vars = std::move(bind_vars_);
    plan.writes = std::move(writes_);
    plan.value_vars = std::move(value_vars_);
    plan.unwinds = std::move(unwinds_);
    plan.unwinds_before_where = block_.unwinds_before_where;
    plan.filter = std::move(match_.filter);
    plan.projection = std::move(projection_);
    plan.optionals = std::move(optionals_);
    return plan;
  }

  // A WITH or RETURN over the carried rows alone.
  HybridPlan driverless_plan() {
    node_map_ = scope_.node_slot_map;
    edge_map_ = scope_.edge_slot_map;
    path_map_ = scope_.path_vars;
    lower_projection({}, {});
    std::set<std::string> referenced;
    collect_projection_names(referenced);
    for (const std::string& name : referenced) {
      if (const auto slot = slot_in(scope_.node_slot_map, name)) bind_vars_.emplace_back(*slot, name);
    }
    // A projection that names no carried node, such as one of constants, binds all the named ones
    // instead. Sorting by name gives the order the set gives above: slots holding b and a yield a
    // at 1, then b at 0.
    if (bind_vars_.empty()) {
      for (std::size_t slot = 0; slot < scope_.node_slots.size(); ++slot) {
        if (!scope_.node_slots[slot].empty()) bind_vars_.emplace_back(static_cast<Slot>(slot), scope_.node_slots[slot]);
      }
      std::sort(bind_vars_.begin(), bind_vars_.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; });
    }
    HybridPlan plan;
    plan.projection = std::move(projection_);
    plan.path_map = std::move(path_map_);
    plan.bind_sources = std::move(bind_sources_);
    plan.node_names = scope_.node_slots;
    plan.edge_names = scope_.edge_slots;
    plan.bind_vars = std::move(bind_vars_);
    plan.value_vars = std::move(value_vars_);
    return plan;
  }

  // A procedure call forms a block of its own: its hits are the rows, each
  // with the yielded entity and score beside the carried variables, kept
  // when the YIELD's WHERE holds.
  HybridPlan procedure_plan() {
    std::vector<ProcedureCallPlan> calls = lower_procedure_calls(block_.calls);
    // A reference into `calls`, which is therefore moved into the plan only at the end.
    const ProcedureCallPlan& call = calls.front();
    node_names_ = scope_.node_slots;
    edge_names_ = scope_.edge_slots;
    node_map_ = scope_.node_slot_map;
    edge_map_ = scope_.edge_slot_map;
    path_map_ = scope_.path_vars;
    // The hit variable joins either the relationships or the nodes, and keeps its slot if a
    // carried variable already has that name.
    if (procedure_reads_relationships(call)) {
      append_var(edge_names_, edge_map_, procedure_hit_var(call));
    } else {
      append_var(node_names_, node_map_, procedure_hit_var(call));
    }
    const std::string& score = procedure_score_var(call);
    // A carried value with the same name as the score keeps its index, and no second column is
    // added.
    if (!value_index_.contains(score)) {
      value_index_.emplace(score, static_cast<Slot>(value_vars_.size()));
      value_vars_.push_back(score);
    }
    HybridPlan plan;
    // Lowered only after the hit and the score are in the maps, so the condition can read both.
    if (const std::optional<ql::Where>& where = procedure_where(block_.calls.front())) {
      const VarClassifier classify = [this](const std::string& name) {
        return var_kind_of(node_map_, edge_map_, name);
      };
      plan.filter = resolve_global_filter(lower_where(where->predicate, classify),
                                          BlockScopes{node_map_, edge_map_, path_map_, value_index_});
    }
    plan.path_map = std::move(path_map_);
    plan.bind_sources = std::move(bind_sources_);
    plan.node_names = std::move(node_names_);
    plan.edge_names = std::move(edge_names_);
    plan.value_vars = std::move(value_vars_);
    plan.procedure_calls = std::move(calls);
    return plan;
  }

  // The lambda spells out its return type because a deduced one would return a copy, leaving a
  // reference to a temporary.
  static const std::optional<ql::Where>& procedure_where(const BlockCall& call) {
    return std::visit([](const auto& c) -> const std::optional<ql::Where>& { return c.where_; }, call);
  }

  const StatementBlock& block_;
  const FunctionRegistry& registry_;
  CarriedScope& scope_;

  std::optional<ql::WithClause> with_;
  std::optional<ql::ReturnClause> return_;
  LoweredMatch match_;
  std::size_t match_node_count_ = 0;
  bool where_deferred_ = false;
  // Carried nodes and relationships that the MATCH does not bind itself; they decide whether the
  // WHERE is lowered again.
  std::set<std::string> carried_added_;
  std::set<std::string> carried_paths_;  // paths a WITH carried that the MATCH does not bind

  // Each list is indexed by slot and the map beside it leads from name to slot, so both must
  // change together.
  std::vector<std::string> node_names_;
  std::vector<std::string> edge_names_;
  NameSlots node_map_;
  NameSlots edge_map_;
  NameSlots path_map_;
  std::vector<std::string> value_vars_;
  NameSlots value_index_;
  std::unordered_map<std::string, std::string> bind_sources_;

  // The name and the node slot that the rows start from, as choose_driver settles them.
  std::pair<std::string, Slot> driver_{std::string(kSeedDriver), 0};
  std::set<std::string> bound_nodes_;
  std::set<std::string> bound_edges_;
  std::vector<UnwindSource> unwinds_;
  std::vector<OptionalMatchPlan> optionals_;
  std::vector<PathBinding> merge_paths_;
  std::set<std::string> merge_path_edges_;  // unnamed relationships on named MERGE paths
  std::vector<WriteOp> writes_;
  // Names the writes read; collect_bind_vars adds those of the projection.
  std::set<std::string> referenced_;
  std::vector<std::pair<Slot, std::string>> bind_vars_;
  std::optional<Projection> projection_;
};

}  // namespace block_lowering

// Leaves the scope's slots and values as they were, but records the block's row sources in it.
HybridPlan lower_clause_hybrid(const StatementBlock& block, const FunctionRegistry& registry, CarriedScope& scope) {
  return block_lowering::BlockWalk(block, registry, scope).run();
}

HybridPlan lower_hybrid_segment(const StatementBlock& block, const FunctionRegistry& registry, CarriedScope& scope) {
  HybridPlan plan = lower_clause_hybrid(block, registry, scope);
  // Once a segment may hold paths among its values, the mark stays set for those that follow.
  plan.values_may_hold_paths = scope.values_may_hold_paths || block_makes_paths(block);
  scope = hand_over_scope(scope, plan);
  // Set after the assignment above, which replaces the scope as a whole.
  scope.values_may_hold_paths = plan.values_may_hold_paths;
  return plan;
}

}  // namespace zarn::engine::ir
