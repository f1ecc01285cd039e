#pragma once
// Plans whose parameter values reach SQLite as bound values.
//
// A read whose parameters qualify (core/params/bindable_params.h) is planned
// once per statement text and parameter kinds; its SQL holds ?1..?N where
// the values stood, and every later call binds its own values to the kept
// SQLite statement, so a new value neither plans nor prepares again.
//
// The template comes from two plans built with different probe values of the
// call's kinds: it is kept only when every probe value stands in the SQL as
// a plain literal and both plans agree everywhere else, so no probe value
// steered the plan. Integers beyond 2^53 in magnitude, integral floats,
// texts holding NUL, and null, boolean, list and map values are no kind
// here: such calls take the literal route.
//
// A plan depends on the stored graph too (dictionary ids, graph-shape counts,
// indexes). A kept plan serves only while the database is as it was planned
// against: no row changed on this connection, no other connection committed,
// no schema change. A read outside transactions opens its own read
// transaction before it is planned, so the check of other connections'
// commits reads the snapshot the read then runs on. Templates are built only
// from committed data (outside transactions, or in that read transaction),
// and only for a text seen twice with nothing changed in between, so a
// workload that writes between reads plans once per call as before.
//
// EXPLAIN always plans with the values pasted, so it shows them.
//
// A lone write whose parameters qualify (kept_write_param_names) keeps its
// plan the same way when the planner makes it one literal small-write step:
// two plans with probe values must agree but for the probes, which stand as
// whole values in the step, and every node the step only looks up must name
// a known label and key. A later call copies the plan with its own values in
// the step. The plan holds dictionary ids and follows the indexes, so it
// serves while no schema change was made by any connection, no rollback took
// back dictionary rows this handle had loaded, and the kinds of index that
// need change tracking are the ones it was planned with; writes in between
// change nothing it depends on.
//
// One per handle; one thread at a time, like its handle.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/cypher_normalize.h"
#include "core/engine/op.h"
#include "core/query_params.h"
#include "types/stored_cell.h"

namespace zarn {

class Database;

// One call of a qualifying statement with values of qualifying kinds.
struct BoundCall {
  std::string key;                         // text, kinds and route switch
  std::vector<std::string> names;          // parameter of ?1..?N, ascending
  std::vector<types::StoredCell> values;   // bound to ?1..?N
  SharedQueryParams params;                // for the literal route
  bool write = false;                      // a write whose plan may be kept
};

// The call when the values qualify; none otherwise (the literal route).
std::optional<BoundCall> bound_call(std::string_view text, const std::vector<std::string>& names,
                                    const SharedQueryParams& params, bool write = false);

// The statement's plan for the call: the kept template with the call's
// values, or the literal route's plan (keeping a template when the text
// repeats). `own_read_transaction`: the caller's read transaction, opened
// for this statement, reads committed data like no transaction at all.
// Throws as planning and binding do.
engine::StatementPlan plan_bound_call(Database& db, const engine::EngineStatement& statement,
                                      const BoundCall& call, bool own_read_transaction = false);

// The write's plan for the call: the kept one with the call's values, or the
// literal route's plan (keeping it when the text repeats). Throws as
// planning does.
engine::StatementPlan plan_bound_write(Database& db, const engine::EngineStatement& statement, const BoundCall& call);

// The literal route: the values written into the statement, then planned.
engine::StatementPlan plan_with_literals(Database& db, const engine::EngineStatement& statement,
                                         const BoundCall& call);

// What a kept plan was built against.
struct PlanStamp {
  std::int64_t total_changes = 0;  // rows changed on this connection
  std::int64_t data_version = 0;   // commits of other connections
  std::uint64_t schema_epoch = 0;  // schema changes on this connection
  friend bool operator==(const PlanStamp&, const PlanStamp&) = default;
};

// What a kept write plan was built against.
struct WritePlanStamp {
  std::int64_t schema_cookie = 0;     // schema changes of every connection
  std::uint64_t catalog_restores = 0;  // rollbacks that dropped loaded dictionary rows
  bool fulltext_tracking = false;     // index kinds whose changes are tracked
  bool vector_tracking = false;
  friend bool operator==(const WritePlanStamp&, const WritePlanStamp&) = default;
};

// A kept write plan and where the call's values go (bound_plans.cpp).
struct WriteTemplate;

class BoundPlans {
 public:
  static constexpr std::size_t kCapacity = 64;

  template <class Stamp, class Plan>
  struct Entry {
    Stamp stamp;
    std::shared_ptr<const Plan> plan;  // null: not built (yet)
    bool refused = false;  // probes steered the plan: the literal route only
  };
  using ReadEntry = Entry<PlanStamp, engine::StatementPlan>;
  using WriteEntry = Entry<WritePlanStamp, WriteTemplate>;

  // The entry of the key, or null.
  ReadEntry* find(const std::string& key) { return find_in(entries_, key); }
  WriteEntry* find_write(const std::string& key) { return find_in(write_entries_, key); }
  // A fresh entry under the key (replacing one); beyond the capacity every
  // other entry goes first.
  ReadEntry& reset(const std::string& key, PlanStamp stamp) { return reset_in(entries_, key, stamp); }
  WriteEntry& reset_write(const std::string& key, WritePlanStamp stamp) { return reset_in(write_entries_, key, stamp); }

  std::size_t size() const noexcept { return entries_.size() + write_entries_.size(); }

 private:
  template <class E>
  static E* find_in(std::unordered_map<std::string, E>& entries, const std::string& key) {
    const auto found = entries.find(key);
    return found != entries.end() ? &found->second : nullptr;
  }
  template <class E, class Stamp>
  static E& reset_in(std::unordered_map<std::string, E>& entries, const std::string& key, Stamp stamp) {
    if (entries.size() >= kCapacity && entries.find(key) == entries.end()) entries.clear();
    E& entry = entries[key];
    entry = E{stamp, nullptr, false};
    return entry;
  }

  std::unordered_map<std::string, ReadEntry> entries_;
  std::unordered_map<std::string, WriteEntry> write_entries_;
};

}  // namespace zarn
