#include "core/bound_plans.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>
#include <variant>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
#include "core/backends/default/runtime/bulk/literal_write.h"
#include "core/backends/default/runtime/index_dirty_tracking.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/runtime/statement_planner.h"
#include "core/database.h"
#include "core/engine/cypher_validate.h"
#include "types/overload.h"

namespace zarn {
namespace {

// Integers up to 2^53 in magnitude compare with floats exactly.
constexpr std::int64_t kMaxBoundInteger = std::int64_t{1} << 53;

// The kind letter of a qualifying value, or 0.
char bound_kind(const ParamValue& value) {
  return std::visit(types::Overload{
                        [](std::int64_t i) { return i >= -kMaxBoundInteger && i <= kMaxBoundInteger ? 'i' : '\0'; },
                        [](double f) { return std::isfinite(f) && f != std::trunc(f) ? 'f' : '\0'; },
                        [](const std::string& s) { return s.find('\0') == std::string::npos ? 't' : '\0'; },
                        [](std::monostate) { return '\0'; },
                        [](bool) { return '\0'; },
                        [](const std::vector<ParamValue>&) { return '\0'; },
                        [](const ParamMap&) { return '\0'; },
                        [](const std::shared_ptr<const RowBatch>&) { return '\0'; },
                    },
                    value.data);
}

// ---- probes ----------------------------------------------------------------

// A probe value of slot `slot` (`second`: the other probe) and its literal
// in the SQL: no other literal of a plan looks like it.
struct Probe {
  ParamValue value;
  std::string literal;  // as it stands in the SQL
  std::string body;     // what any other spelling of it would contain
};

Probe probe_of(char kind, std::size_t slot, bool second) {
  const std::string n = std::to_string(slot);
  switch (kind) {
    case 'i': {
      const std::int64_t v = (second ? 581927364 : 734512893) + 1000 * static_cast<std::int64_t>(slot);
      return {ParamValue{v}, std::to_string(v), std::to_string(v)};
    }
    case 'f': {
      const std::string text = std::to_string(slot + 1) + (second ? ".581927364" : ".734512893");
      return {ParamValue{std::stod(text)}, text, text};
    }
    default: {
      const std::string text = std::string("zarn.probe.") + (second ? "b" : "a") + n + ".q";
      return {ParamValue{text}, "'" + text + "'", text};
    }
  }
}

bool number_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; }

// Replaces every literal of the probe by +?slot+1. False when the probe's
// body stands anywhere else (inside a longer token, a string, folded text),
// or nowhere at all.
bool replace_probe(std::string& sql, const Probe& probe, std::size_t slot) {
  const bool text = probe.literal.front() == '\'';
  std::size_t bodies = 0;
  for (std::size_t at = sql.find(probe.body); at != std::string::npos; at = sql.find(probe.body, at + 1)) ++bodies;
  // The unary plus (a no-op on every value) hides the value from SQLite's
  // planner: a plan SQLite chose from the statistics of one bound value
  // would be prepared again for every next value.
  const std::string placeholder = "+?" + std::to_string(slot + 1);
  std::size_t literals = 0;
  for (std::size_t at = sql.find(probe.literal); at != std::string::npos; at = sql.find(probe.literal, at)) {
    const std::size_t end = at + probe.literal.size();
    const char before = at > 0 ? sql[at - 1] : ' ';
    const char after = end < sql.size() ? sql[end] : ' ';
    const bool alone = text ? !(std::isalnum(static_cast<unsigned char>(before)) || before == '\'' || after == '\'')
                            : !(number_char(before) || number_char(after) || before == '-' || before == '\'' ||
                                before == '"' || before == '$' || after == '\'' || after == '"');
    if (!alone) return false;
    sql.replace(at, probe.literal.size(), placeholder);
    at += placeholder.size();
    ++literals;
  }
  return literals != 0 && literals == bodies;
}

// The plan of the statement with the probes bound in place of the
// parameters, its SQL turned into a template; none when the plan is more
// than reads or a probe does not stand as a plain literal.
// The probe of every parameter of the call, in slot order.
std::vector<Probe> call_probes(const BoundCall& call, bool second) {
  std::vector<Probe> probes;
  for (std::size_t slot = 0; slot < call.names.size(); ++slot) {
    const ParamValue* actual = query_params_get(*call.params, call.names[slot]);
    probes.push_back(probe_of(bound_kind(*actual), slot, second));
  }
  return probes;
}

// The statement planned with the probes in place of the parameters.
engine::StatementPlan plan_with_probes(Database& db, const engine::EngineStatement& statement, const BoundCall& call,
                                       const std::vector<Probe>& probes) {
  QueryParams params;
  for (std::size_t slot = 0; slot < probes.size(); ++slot)
    params.emplace_back(call.names[slot], probes[slot].value);  // names ascend: the map stays ordered
  engine::EngineStatement bound = statement;
  check_statement_params(bound, params);
  engine::validate_statement(bound);
  return runtime::plan_statement(db.store(), bound);
}

std::optional<engine::StatementPlan> probe_template(Database& db, const engine::EngineStatement& statement,
                                                    const BoundCall& call, bool second) {
  const std::vector<Probe> probes = call_probes(call, second);
  engine::StatementPlan plan = plan_with_probes(db, statement, call, probes);
  std::vector<bool> seen(probes.size(), false);
  for (engine::Op& op : plan.ops) {
    // A query plan opens with the cleanup of the runtime's temporary
    // objects, the one callback that holds nothing of the statement; a
    // callback anywhere else may hold a value.
    const bool cleanup = &op == &plan.ops.front() && std::holds_alternative<engine::op::CallbackFn>(op);
    if (cleanup || std::holds_alternative<engine::op::BeginDeferred>(op) || std::holds_alternative<engine::op::Commit>(op))
      continue;
    auto* yield = std::get_if<engine::op::YieldSelect>(&op);
    if (yield == nullptr) return std::nullopt;
    for (std::size_t slot = 0; slot < probes.size(); ++slot) {
      if (yield->select_sql.find(probes[slot].body) == std::string::npos) continue;
      if (!replace_probe(yield->select_sql, probes[slot], slot)) return std::nullopt;
      seen[slot] = true;
    }
  }
  for (const bool s : seen)
    if (!s) return std::nullopt;
  return plan;
}

bool same_template(const engine::StatementPlan& a, const engine::StatementPlan& b) {
  if (a.ops.size() != b.ops.size()) return false;
  for (std::size_t i = 0; i < a.ops.size(); ++i) {
    if (a.ops[i].index() != b.ops[i].index()) return false;
    const auto* ya = std::get_if<engine::op::YieldSelect>(&a.ops[i]);
    const auto* yb = std::get_if<engine::op::YieldSelect>(&b.ops[i]);
    if (ya != nullptr && (ya->select_sql != yb->select_sql || ya->column_flags != yb->column_flags)) return false;
  }
  return true;
}

// A probe that fails to bind or plan (where the call's own value may not)
// only means no template.
std::shared_ptr<const engine::StatementPlan> build_template(Database& db, const engine::EngineStatement& statement,
                                                            const BoundCall& call) try {
  std::optional<engine::StatementPlan> first = probe_template(db, statement, call, false);
  if (!first) return nullptr;
  std::optional<engine::StatementPlan> second = probe_template(db, statement, call, true);
  if (!second || !same_template(*first, *second)) return nullptr;
  return std::make_shared<const engine::StatementPlan>(std::move(*first));
} catch (const EngineError&) {
  return nullptr;
}

engine::StatementPlan with_values(const engine::StatementPlan& plan, const BoundCall& call) {
  engine::StatementPlan out = plan;
  for (engine::Op& op : out.ops)
    if (auto* yield = std::get_if<engine::op::YieldSelect>(&op)) yield->parameters = call.values;
  return out;
}

std::int64_t data_version(Database& db) { return db.prepared_statements().query_int("PRAGMA data_version"); }

PlanStamp current_stamp(Database& db) {
  return {sqlite3_total_changes64(db.connection()), data_version(db), db.prepared_statements().schema_epoch()};
}

// ---- kept writes -------------------------------------------------------------

using runtime::bulk::LiteralWrite;
using runtime::bulk::LiteralWriteStep;

// The plan's one literal write step: its place and its write; none when the
// plan has no such step or more than one.
struct FoundWriteStep {
  std::size_t index = 0;
  const LiteralWrite* write = nullptr;
};
std::optional<FoundWriteStep> find_write_step(const engine::StatementPlan& plan) {
  std::optional<FoundWriteStep> found;
  for (std::size_t i = 0; i < plan.ops.size(); ++i) {
    const auto* callback = std::get_if<engine::op::CallbackFn>(&plan.ops[i]);
    const auto* step = callback != nullptr ? callback->f.target<LiteralWriteStep>() : nullptr;
    if (step == nullptr) continue;
    if (found) return std::nullopt;
    found = FoundWriteStep{i, &step->write()};
  }
  return found;
}

// The steps around the write agree: transaction steps, callbacks that hold
// nothing of the statement (cleanup, index drains) and SQL of equal text.
bool same_steps_around_write(const engine::StatementPlan& a, const engine::StatementPlan& b) {
  if (a.ops.size() != b.ops.size()) return false;
  for (std::size_t i = 0; i < a.ops.size(); ++i) {
    if (a.ops[i].index() != b.ops[i].index()) return false;
    const bool fixed = std::visit(types::Overload{
                                      [&](const engine::op::Exec& e) { return e.sql == std::get<engine::op::Exec>(b.ops[i]).sql; },
                                      [](const engine::op::BeginImmediate&) { return true; },
                                      [](const engine::op::BeginDeferred&) { return true; },
                                      [](const engine::op::Commit&) { return true; },
                                      [](const engine::op::CallbackFn&) { return true; },
                                      [](const engine::op::CallbackFnStandaloneTx&) { return true; },
                                      [](const auto&) { return false; },
                                  },
                                  a.ops[i]);
    if (!fixed) return false;
  }
  return true;
}

}  // namespace

