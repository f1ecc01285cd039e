// Transaction and savepoint exports.

#include "ffi/exec_options.h"
#include "ffi/guard.h"
#include "ffi/handle_registry.h"
#include "ffi/handles.h"
#include "ffi/live_transactions.h"

using zarn::argument_error;
using zarn::ffi::cstr_arg;
using zarn::ffi::exec_options_arg;
using zarn::ffi::guarded;
using zarn::ffi::HandleRegistry;
using zarn::ffi::require;
using zarn::ffi::require_live;

namespace {

constexpr const char* kTxCypherNotUtf8 = "openCypher not utf-8";
constexpr const char* kNameNotUtf8 = "savepoint name not utf-8";

// One registry serves the whole process and is created on first use. It works on handle addresses,
// so a pointer can be tested without reading through it.
HandleRegistry<zarn_tx>& live_transactions() {
  static HandleRegistry<zarn_tx> registry;
  return registry;
}

HandleRegistry<zarn_sp>& live_savepoints() {
  static HandleRegistry<zarn_sp> registry;
  return registry;
}

// Takes a live handle out of the registry; it is freed (with its database
// reference, after the transaction, which is rolled back unless ended) when
// the returned pointer goes.
std::unique_ptr<zarn_tx> consume(zarn_tx* tx) {
  require(tx != nullptr, "null tx");
  // Removal is test and claim in one step: a second commit or rollback with the same pointer finds
  // no entry and stops here, before the handle's memory is touched.
  if (!live_transactions().remove(tx)) throw argument_error(ZARN_ESTATE, "tx already consumed");
  return std::unique_ptr<zarn_tx>(tx);
}

// Moves the savepoint out and frees the emptied handle on return. The caller gets an owner that
// lives just long enough for its one call.
std::unique_ptr<zarn::Savepoint> consume(zarn_sp* sp) {
  require(sp != nullptr, "null savepoint");
  if (!live_savepoints().remove(sp)) throw argument_error(ZARN_ESTATE, "savepoint already consumed");
  std::unique_ptr<zarn_sp> handle(sp);
  return std::move(handle->rep);
}

// The unique_ptr owns the handle until it is registered, so a throw from add() frees it.
zarn_sp* new_savepoint_handle(std::unique_ptr<zarn::Savepoint> savepoint) {
  auto handle = std::make_unique<zarn_sp>(zarn_sp{std::move(savepoint)});
  live_savepoints().add(handle.get());
  return handle.release();
}

// Null and liveness are tested before tx->rep is read, because a consumed handle has already been
// freed.
int32_t tx_run(zarn_tx* tx, const char* cypher, const zarn_exec_options* options, char** err) {
  return guarded(err, [&] {
    require(tx != nullptr && cypher != nullptr, "null argument");
    require_live(tx);
    const auto text = cstr_arg(cypher, kTxCypherNotUtf8);
    const auto stream = zarn::tx_exec_start(tx->rep, text, exec_options_arg(options));
    zarn::run_stream(*stream);
  });
}

// Passes on the transaction's database reference, which every table from this stream receives in
// turn. The transaction handle itself stays live and still has to be ended or closed.
int32_t tx_exec_start(zarn_tx* tx, const char* cypher, const zarn_exec_options* options,
                      zarn_tx_stream** out_stream, char** err) {
  return guarded(err, [&] {
    require(cypher != nullptr && tx != nullptr && out_stream != nullptr, "null argument");
    require_live(tx);
    const auto text = cstr_arg(cypher, kTxCypherNotUtf8);
    auto stream = zarn::tx_exec_start(tx->rep, text, exec_options_arg(options));
    *out_stream = new zarn_tx_stream{tx->db, std::move(stream)};
  });
}

}  // namespace

// Only looks the address up, so it can also answer for a handle that has been freed. It sits
// outside the unnamed namespace so that other sources can call it.
void zarn::ffi::require_live(const zarn_tx* tx) {
  if (!live_transactions().contains(tx)) throw argument_error(ZARN_ESTATE, "tx already consumed");
}

