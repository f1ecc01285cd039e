#include "core/bound_plans.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <utility>
#include <variant>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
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
std::optional<engine::StatementPlan> probe_template(Database& db, const engine::EngineStatement& statement,
                                                    const BoundCall& call, bool second) {
  QueryParams params;
  std::vector<Probe> probes;
  for (std::size_t slot = 0; slot < call.names.size(); ++slot) {
    const ParamValue* actual = query_params_get(*call.params, call.names[slot]);
    probes.push_back(probe_of(bound_kind(*actual), slot, second));
    params.emplace_back(call.names[slot], probes.back().value);  // names ascend: the map stays ordered
  }
  engine::EngineStatement bound = statement;
  check_statement_params(bound, params);
  engine::validate_statement(bound);
  engine::StatementPlan plan = runtime::plan_statement(db.store(), bound);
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

}  // namespace

std::optional<BoundCall> bound_call(std::string_view text, const std::vector<std::string>& names,
                                    const SharedQueryParams& params) {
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
  call.key += runtime::read_fast_path_enabled() ? '+' : '-';
  call.names = names;
  call.params = params;
  return call;
}

engine::StatementPlan plan_bound_call(Database& db, const engine::EngineStatement& statement,
                                      const BoundCall& call, bool own_read_transaction) {
  BoundPlans& plans = db.bound_plans();
  const PlanStamp stamp = current_stamp(db);
  const bool committed_state = own_read_transaction || !backend::in_transaction(db.connection());
  BoundPlans::Entry* entry = plans.find(call.key);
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

engine::StatementPlan plan_with_literals(Database& db, const engine::EngineStatement& statement,
                                         const BoundCall& call) {
  engine::EngineStatement bound = statement;
  check_statement_params(bound, *call.params);
  engine::validate_statement(bound);
  return runtime::plan_statement(db.store(), bound);
}

BoundPlans::Entry* BoundPlans::find(const std::string& key) {
  const auto found = entries_.find(key);
  return found != entries_.end() ? &found->second : nullptr;
}

BoundPlans::Entry& BoundPlans::reset(const std::string& key, PlanStamp stamp) {
  if (entries_.size() >= kCapacity && entries_.find(key) == entries_.end()) entries_.clear();
  Entry& entry = entries_[key];
  entry = Entry{stamp, nullptr, false};
  return entry;
}

}  // namespace zarn