// The plan of the first probes; their values in the write are blanks that
// every call fills.
struct WriteTemplate {
  engine::StatementPlan plan;
  std::size_t step_index = 0;
  LiteralWrite write;
  std::vector<std::pair<std::size_t, std::size_t>> slots;  // (value in the write, parameter slot)
};

namespace {

// A template when both probes make the same literal write, apart from the
// probes themselves, each standing as a whole value. A probe that fails to
// bind or plan only means no template.
std::shared_ptr<const WriteTemplate> build_write_template(Database& db, const engine::EngineStatement& statement,
                                                          const BoundCall& call) try {
  const std::vector<Probe> probes_a = call_probes(call, false);
  const std::vector<Probe> probes_b = call_probes(call, true);
  engine::StatementPlan plan_a = plan_with_probes(db, statement, call, probes_a);
  const engine::StatementPlan plan_b = plan_with_probes(db, statement, call, probes_b);
  const std::optional<FoundWriteStep> step_a = find_write_step(plan_a);
  const std::optional<FoundWriteStep> step_b = find_write_step(plan_b);
  if (!step_a || !step_b || step_a->index != step_b->index || !same_steps_around_write(plan_a, plan_b)) return nullptr;
  LiteralWrite write_a = *step_a->write;
  LiteralWrite write_b = *step_b->write;
  if (!runtime::bulk::literal_write_lookups_resolved(write_a)) return nullptr;
  const std::vector<types::StoredCell*> values_a = runtime::bulk::literal_write_values(write_a);
  const std::vector<types::StoredCell*> values_b = runtime::bulk::literal_write_values(write_b);
  if (values_a.size() != values_b.size()) return nullptr;
  auto kept = std::make_shared<WriteTemplate>();
  std::vector<bool> seen(probes_a.size(), false);
  for (std::size_t at = 0; at < values_a.size(); ++at) {
    for (std::size_t slot = 0; slot < probes_a.size(); ++slot) {
      if (*values_a[at] != param_value_to_sql(probes_a[slot].value)) continue;
      if (*values_b[at] != param_value_to_sql(probes_b[slot].value)) return nullptr;
      kept->slots.emplace_back(at, slot);
      seen[slot] = true;
      *values_a[at] = types::StoredCell{};
      *values_b[at] = types::StoredCell{};
      break;
    }
  }
  if (!(write_a == write_b) || std::find(seen.begin(), seen.end(), false) != seen.end()) return nullptr;
  kept->step_index = step_a->index;
  kept->write = std::move(write_a);
  kept->plan = std::move(plan_a);
  return kept;
} catch (const EngineError&) {
  return nullptr;
}

// The kept plan with the call's values in its write step.
engine::StatementPlan with_write_values(const WriteTemplate& kept, const BoundCall& call) {
  LiteralWrite write = kept.write;
  const std::vector<types::StoredCell*> values = runtime::bulk::literal_write_values(write);
  for (const auto& [at, slot] : kept.slots) *values[at] = call.values[slot];
  engine::StatementPlan out;
  out.explain = kept.plan.explain;
  out.ops.reserve(kept.plan.ops.size());
  for (std::size_t i = 0; i < kept.plan.ops.size(); ++i) {
    if (i == kept.step_index) out.ops.emplace_back(engine::op::CallbackFn{LiteralWriteStep(std::move(write))});
    else out.ops.push_back(kept.plan.ops[i]);
  }
  return out;
}

WritePlanStamp current_write_stamp(Database& db) {
  const runtime::IndexPresence presence = runtime::index_presence(db.store());
  return {db.prepared_statements().query_int("PRAGMA schema_version"), db.catalog().restores(), presence.fulltext,
          presence.vector};
}

}  // namespace

