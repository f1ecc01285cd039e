// Statement exports: run, exec-one, exec-start and the stream of tables.

#include "ffi/exec_options.h"
#include "ffi/guard.h"
#include "ffi/handles.h"

using zarn::ffi::cstr_arg;
using zarn::ffi::exec_options_arg;
using zarn::ffi::guarded;
using zarn::ffi::require;

namespace {

constexpr const char* kCypherNotUtf8 = "openCypher not utf-8";

// Drains the stream inside the call and hands no table back. The pointers are tested before db is
// dereferenced, and the stream is destroyed on return, also when a step throws.
int32_t run(zarn_db* db, const char* cypher, const zarn_exec_options* options, char** err) {
  return guarded(err, [&] {
    require(db != nullptr && cypher != nullptr, "null argument");
    const auto text = cstr_arg(cypher, kCypherNotUtf8);
    const auto stream = zarn::exec_start(*db->rep, text, exec_options_arg(options));
    zarn::run_stream(*stream);
  });
}

// Starts the statement as run() does but takes a single table from the stream. The output is
// assigned last, so a failure leaves *out_table as the host set it.
int32_t exec_one(zarn_db* db, const char* cypher, const zarn_exec_options* options, zarn_table** out_table,
                 char** err) {
  return guarded(err, [&] {
    require(cypher != nullptr && db != nullptr && out_table != nullptr, "null argument");
    const auto text = cstr_arg(cypher, kCypherNotUtf8);
    const auto stream = zarn::exec_start(*db->rep, text, exec_options_arg(options));
    // The table is moved into its own handle, since the stream ends with this scope.
    auto table = zarn::exec_one_stream(*stream);
    *out_table = new zarn_table{db->rep, std::move(table)};
  });
}

// Hands the stream over undrained: the host pulls tables with zarn_stream_next_table and ends with
// zarn_exec_close. The handle keeps db->rep so that it can be given to each table later.
int32_t exec_start(zarn_db* db, const char* cypher, const zarn_exec_options* options, zarn_stream** out_stream,
                   char** err) {
  return guarded(err, [&] {
    require(cypher != nullptr && db != nullptr && out_stream != nullptr, "null argument");
    const auto text = cstr_arg(cypher, kCypherNotUtf8);
    auto stream = zarn::exec_start(*db->rep, text, exec_options_arg(options));
    *out_stream = new zarn_stream{db->rep, std::move(stream)};
  });
}

}  // namespace

extern "C" {

// Null options mean that none were given; both forms share one body, so a change there reaches
// both.
ZARN_API int32_t zarn_run(zarn_db* db, const char* cypher, char** err) { return run(db, cypher, nullptr, err); }

ZARN_API int32_t zarn_run_with_options(zarn_db* db, const char* cypher, const zarn_exec_options* options,
                                       char** err) {
  return run(db, cypher, options, err);
}

ZARN_API int32_t zarn_exec_one(zarn_db* db, const char* cypher, zarn_table** out_table, char** err) {
  return exec_one(db, cypher, nullptr, out_table, err);
}

ZARN_API int32_t zarn_exec_one_with_options(zarn_db* db, const char* cypher, const zarn_exec_options* options,
                                            zarn_table** out_table, char** err) {
  return exec_one(db, cypher, options, out_table, err);
}

ZARN_API int32_t zarn_exec_start(zarn_db* db, const char* cypher, zarn_stream** out_stream, char** err) {
  return exec_start(db, cypher, nullptr, out_stream, err);
}

ZARN_API int32_t zarn_exec_start_with_options(zarn_db* db, const char* cypher, const zarn_exec_options* options,
                                              zarn_stream** out_stream, char** err) {
  return exec_start(db, cypher, options, out_stream, err);
}

// Returns a new table handle with the flag at 1, or null with the flag at 0 once the stream has no
// more tables. The end is thus not an error, and a host must test the flag and not the return
// code. The host closes each table itself with zarn_table_close.
ZARN_API int32_t zarn_stream_next_table(zarn_stream* stream, zarn_table** out_table, int32_t* out_has_table,
                                        char** err) {
  return guarded(err, [&] {
    require(out_table != nullptr && stream != nullptr && out_has_table != nullptr, "null argument");
    auto table = stream->rep->next_table();
    *out_has_table = table ? 1 : 0;
    *out_table = table ? new zarn_table{stream->db, std::move(table)} : nullptr;
  });
}

// Deleting null does nothing, so a null stream is accepted. Tables already handed out are separate
// handles and still need closing.
ZARN_API void zarn_exec_close(zarn_stream* stream) { delete stream; }

}  // extern "C"
