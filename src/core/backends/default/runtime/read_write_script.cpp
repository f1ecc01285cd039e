#include "core/backends/default/runtime/read_write_script.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/block_dictionary.h"
#include "core/backends/default/runtime/block_names.h"
#include "core/backends/default/runtime/exists_body_check.h"
#include "core/backends/default/runtime/paging_with_split.h"
#include "core/backends/default/runtime/plan_limit_hint.h"
#include "core/backends/default/runtime/procedure_steps.h"
#include "core/backends/default/runtime/read_only_query.h"
#include "core/backends/default/runtime/top_k_rewrite.h"
#include "core/backends/default/staged/stage3/emit_stage3.h"
#include "core/backends/default/staged/stage4/emit_stage4.h"
#include "core/backends/default/staged/stage5/emit_stage5.h"
#include "core/engine/ir/exists_query_pattern.h"
#include "core/engine/ir/lower_block.h"
#include "core/engine/numbered_name.h"
#include "core/engine/segment.h"

namespace zarn::runtime {
namespace {

namespace ir = engine::ir;
namespace op = engine::op;

constexpr std::string_view kBindsPrefix = "__binds";
// Graph-shape counts are kept from this stored schema version on.
constexpr std::int32_t kGraphShapeSchemaVersion = 5;

// The clauses cut after every RETURN; clauses after the last one form the
// final part.
std::vector<std::vector<ql::Clause>> cut_script_parts(const std::vector<ql::Clause>& clauses) {
  std::vector<std::vector<ql::Clause>> parts;
  std::vector<ql::Clause> current;
  for (const ql::Clause& clause : clauses) {
    current.push_back(clause);
    if (std::holds_alternative<ql::ReturnClause>(clause)) parts.push_back(std::exchange(current, {}));
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Where a filter node stands: at the top (AND of conjuncts), directly under
// a top-level NOT, deeper under a NOT, or under an OR.
enum class ExistsPlacement { Top, DirectNot, UnderNot, UnderOr };

ExistsPlacement exists_child_placement(ExistsPlacement parent, bool of_or, bool of_not) {
  const bool negated = parent == ExistsPlacement::DirectNot || parent == ExistsPlacement::UnderNot;
  if (of_not) return parent == ExistsPlacement::Top ? ExistsPlacement::DirectNot
                                                    : (negated ? ExistsPlacement::UnderNot : parent);
  if (negated) return ExistsPlacement::UnderNot;
  return of_or ? ExistsPlacement::UnderOr : parent;
}

// Whether the filter holds a full EXISTS subquery Stage 3 cannot decide
// per row: every one in `anywhere`, else those whose body is not one MATCH
// pattern and a RETURN. Such a subquery is refused by name when it stands
// under an OR or deeper under a NOT, or when its body pages or aggregates.
bool has_undecided_exists(const std::optional<ir::ResolvedWhereIR>& filter, bool anywhere = false) {
  using Where = ir::ResolvedWhereIR;
  if (!filter) return false;
  std::vector<std::pair<const Where*, ExistsPlacement>> stack{{&*filter, ExistsPlacement::Top}};
  while (!stack.empty()) {
    const auto [w, placement] = stack.back();
    stack.pop_back();
    if (const auto* subquery = w->get_if<Where::ExistsSubquery>()) {
      if (anywhere || !ir::exists_query_has_pattern_shape(subquery->value.body)) {
        if (placement == ExistsPlacement::UnderOr) {
          throw invalid_query("full existential subqueries under OR are not supported yet");
        }
        if (placement == ExistsPlacement::UnderNot) {
          throw invalid_query(
              "full existential subqueries are only supported as top-level WHERE conjuncts or direct NOT EXISTS "
              "conjuncts");
        }
        refuse_row_mixing_exists_body(subquery->value.body);
        return true;
      }
    } else if (const auto* all = w->get_if<Where::And>()) {
      for (const auto& child : all->value) stack.emplace_back(&*child, exists_child_placement(placement, false, false));
    } else if (const auto* any = w->get_if<Where::Or>()) {
      for (const auto& child : any->value) stack.emplace_back(&*child, exists_child_placement(placement, true, false));
    } else if (const auto* negated = w->get_if<Where::Not>()) {
      stack.emplace_back(&*negated->value, exists_child_placement(placement, false, true));
    }
  }
  return false;
}

// The shapes whose stages are not built yet, refused before the dictionary
// step writes anything. Stage 3 decides an EXISTS subquery of one MATCH
// pattern in the filters it applies to the filled rows, not in those of
// variable-length walks.
void refuse_unbuilt_block_shape(const ir::HybridPlan& plan) {
  bool undecided = has_undecided_exists(plan.filter);
  for (const auto& node : plan.nodes) undecided = undecided || has_undecided_exists(node.filter);
  for (const auto& edge : plan.edges) undecided = undecided || has_undecided_exists(edge.filter);
  for (const auto& edge : plan.varlen_edges) undecided = undecided || has_undecided_exists(edge.filter, true);
  for (const ir::OptionalMatchPlan& group : plan.optionals) {
    undecided = undecided || has_undecided_exists(group.filter);
    for (const auto& node : group.nodes) undecided = undecided || has_undecided_exists(node.filter);
    for (const auto& edge : group.edges) undecided = undecided || has_undecided_exists(edge.filter);
    for (const auto& edge : group.varlen_edges) undecided = undecided || has_undecided_exists(edge.filter, true);
  }
  if (undecided) throw invalid_query("EXISTS subqueries in staged queries are not supported yet");
}

// Every block of every part lowered, one carried scope per part.
std::vector<std::vector<ir::HybridPlan>> lower_script_parts(const backend::Store& db,
                                                            const std::vector<ql::Clause>& clauses) {
  const std::vector<std::vector<ql::Clause>> parts = cut_script_parts(clauses);
  if (parts.empty()) throw invalid_query("empty read-write script");
  std::vector<std::vector<ir::HybridPlan>> lowered;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::vector<engine::StatementBlock> blocks = split_paging_withs(engine::segment_statement(parts[p]));
    apply_top_k_rewrite(blocks);
    if (blocks.empty()) {
      throw invalid_query(fmt::format("block #{} has no driver (MATCH/UNWIND) and no writes/return", p));
    }
    ir::CarriedScope scope;
    std::vector<ir::HybridPlan>& plans = lowered.emplace_back();
    for (const engine::StatementBlock& block : blocks) {
      plans.push_back(ir::lower_hybrid_segment(block, db.functions, scope));
      refuse_unbuilt_block_shape(plans.back());
    }
  }
  return lowered;
}

// The next block of a part reads this block's binds table.
staged::SeedTable seed_from(const staged::StageOutput& stage3) {
  staged::SeedTable seed{stage3.table, {}};
  for (const staged::BindsColumn& column : stage3.schema.columns) seed.columns.push_back(column.name);
  return seed;
}

// Plans the blocks in order, sharing one temporary-name counter.
class ScriptEmitter {
 public:
  ScriptEmitter(const backend::Store& db, std::uint64_t first_number) : db_(db), counter_(first_number) {}

  void start_part() { seed_.reset(); }

  void emit_block(const ir::HybridPlan& plan) {
    const staged::BlockIds ids =
        backend::catalog::build_block_dictionary(db_.connection, db_.catalog, collect_block_names(plan));
    auto [binds_table, next] = engine::numbered_name(kBindsPrefix, counter_);
    counter_ = next;

    staged::Stage3Context stage3_context{&ids, {}};
    stage3_context.inputs.binds_table = std::move(binds_table);
    stage3_context.inputs.seed = seed_;
    stage3_context.inputs.row_limit = plan_limit_hint(plan);
    stage3_context.inputs.procedure_step = [this](const ir::ProcedureCallPlan& call, const std::string& table) {
      return procedure_query_step(db_, call, table);
    };
    staged::StageOutput stage3 = staged::emit_stage3(stage3_context, counter_, plan);
    append(std::move(stage3.ops));

    staged::Stage4Context stage4_context;
    stage4_context.block_ids = &ids;
    stage4_context.keep_graph_shape = db_.schema_version >= kGraphShapeSchemaVersion;
    staged::Stage4Output stage4 = staged::emit_stage4(stage4_context, stage3.temp_counter, stage3, plan);
    append(std::move(stage4.steps));
    counter_ = stage4.temp_counter;
    // The deleted relationships' types outlive the block that deleted them.
    if (stage4.deleted_edge_types) deleted_edge_types_ = std::move(stage4.deleted_edge_types);

    staged::Stage5Output stage5 = staged::emit_stage5(staged::Stage5Context{&ids, deleted_edge_types_}, stage3, plan);
    append(std::move(stage5.steps));
    // A block without projection seeds the next from its binds table, a
    // WITH from the table it handed over; a RETURN ends the part.
    switch (stage5.result) {
      case staged::Stage5Result::NoProjection: seed_ = seed_from(stage3); break;
      case staged::Stage5Result::HandOver: seed_ = std::move(stage5.handover); break;
      case staged::Stage5Result::Final: seed_.reset(); break;
    }
  }

  std::vector<engine::Op> take_steps() { return std::move(steps_); }

 private:
  void append(std::vector<engine::Op> steps) {
    steps_.insert(steps_.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
  }

  const backend::Store& db_;
  std::uint64_t counter_;
  std::optional<staged::SeedTable> seed_;
  std::optional<std::string> deleted_edge_types_;
  std::vector<engine::Op> steps_;
};

std::optional<std::uint64_t> binds_number(std::string_view name) {
  constexpr std::string_view kPrefix = "__binds_";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

std::uint64_t first_temp_number(sqlite3* db) noexcept {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM sqlite_temp_master\n"
                         "         WHERE type='table' AND name LIKE '__binds_%'",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return 1;
  }
  const sqlite::StmtHandle stmt(raw);
  std::uint64_t largest = 0;
  bool found = false;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (text == nullptr) continue;
    const auto n = binds_number({text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0))});
    if (n && (!found || *n > largest)) {
      largest = *n;
      found = true;
    }
  }
  if (rc != SQLITE_DONE || !found || largest == UINT64_MAX) return 1;
  return largest + 1;
}

void run_script_in_one_transaction(std::vector<engine::Op>& steps) {
  bool any_begin = false;
  bool writes = false;
  std::erase_if(steps, [&](const engine::Op& step) {
    if (std::holds_alternative<op::BeginImmediate>(step)) {
      any_begin = writes = true;
      return true;
    }
    if (std::holds_alternative<op::BeginDeferred>(step)) {
      any_begin = true;
      return true;
    }
    return std::holds_alternative<op::Commit>(step);
  });
  if (!any_begin) return;
  steps.insert(steps.begin(), writes ? engine::Op{op::BeginImmediate{}} : engine::Op{op::BeginDeferred{}});
  steps.emplace_back(op::Commit{});
}

engine::StatementPlan plan_read_write_script(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  const std::vector<std::vector<ir::HybridPlan>> parts = lower_script_parts(db, clauses);
  ScriptEmitter emitter(db, first_temp_number(db.connection));
  for (const std::vector<ir::HybridPlan>& blocks : parts) {
    emitter.start_part();
    for (const ir::HybridPlan& plan : blocks) emitter.emit_block(plan);
  }
  std::vector<engine::Op> steps = emitter.take_steps();
  run_script_in_one_transaction(steps);
  return engine::StatementPlan{std::move(steps), false};
}

}  // namespace zarn::runtime