std::optional<BoundCall> bound_call(std::string_view text, const std::vector<std::string>& names,
                                    const SharedQueryParams& params, bool write) {
  if (names.empty() || !params) return std::nullopt;
  BoundCall call;
  call.key.assign(text);
  call.key += '\x1f';
  for (const std::string& name : names) {
    const ParamValue* value = query_params_get(*params, name);
    const char kind = value != nullptr ? bound_kind(*value) : '\0';
    if (kind == '\0') return std::nullopt;
    call.key += kind;
    call.values.push_back(param_value_to_sql(*value));
  }
  if (write) call.key += runtime::small_write_fast_path_enabled() ? 'W' : 'w';
  else call.key += runtime::read_fast_path_enabled() ? '+' : '-';
  call.names = names;
  call.params = params;
  call.write = write;
  return call;
}

engine::StatementPlan plan_bound_call(Database& db, const engine::EngineStatement& statement,
                                      const BoundCall& call, bool own_read_transaction) {
  BoundPlans& plans = db.bound_plans();
  const PlanStamp stamp = current_stamp(db);
  const bool committed_state = own_read_transaction || !backend::in_transaction(db.connection());
  BoundPlans::ReadEntry* entry = plans.find(call.key);
  if (entry != nullptr && entry->stamp == stamp) {
    if (entry->plan) return with_values(*entry->plan, call);
    if (!entry->refused && committed_state) {
      entry->refused = true;  // unless the template below is built
      std::shared_ptr<const engine::StatementPlan> plan = build_template(db, statement, call);
      // Planning a read writes nothing; a changed stamp would say otherwise.
      if (plan && current_stamp(db) == stamp) {
        entry->plan = std::move(plan);
        entry->refused = false;
        return with_values(*entry->plan, call);
      }
    }
  } else if (committed_state) {
    plans.reset(call.key, stamp);
  }
  return plan_with_literals(db, statement, call);
}