extern "C" {

// Registers the handle before handing it out, as every later call looks it up. If add() throws,
// the unique_ptr frees the handle and the new transaction with it, and *out_tx is not set.
ZARN_API int32_t zarn_tx_begin(zarn_db* db, zarn_tx** out_tx, char** err) {
  return guarded(err, [&] {
    require(db != nullptr && out_tx != nullptr, "null argument");
    auto handle = std::make_unique<zarn_tx>(zarn_tx{db->rep, zarn::Transaction::begin(*db->rep)});
    live_transactions().add(handle.get());
    *out_tx = handle.release();
  });
}

// The handle is consumed before commit() runs, so it is gone even if the commit throws, and the
// host cannot retry with it. The temporary owner lasts to the end of the statement, so the memory
// is freed after the call.
ZARN_API int32_t zarn_tx_commit(zarn_tx* tx, char** err) {
  return guarded(err, [&] { consume(tx)->rep->commit(); });
}

// Uses up the handle just as a commit does, whether or not the rollback succeeds.
ZARN_API int32_t zarn_tx_rollback(zarn_tx* tx, char** err) {
  return guarded(err, [&] { consume(tx)->rep->rollback(); });
}

// Null and already consumed handles are ignored, so a host may close on every path, also after a
// commit. Closing a live one deletes it, which rolls the transaction back.
ZARN_API void zarn_tx_close(zarn_tx* tx) {
  if (tx != nullptr && live_transactions().remove(tx)) delete tx;
}

ZARN_API int32_t zarn_tx_run(zarn_tx* tx, const char* cypher, char** err) { return tx_run(tx, cypher, nullptr, err); }

ZARN_API int32_t zarn_tx_run_with_options(zarn_tx* tx, const char* cypher, const zarn_exec_options* options,
                                          char** err) {
  return tx_run(tx, cypher, options, err);
}

ZARN_API int32_t zarn_tx_exec_start(zarn_tx* tx, const char* cypher, zarn_tx_stream** out_stream, char** err) {
  return tx_exec_start(tx, cypher, nullptr, out_stream, err);
}

ZARN_API int32_t zarn_tx_exec_start_with_options(zarn_tx* tx, const char* cypher, const zarn_exec_options* options,
                                                 zarn_tx_stream** out_stream, char** err) {
  return tx_exec_start(tx, cypher, options, out_stream, err);
}

// Follows the same contract as zarn_stream_next_table: flag 0 and a null table mark the end, and
// each table is the host's to close.
ZARN_API int32_t zarn_stream_tx_next_table(zarn_tx_stream* stream, zarn_table** out_table, int32_t* out_has_table,
                                           char** err) {
  return guarded(err, [&] {
    require(out_table != nullptr && stream != nullptr && out_has_table != nullptr, "null argument");
    auto table = stream->rep->next_table();
    *out_has_table = table ? 1 : 0;
    *out_table = table ? new zarn_table{stream->db, std::move(table)} : nullptr;
  });
}

// Frees the stream only; the transaction's handle stays registered.
ZARN_API void zarn_exec_tx_close(zarn_tx_stream* stream) { delete stream; }

// The new handle goes into the savepoint registry and must be ended by release, rollback or close.
ZARN_API int32_t zarn_tx_savepoint(zarn_tx* tx, zarn_sp** out_sp, char** err) {
  return guarded(err, [&] {
    require(tx != nullptr && out_sp != nullptr, "null argument");
    require_live(tx);
    *out_sp = new_savepoint_handle(tx->rep->savepoint());
  });
}

ZARN_API int32_t zarn_tx_savepoint_named(zarn_tx* tx, const char* name, zarn_sp** out_sp, char** err) {
  return guarded(err, [&] {
    require(name != nullptr && tx != nullptr && out_sp != nullptr, "null argument");
    // The name is read before the liveness test, so a name that is not UTF-8 is reported first,
    // even for a consumed transaction.
    const auto text = cstr_arg(name, kNameNotUtf8);
    require_live(tx);
    *out_sp = new_savepoint_handle(tx->rep->savepoint(text));
  });
}

// Works by name and leaves the savepoint registry alone, so handles from zarn_tx_savepoint_named
// still have to be closed.
ZARN_API int32_t zarn_tx_rollback_to(zarn_tx* tx, const char* name, char** err) {
  return guarded(err, [&] {
    require(tx != nullptr && name != nullptr, "null argument");
    const auto text = cstr_arg(name, kNameNotUtf8);
    require_live(tx);
    tx->rep->rollback_to(text);
  });
}

// Consumes the handle before releasing, so a failed release uses it up as well.
ZARN_API int32_t zarn_sp_release(zarn_sp* sp, char** err) {
  return guarded(err, [&] { consume(sp)->release(); });
}

ZARN_API int32_t zarn_sp_rollback(zarn_sp* sp, char** err) {
  return guarded(err, [&] { consume(sp)->rollback(); });
}

// Does nothing for null or for a savepoint already released or rolled back. A live handle is
// deleted together with the savepoint it owns, with no explicit release or rollback call.
ZARN_API void zarn_sp_close(zarn_sp* sp) {
  if (sp != nullptr && live_savepoints().remove(sp)) delete sp;
}

}  // extern "C"

