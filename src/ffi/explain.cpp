// EXPLAIN exports: starting a trace, walking it without copies, and its
// compact text.

#include "core/explain/explain_compact.h"
#include "core/explain/explain_entry.h"
#include "ffi/guard.h"
#include "ffi/handles.h"
#include "ffi/live_transactions.h"

// Runs an explain over a database or a live transaction and lets the host walk the result by
// index, from plans to steps to statements to SQLite plan rows. The starting exports funnel into
// explain_db or explain_tx, which put the finished trace on the heap and give it to the host. The
// walking exports hand out pointers into that trace, so those are valid only until
// zarn_explain_trace_close. Lookups build on each other, so a bad index at any level ends in -1 or
// a count of 0. The compact text is not stored but rendered on each request.
struct zarn_explain_trace {
  zarn::explain::ExplainTrace rep;
};

namespace {

namespace ex = zarn::explain;

constexpr const char* kExplainCypherNotUtf8 = "openCypher not utf-8";

// A view into the trace; an empty text is (NULL, 0).
void view_text(const std::string& text, const char** ptr, size_t* len) {
  *ptr = text.empty() ? nullptr : text.data();
  *len = text.size();
}

// A missing note and a present but empty one both come out as (NULL, 0), so the host sees no
// difference between them.
void view_note(const std::optional<std::string>& note, const char** ptr, size_t* len) {
  if (note) return view_text(*note, ptr, len);
  *ptr = nullptr;
  *len = 0;
}

// Each lookup is null when its index, or an index above it, is out of range.
const ex::ExplainPlan* find_plan(const zarn_explain_trace* trace, size_t plan) {
  // The null test must stay first, since the bound is read through trace. Indexes are unsigned, so
  // this one upper bound covers every bad value.
  if (trace == nullptr || plan >= trace->rep.plans.size()) return nullptr;
  return &trace->rep.plans[plan];
}

const ex::ExplainStep* find_step(const zarn_explain_trace* trace, size_t plan, size_t step) {
  const ex::ExplainPlan* found = find_plan(trace, plan);
  if (found == nullptr || step >= found->steps.size()) return nullptr;
  return &found->steps[step];
}

// Relies on find_step for the outer indexes: asking for step 2 of a plan with two steps gives null
// there, and the statement index is never compared.
const ex::ExplainStatement* find_statement(const zarn_explain_trace* trace, size_t plan, size_t step,
                                           size_t statement) {
  const ex::ExplainStep* found = find_step(trace, plan, step);
  if (found == nullptr || statement >= found->statements.size()) return nullptr;
  return &found->statements[statement];
}

// Shared by the plain and analyze exports, which differ only in the flag. *out_trace is assigned
// after the trace has been built, so a failed explain leaves it unchanged.
int32_t explain_db(zarn_db* db, const char* cypher, zarn_explain_trace** out_trace, char** err, bool analyze) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(db != nullptr && cypher != nullptr && out_trace != nullptr, "null argument");
    const auto text = zarn::ffi::cstr_arg(cypher, kExplainCypherNotUtf8);
    *out_trace = new zarn_explain_trace{analyze ? ex::explain_analyze(*db->rep, text) : ex::explain(*db->rep, text)};
  });
}

int32_t explain_tx(zarn_tx* tx, const char* cypher, zarn_explain_trace** out_trace, char** err, bool analyze) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(tx != nullptr && cypher != nullptr && out_trace != nullptr, "null argument");
    // Has to run before tx->rep is read, because a handle that was committed or rolled back has
    // been freed. It also precedes the UTF-8 check, so a consumed transaction is reported ahead of
    // bad text.
    zarn::ffi::require_live(tx);
    const auto text = zarn::ffi::cstr_arg(cypher, kExplainCypherNotUtf8);
    *out_trace = new zarn_explain_trace{analyze ? ex::tx_explain_analyze(tx->rep, text)
                                                : ex::tx_explain(tx->rep, text)};
  });
}

// Dereferences trace without a check, so callers must have refused null first.
std::string compact_text(const zarn_explain_trace* trace) { return ex::render_explain_compact(trace->rep); }

}  // namespace