engine::StatementPlan plan_bound_write(Database& db, const engine::EngineStatement& statement, const BoundCall& call) {
  BoundPlans& plans = db.bound_plans();
  const WritePlanStamp stamp = current_write_stamp(db);
  BoundPlans::WriteEntry* entry = plans.find_write(call.key);
  if (entry != nullptr && entry->stamp == stamp) {
    if (entry->plan) return with_write_values(*entry->plan, call);
    if (!entry->refused) {
      entry->refused = true;  // unless the template below is built
      std::shared_ptr<const WriteTemplate> kept = build_write_template(db, statement, call);
      // The probes may add the names the write stores to the dictionaries,
      // nothing this stamp follows.
      if (kept && current_write_stamp(db) == stamp) {
        entry->plan = std::move(kept);
        entry->refused = false;
        return with_write_values(*entry->plan, call);
      }
    }
  } else {
    plans.reset_write(call.key, stamp);
  }
  return plan_with_literals(db, statement, call);
}

engine::StatementPlan plan_with_literals(Database& db, const engine::EngineStatement& statement,
                                         const BoundCall& call) {
  engine::EngineStatement bound = statement;
  check_statement_params(bound, *call.params);
  engine::validate_statement(bound);
  return runtime::plan_statement(db.store(), bound);
}

}  // namespace zarn
