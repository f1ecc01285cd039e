#include "core/backends/default/runtime/script_blocks.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/runtime/exists_body_check.h"
#include "core/backends/default/runtime/exists_conjuncts.h"
#include "core/backends/default/runtime/paging_with_split.h"
#include "core/backends/default/runtime/read_only_query.h"
#include "core/engine/ir/lower_block.h"
#include "core/engine/ir/projection_rewrites.h"

namespace zarn::runtime {

namespace script_blocks_detail {

namespace ir = engine::ir;

// A filter the stages apply while matching, not to the block's rows: an
// OPTIONAL MATCH decides with it whether a match counts.
void refuse_exists_in_match_filter(bool holds) {
  if (holds) throw invalid_query("EXISTS subqueries in staged queries are not supported yet");
}

// Takes the full existential conjuncts out of the filters that only drop
// rows of the block: its WHERE and those kept on its nodes and
// relationships.
std::vector<ExistsConjunct> take_exists_conjuncts(ir::HybridPlan& plan) {
  for (const auto& edge : plan.varlen_edges) {
    refuse_exists_in_match_filter(edge.filter && where_has_exists_subquery(*edge.filter));
  }
  for (const ir::OptionalMatchPlan& group : plan.optionals) {
    refuse_exists_in_match_filter(holds_full_exists(group.filter));
    for (const auto& node : group.nodes) refuse_exists_in_match_filter(holds_full_exists(node.filter));
    for (const auto& edge : group.edges) refuse_exists_in_match_filter(holds_full_exists(edge.filter));
    for (const auto& edge : group.varlen_edges) {
      refuse_exists_in_match_filter(edge.filter && where_has_exists_subquery(*edge.filter));
    }
  }
  std::vector<ExistsConjunct> taken;
  const auto take = [&taken](std::optional<ir::ResolvedWhereIR>& filter) {
    ExistsSplit split = extract_exists_conjuncts(std::move(filter));
    filter = std::move(split.remaining);
    for (ExistsConjunct& conjunct : split.conjuncts) taken.push_back(std::move(conjunct));
  };
  take(plan.filter);
  for (auto& node : plan.nodes) take(node.filter);
  for (auto& edge : plan.edges) take(edge.filter);
  return taken;
}

// The subquery reads the outer variables it names from the block's rows,
// so their ids must be carried there.
void carry_correlated_ids(ir::HybridPlan& plan, const ir::ResolvedIRExistsSubquery& subquery) {
  for (const auto& correlation : subquery.correlations) {
    const bool carried = std::any_of(plan.bind_vars.begin(), plan.bind_vars.end(),
                                     [&](const auto& bound) { return bound.second == correlation.alias; });
    if (carried) continue;
    const ir::Slot slot = correlation.kind == ir::VarKind::Node ? correlation.var : ir::kEdgeBindSlot;
    plan.bind_vars.emplace_back(slot, correlation.alias);
  }
}

// What a subquery of the block sees: the graph variables whose ids the
// block's rows carry, the block's values, and the outer row number.
ir::CarriedScope exists_scope(const ir::CarriedScope& before, const ir::HybridPlan& plan) {
  ir::CarriedScope scope = ir::block_scope(before, plan);
  std::set<std::string> carried;
  for (const auto& bound : plan.bind_vars) carried.insert(bound.second);
  // The block's anonymous elements are its own: the subquery names its
  // anonymous elements by slot alike, and must not be tied to them.
  for (auto* slots : {&scope.node_slots, &scope.edge_slots}) {
    for (std::string& name : *slots) {
      if (!carried.contains(name) || !ir::is_visible_name(name)) name.clear();
    }
  }
  scope.node_slot_map = ir::index_named_vars(scope.node_slots);
  scope.edge_slot_map = ir::index_named_vars(scope.edge_slots);
  // A subquery nested in another replaces the enclosing one's row number.
  if (std::find(scope.value_vars.begin(), scope.value_vars.end(), kExistsOuterRn) == scope.value_vars.end()) {
    scope.value_vars.emplace_back(kExistsOuterRn);
  }
  return scope;
}

ql::Expression outer_rn_item() {
  return ql::Expression(ql::Alias{types::Box<ql::Expression>(ql::Expression(ql::VarE{std::string(kExistsOuterRn)})),
                                  std::string(kExistsOuterRn)});
}

bool is_outer_rn_item(const ql::Expression& item) {
  if (const auto* var = std::get_if<ql::VarE>(&item.node)) return var->name == kExistsOuterRn;
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  return alias != nullptr && alias->name == kExistsOuterRn;
}

void carry_outer_rn(ql::WithClause& with) {
  if (std::none_of(with.exprs.begin(), with.exprs.end(), is_outer_rn_item)) with.exprs.push_back(outer_rn_item());
}

// Every WITH passes the outer row number on, and the RETURN returns it
// alone: only whether a row comes out matters.
std::vector<ql::Clause> with_outer_rn(const std::vector<ql::Clause>& body) {
  std::vector<ql::Clause> rewritten;
  bool returned = false;
  for (const ql::Clause& clause : body) {
    if (const auto* with = std::get_if<ql::WithClause>(&clause)) {
      ql::WithClause carried = *with;
      carry_outer_rn(carried);
      rewritten.emplace_back(std::move(carried));
    } else if (std::holds_alternative<ql::ReturnClause>(clause)) {
      rewritten.emplace_back(ql::ReturnClause{{outer_rn_item()}, false, {}, std::nullopt, std::nullopt});
      returned = true;
    } else {
      rewritten.push_back(clause);
    }
  }
  if (!returned) rewritten.emplace_back(ql::ReturnClause{{outer_rn_item()}, false, {}, std::nullopt, std::nullopt});
  return rewritten;
}

std::shared_ptr<const ExistsPlan> lower_exists(const ExistsConjunct& conjunct, const ir::FunctionRegistry& registry,
                                               const ir::CarriedScope& scope) {
  refuse_row_mixing_exists_body(conjunct.subquery.body);
  auto lowered = std::make_shared<ExistsPlan>();
  lowered->negated = conjunct.negated;
  ir::CarriedScope carried = scope;
  for (engine::StatementBlock& block :
       split_paging_withs(engine::segment_statement(with_outer_rn(conjunct.subquery.body)))) {
    // The cut adds a WITH * where the clause order needs a new block, as
    // after an OPTIONAL MATCH; a star passes no internal name on.
    if (block.with_clause) carry_outer_rn(*block.with_clause);
    lowered->blocks.push_back(lower_script_block(block, registry, carried));
  }
  return lowered;
}

}  // namespace script_blocks_detail

ScriptBlock lower_script_block(const engine::StatementBlock& block, const engine::ir::FunctionRegistry& registry,
                               engine::ir::CarriedScope& scope) {
  using namespace script_blocks_detail;
  const ir::CarriedScope before = scope;
  ScriptBlock lowered{ir::lower_hybrid_segment(block, registry, scope), {}};
  const std::vector<ExistsConjunct> conjuncts = take_exists_conjuncts(lowered.plan);
  if (conjuncts.empty()) return lowered;
  for (const ExistsConjunct& conjunct : conjuncts) carry_correlated_ids(lowered.plan, conjunct.subquery);
  const ir::CarriedScope inner = exists_scope(before, lowered.plan);
  for (const ExistsConjunct& conjunct : conjuncts) lowered.exists.push_back(lower_exists(conjunct, registry, inner));
  return lowered;
}

}  // namespace zarn::runtime