extern "C" {

ZARN_API int32_t zarn_explain(zarn_db* db, const char* cypher, zarn_explain_trace** out_trace, char** err) {
  return explain_db(db, cypher, out_trace, err, false);
}

ZARN_API int32_t zarn_explain_analyze(zarn_db* db, const char* cypher, zarn_explain_trace** out_trace,
                                      char** err) {
  return explain_db(db, cypher, out_trace, err, true);
}

ZARN_API int32_t zarn_tx_explain(zarn_tx* tx, const char* cypher, zarn_explain_trace** out_trace, char** err) {
  return explain_tx(tx, cypher, out_trace, err, false);
}

ZARN_API int32_t zarn_tx_explain_analyze(zarn_tx* tx, const char* cypher, zarn_explain_trace** out_trace,
                                         char** err) {
  return explain_tx(tx, cypher, out_trace, err, true);
}

// Invalidates every pointer the walking exports gave out for this trace; null is accepted.
ZARN_API void zarn_explain_trace_close(zarn_explain_trace* trace) { delete trace; }

ZARN_API size_t zarn_explain_trace_plan_count(const zarn_explain_trace* trace) {
  return trace == nullptr ? 0 : trace->rep.plans.size();
}

// Returns -1 for a bad index or a null out, and then writes nothing. There is no err parameter, so
// the status is all the host learns.
ZARN_API int32_t zarn_explain_trace_plan_meta(const zarn_explain_trace* trace, size_t plan,
                                              zarn_explain_plan_meta* out) {
  const ex::ExplainPlan* found = find_plan(trace, plan);
  if (found == nullptr || out == nullptr) return -1;
  view_text(found->plan_id, &out->plan_id_ptr, &out->plan_id_len);
  view_text(found->cypher, &out->cypher_ptr, &out->cypher_len);
  // The same number zarn_explain_trace_step_count gives; valid step indexes run from 0 to one
  // less.
  out->step_count = found->steps.size();
  return 0;
}

// A result of 0 means either a plan without steps or a plan that was not found;
// zarn_explain_trace_plan_meta tells the two apart by its status.
ZARN_API size_t zarn_explain_trace_step_count(const zarn_explain_trace* trace, size_t plan) {
  const ex::ExplainPlan* found = find_plan(trace, plan);
  return found == nullptr ? 0 : found->steps.size();
}

ZARN_API int32_t zarn_explain_trace_step_meta(const zarn_explain_trace* trace, size_t plan, size_t step,
                                              zarn_explain_step_meta* out) {
  const ex::ExplainStep* found = find_step(trace, plan, step);
  if (found == nullptr || out == nullptr) return -1;
  // This number comes from the trace itself; later calls still address the step by its index, not
  // by this value.
  out->number = found->number;
  view_text(found->group_id, &out->group_id_ptr, &out->group_id_len);
  view_text(found->op_index, &out->op_index_ptr, &out->op_index_len);
  view_text(found->phase, &out->phase_ptr, &out->phase_len);
  view_text(found->title, &out->title_ptr, &out->title_len);
  view_text(found->source, &out->source_ptr, &out->source_len);
  // The note is optional, unlike the texts above, so it needs view_note.
  view_note(found->note, &out->note_ptr, &out->note_len);
  out->statement_count = found->statements.size();
  return 0;
}

// As with steps, 0 covers both an empty step and a failed lookup.
ZARN_API size_t zarn_explain_trace_statement_count(const zarn_explain_trace* trace, size_t plan, size_t step) {
  const ex::ExplainStep* found = find_step(trace, plan, step);
  return found == nullptr ? 0 : found->statements.size();
}

ZARN_API int32_t zarn_explain_trace_statement_meta(const zarn_explain_trace* trace, size_t plan, size_t step,
                                                   size_t statement, zarn_explain_statement_meta* out) {
  const ex::ExplainStatement* found = find_statement(trace, plan, step, statement);
  if (found == nullptr || out == nullptr) return -1;
  view_text(found->stmt_id, &out->stmt_id_ptr, &out->stmt_id_len);
  view_text(found->kind, &out->kind_ptr, &out->kind_len);
  view_text(found->sql, &out->sql_ptr, &out->sql_len);
  view_note(found->note, &out->note_ptr, &out->note_len);
  // Upper bound for the row argument of zarn_explain_trace_sqlite_plan_detail.
  out->sqlite_plan_count = found->sqlite_plan.size();
  return 0;
}

ZARN_API size_t zarn_explain_trace_sqlite_plan_count(const zarn_explain_trace* trace, size_t plan, size_t step,
                                                     size_t statement) {
  const ex::ExplainStatement* found = find_statement(trace, plan, step, statement);
  return found == nullptr ? 0 : found->sqlite_plan.size();
}

ZARN_API int32_t zarn_explain_trace_sqlite_plan_detail(const zarn_explain_trace* trace, size_t plan, size_t step,
                                                       size_t statement, size_t row, zarn_str_view* out) {
  const ex::ExplainStatement* found = find_statement(trace, plan, step, statement);
  // The row is checked here because find_statement stops at the statement level. The null test
  // comes first, as the bound is read through found. With 3 plan rows, row 2 is the last one
  // accepted.
  if (found == nullptr || out == nullptr || row >= found->sqlite_plan.size()) return -1;
  view_text(found->sqlite_plan[row], &out->ptr, &out->len);
  return 0;
}

// Renders the whole text just to measure it. The result is in bytes and counts no terminating NUL.
ZARN_API int32_t zarn_explain_trace_compact_len(const zarn_explain_trace* trace, size_t* out_len, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(trace != nullptr && out_len != nullptr, "null argument");
    *out_len = compact_text(trace).size();
  });
}

ZARN_API int32_t zarn_explain_trace_compact_malloc(const zarn_explain_trace* trace, uint8_t** out_ptr,
                                                   size_t* out_len, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(trace != nullptr && out_ptr != nullptr && out_len != nullptr, "null argument");
    // Rendered once and kept, so the copy and the reported length describe the same text. If the
    // copy cannot be allocated, neither out parameter is written. The host releases the buffer
    // through zarn_free with this length, which for an empty text is 0 and leaves the static
    // placeholder alone.
    const std::string text = compact_text(trace);
    *out_ptr = zarn::ffi::to_host_buffer(text);
    *out_len = text.size();
  });
}

ZARN_API int32_t zarn_explain_trace_compact_write(const zarn_explain_trace* trace, uint8_t* dst,
                                                  size_t dst_capacity, size_t* out_written, char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(trace != nullptr && dst != nullptr && out_written != nullptr, "null argument");
    // A text of 10 bytes is refused with ZARN_ESTATE at capacity 9 and fits at 10, as no NUL is
    // added. On refusal neither dst nor out_written is touched. dst must be non-null even when the
    // capacity is 0.
    zarn::ffi::write_to_host(compact_text(trace), dst, dst_capacity, out_written);
  });
}

}  // extern "C"
