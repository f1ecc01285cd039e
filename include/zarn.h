/*
 * Zarn: an embedded property-graph database with an openCypher front end.
 *
 * Conventions shared by every export:
 *
 *  - Status. Every export that can fail returns an int32_t status: ZARN_OK on
 *    success, otherwise one of the negative codes below.
 *  - Errors. Such an export takes `char **err` as its last argument. It may be
 *    NULL: then no message is produced. On failure, when it is not NULL, *err
 *    receives a new NUL-terminated UTF-8 message (the previous pointer is
 *    overwritten, not freed); release it with zarn_string_free(). On success
 *    *err is left untouched. A message holding a NUL byte arrives as "error";
 *    when memory runs out even for the message, it is a static text, which
 *    zarn_string_free() also accepts.
 *  - Handles are opaque, created by the library, owned by the host, and
 *    released by their close/free function, which accepts NULL. A rows
 *    cursor must be released before its table. Streams, tables and
 *    transactions keep their database open after zarn_close() until they are
 *    released themselves (see zarn_close()).
 *  - A creating export writes its out-pointer only on success.
 *  - Texts passed as `const char *` are NUL-terminated UTF-8, borrowed for the
 *    call. Texts passed as pointer and length may be (NULL, 0) for "".
 *  - Buffers returned by *_malloc exports belong to the host and are released
 *    with zarn_free(ptr, len), giving back exactly the length received.
 *  - A database handle and everything derived from it is used by one thread at
 *    a time; the host serialises calls on a handle.
 */
#ifndef ZARN_H
#define ZARN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZARN_API __declspec(dllexport)
#else
#define ZARN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define ZARN_OK 0      /* success */
#define ZARN_EARG (-1) /* a required pointer is null, a count is invalid, or a host value is unacceptable */
#define ZARN_EUTF (-2) /* a text argument is not valid UTF-8 */
#define ZARN_ESTATE (-3) /* the handle is no longer usable, or a host buffer is too small */
#define ZARN_EERR (-4) /* the operation itself failed; the message says why */

/* Opaque handles. */
typedef struct zarn_db zarn_db;
typedef struct zarn_stream zarn_stream;       /* a running statement */
typedef struct zarn_tx_stream zarn_tx_stream; /* a running statement inside a transaction */
typedef struct zarn_table zarn_table;         /* one result table */
typedef struct zarn_rows zarn_rows;           /* one pass over a table's rows */
typedef struct zarn_tx zarn_tx;               /* a transaction */
typedef struct zarn_sp zarn_sp;               /* a savepoint of a transaction */
typedef struct zarn_query_params zarn_query_params; /* shared query parameters */

/* A text given as pointer and length, not NUL-terminated. */
typedef struct zarn_str_view {
  const char *ptr;
  size_t len;
} zarn_str_view;

/* Cell types. */
#define ZARN_CELL_NULL 0
#define ZARN_CELL_BOOL 1  /* in i: non-zero is true */
#define ZARN_CELL_INT 2   /* in i */
#define ZARN_CELL_FLOAT 3 /* in f */
#define ZARN_CELL_TEXT 4  /* UTF-8 bytes at ptr, len bytes */
#define ZARN_CELL_JSON 5  /* JSON text at ptr, len bytes */

/* One value of a row (40 bytes). Pointers without bytes are non-null
 * placeholders that must not be read; nothing is NUL-terminated. */
typedef struct zarn_cell {
  int32_t type;
  int64_t i;
  double f;
  const uint8_t *ptr;
  uint64_t len;
} zarn_cell;

/* Options of a statement call. A NULL options pointer means no row limit and
 * no parameters. */
typedef struct zarn_exec_options {
  int32_t has_value; /* non-zero when `value` is set */
  uint64_t value;    /* row limit: every pass over every table of the call
                        yields at most this many rows; 0 runs no table query */
  zarn_query_params *params; /* may be NULL */
} zarn_exec_options;

/* ---- Memory handed to the host ----------------------------------------- */

/* Releases a string returned by the library (an error message or another C
 * string of this interface). NULL does nothing. */
ZARN_API void zarn_string_free(char *s);

/* Releases a buffer returned by a *_malloc export. NULL, or a length of 0,
 * does nothing. */
ZARN_API void zarn_free(uint8_t *ptr, size_t len);

/* ---- Database ----------------------------------------------------------- */

/* Opens (creating when missing) a database file. A NULL path or ":memory:"
 * opens an in-memory database, which can hold no vector or full-text index.
 * A new database receives the graph schema at the current version; files at
 * versions 3 to 8 open and can be upgraded with zarn_migrate().
 * An existing SQLite file whose user_version is 0 (any file this library did
 * not make, unless it sets user_version) is initialised the same way and for
 * good: the graph tables (node, edge, node_property, edge_property, key_dict,
 * label_type, edge_type, label_group, label_group_member, graph_shape_* and
 * zarn_*) with their indexes and triggers are added beside the file's own
 * tables, which are kept; the file is switched to write-ahead-log journal
 * mode (its page size is kept); user_version is set to 9. A file that already
 * holds a table of one of those names fails to open; the graph tables are
 * added in one transaction, so none of them stays (the switch to the
 * write-ahead log does). A file at user_version 3 to 8 is taken for an older
 * database of this library; any other version is refused. The path names a
 * file as written: a "file:" text is a file name, not a URI with options.
 * On success *out_db receives the handle; release it with zarn_close(). */
ZARN_API int32_t zarn_open(const char *path, zarn_db **out_db, char **err);

/* Opens an existing, initialised database file read-only. Nothing in the file
 * is written. To read a database in write-ahead-log mode SQLite needs the
 * files path-wal and path-shm beside it and creates them when they are
 * missing. When this open created both, zarn_close() removes them again,
 * provided that no other connection (of this process or another) has the
 * database open at that moment and the log holds no pages; otherwise they
 * stay, as they belong to that connection or hold its commits, which the
 * next open applies. Removing them takes a short-lived read-write connection
 * that only reads: if the file cannot be opened for writing, they stay.
 * Files that existed before the open are never touched.
 * Where the two files cannot be created (read-only media, a directory the
 * process may not write), the file is read as it stands, without them, when
 * path-wal holds no commits and no writer can change the file: its file
 * system is mounted read-only, or neither the file nor its directory grants
 * anyone write permission. Otherwise the open fails, saying which of the two
 * stands in the way. */
ZARN_API int32_t zarn_open_existing_readonly(const char *path, zarn_db **out_db, char **err);

/* Releases the host's database handle. NULL does nothing. Streams, tables
 * and transactions derived from it that are still open keep the database
 * open and usable; it closes (a transaction still open rolled back) when the
 * last of them is released. */
ZARN_API void zarn_close(zarn_db *db);

/* The schema version stored in the database (as read at open, or reached by
 * the last migration). */
ZARN_API int32_t zarn_schema_version(zarn_db *db, int32_t *out_version, char **err);

/* The schema version this library writes (9). db is required. */
ZARN_API int32_t zarn_current_schema_version(zarn_db *db, int32_t *out_version, char **err);

/* *out_needs = 1 when the stored schema version is below the current one. */
ZARN_API int32_t zarn_needs_migration(zarn_db *db, int32_t *out_needs, char **err);

/* Filled by zarn_migrate(). `applied` (step names joined with ",", or NULL
 * when no step ran) belongs to the host: release it with
 * zarn_migration_report_clear(). */
typedef struct zarn_migration_report {
  int32_t from_version;
  int32_t to_version;
  int32_t migrated; /* 1 when steps ran, 0 when already current */
  size_t applied_count;
  char *applied;
} zarn_migration_report;

/* Upgrades the database to the current schema version in one transaction.
 * On failure the report is left untouched. */
ZARN_API int32_t zarn_migrate(zarn_db *db, zarn_migration_report *out_report, char **err);

/* Releases report->applied and sets applied_count to 0. NULL does nothing. */
ZARN_API void zarn_migration_report_clear(zarn_migration_report *report);

/* Rebuilds the database file (VACUUM). Requires the current schema version. */
ZARN_API int32_t zarn_vacuum(zarn_db *db, char **err);

/* ---- Statements -----------------------------------------------------------
 *
 * A statement text may hold several statements separated by semicolons. Its
 * result tables come out one after the other; each table handle is
 * independent of the stream afterwards. Outside a transaction a statement
 * commits its own work when its stream ends; a stream closed early rolls back
 * what it began. Every statement reads one state of the database, whatever
 * other connections commit meanwhile, and so do the rows of its tables.
 *
 * A stream that has handed out a table and is not at its end waits for the
 * host. When something else starts on the database handle (a statement, a
 * transaction), a waiting read makes way: its tables keep the rows it read.
 * A waiting stream whose statement wrote outside a transaction, or one in the
 * middle of an EXPLAIN, does not; what wanted to start fails with "a
 * statement is still writing in an open stream of this handle; read that
 * stream to its end or close it first" (or "an EXPLAIN is still running ...").
 * While a transaction is open, statements run through it: one started on the
 * database handle fails with "a transaction is open on this handle; run the
 * statement inside it or end the transaction first". */

/* Runs the text, reading every result table to its end and discarding the
 * rows. db and cypher are required. */
ZARN_API int32_t zarn_run(zarn_db *db, const char *cypher, char **err);
ZARN_API int32_t zarn_run_with_options(zarn_db *db, const char *cypher,
                                       const zarn_exec_options *options, char **err);

/* Runs a text that yields exactly one table and hands it over: fails with
 * "Usage error: query produced no result tables" or "Usage error: query
 * produced multiple tables; stream them with zarn_exec_start and
 * zarn_stream_next_table". The statements of the text commit together, only
 * once the table is known to be the only one: a call that fails writes
 * nothing. The table is read completely before they commit. Release it with
 * zarn_table_close(). */
ZARN_API int32_t zarn_exec_one(zarn_db *db, const char *cypher, zarn_table **out_table, char **err);
ZARN_API int32_t zarn_exec_one_with_options(zarn_db *db, const char *cypher,
                                            const zarn_exec_options *options,
                                            zarn_table **out_table, char **err);

/* Prepares the text and returns its stream; nothing runs until
 * zarn_stream_next_table(). Release it with zarn_exec_close(). */
ZARN_API int32_t zarn_exec_start(zarn_db *db, const char *cypher, zarn_stream **out_stream, char **err);
ZARN_API int32_t zarn_exec_start_with_options(zarn_db *db, const char *cypher,
                                              const zarn_exec_options *options,
                                              zarn_stream **out_stream, char **err);

/* Runs the stream up to its next table. At the end *out_has_table = 0 and
 * *out_table = NULL (again on every later call); otherwise *out_has_table = 1
 * and *out_table receives a new table handle. On failure the out-parameters
 * are unchanged and the stream should be closed. */
ZARN_API int32_t zarn_stream_next_table(zarn_stream *stream, zarn_table **out_table,
                                        int32_t *out_has_table, char **err);

/* Releases the stream; an unfinished stream undoes what it began. NULL does
 * nothing. */
ZARN_API void zarn_exec_close(zarn_stream *stream);

/* ---- Result tables and rows --------------------------------------------- */

/* The number of columns; 0 for NULL. */
ZARN_API size_t zarn_table_column_count(const zarn_table *table);

/* The UTF-8 name of a column (not NUL-terminated), owned by the table and
 * valid until it is closed. Returns 0, or -1 for a NULL argument or an index
 * out of range. */
ZARN_API int32_t zarn_table_column_name(const zarn_table *table, size_t index, const char **out_ptr,
                                        size_t *out_len);

/* Starts a pass over the table's rows from the first row. A table of a
 * stream runs one pass at a time: while a rows cursor of it is open, another
 * pass (a cursor or JSON rows) fails with ZARN_ESTATE. A table from
 * zarn_exec_one(), read completely before its statement committed, serves
 * any number of passes at once. Release the cursor with zarn_rows_close()
 * before the table. */
ZARN_API int32_t zarn_table_rows_open(zarn_table *table, zarn_rows **out_rows, char **err);

/* Writes the next row's cells (one per column) to out_cells and returns 1, or
 * returns 0 at the end (*out_written = 0). cell_capacity below the column
 * count fails with ZARN_ESTATE. Text and JSON bytes belong to the cursor and
 * stay valid until its next call or its close. */
ZARN_API int32_t zarn_rows_next(zarn_rows *rows, zarn_cell *out_cells, size_t cell_capacity,
                                size_t *out_written, char **err);

/* Up to max_rows rows, row-major (row r, column c at r * width + c). Returns
 * 1 with *out_rows >= 1 (fewer than max_rows: the table ended), or 0 when no
 * row was left. cell_capacity must hold max_rows * width cells (ZARN_ESTATE
 * otherwise). Bytes stay valid as for zarn_rows_next(). */
ZARN_API int32_t zarn_rows_next_batch(zarn_rows *rows, zarn_cell *out_cells, size_t cell_capacity,
                                      size_t max_rows, size_t *out_rows, size_t *out_cells_written,
                                      char **err);

/* Ends the pass and releases the cursor. NULL does nothing. */
ZARN_API void zarn_rows_close(zarn_rows *rows);

/* Releases the table. NULL does nothing. Its cursors must be closed first. */
ZARN_API void zarn_table_close(zarn_table *table);

/* The table as JSON rows, "[[...],[...]]", in one pass (the row limit
 * applies). JSON cells are reparsed and written compactly when parse_json is
 * non-zero, else written as JSON strings. The buffer (UTF-8, not
 * NUL-terminated) belongs to the host: release it with zarn_free(). */
ZARN_API int32_t zarn_table_json_rows_malloc(zarn_table *table, int32_t parse_json, uint8_t **out_ptr,
                                             size_t *out_len, char **err);

/* As zarn_table_json_rows_malloc(); text cells of the listed 0-based columns
 * are JSON already and are embedded unquoted (an empty text fails).
 * json_text_columns may be NULL when the count is 0. */
ZARN_API int32_t zarn_table_json_rows_with_options_malloc(zarn_table *table, int32_t parse_json,
                                                          const size_t *json_text_columns,
                                                          size_t json_text_column_count,
                                                          uint8_t **out_ptr, size_t *out_len,
                                                          char **err);

/* The table as an Arrow IPC file: one schema (one nullable field per column,
 * named after it) and one record batch holding every row of a new pass (the
 * row limit applies). A column's type follows its values: Boolean, Int64,
 * Float64, or LargeUtf8 when they disagree (a column of integers meeting a
 * non-integral float becomes Float64) and for a column with no value but
 * nulls. Each call reads the table and builds the file again. */
ZARN_API int32_t zarn_table_ipc_file_len(zarn_table *table, size_t *out_len, char **err);

/* The file in a library-allocated buffer, released with zarn_free(). */
ZARN_API int32_t zarn_table_ipc_file_malloc(zarn_table *table, uint8_t **out_ptr, size_t *out_len, char **err);

/* The file copied to dst; ZARN_ESTATE "destination buffer too small", with
 * dst untouched, when dst_capacity is below its length. */
ZARN_API int32_t zarn_table_ipc_file_write(zarn_table *table, uint8_t *dst, size_t dst_capacity,
                                           size_t *out_written, char **err);

/* ---- Transactions and savepoints ------------------------------------------
 *
 * A transaction takes the write lock at once (BEGIN IMMEDIATE). Commit,
 * rollback, release and savepoint rollback consume their handle and release
 * it whatever their outcome; a later call with that pointer reports
 * ZARN_ESTATE ("tx already consumed", "savepoint already consumed") and
 * touches nothing. Savepoints and transaction streams released after their
 * transaction has ended do nothing.
 *
 * Inside a transaction each statement runs under a savepoint of its own: a
 * failing statement leaves none of its writes. A stream closed before its end
 * undoes its statement, unless something else ran in the transaction since
 * the stream handed out its table (a statement, a savepoint, a bind): the
 * stream then kept what its statement had done, so that nothing run after it
 * is undone with it. A savepoint lives until the host ends it. */

/* Begins a transaction; a second open transaction on the database fails.
 * Release it with zarn_tx_commit(), zarn_tx_rollback() or zarn_tx_close(). */
ZARN_API int32_t zarn_tx_begin(zarn_db *db, zarn_tx **out_tx, char **err);

/* Commits and releases tx. Savepoints still open are rolled back first, so
 * only the work before the oldest of them commits. ZARN_OK means the data
 * committed; a failure means it did not (the transaction was rolled back). */
ZARN_API int32_t zarn_tx_commit(zarn_tx *tx, char **err);

/* Rolls back and releases tx. */
ZARN_API int32_t zarn_tx_rollback(zarn_tx *tx, char **err);

/* Releases tx, rolling back a transaction still open. NULL does nothing. */
ZARN_API void zarn_tx_close(zarn_tx *tx);

/* Runs a text inside the transaction, reading every table to its end. A
 * failure leaves the transaction open. */
ZARN_API int32_t zarn_tx_run(zarn_tx *tx, const char *cypher, char **err);
ZARN_API int32_t zarn_tx_run_with_options(zarn_tx *tx, const char *cypher,
                                          const zarn_exec_options *options, char **err);

/* Streams a text inside the transaction; the stream never ends the
 * transaction. Release it with zarn_exec_tx_close() before the transaction
 * ends. */
ZARN_API int32_t zarn_tx_exec_start(zarn_tx *tx, const char *cypher, zarn_tx_stream **out_stream,
                                    char **err);
ZARN_API int32_t zarn_tx_exec_start_with_options(zarn_tx *tx, const char *cypher,
                                                 const zarn_exec_options *options,
                                                 zarn_tx_stream **out_stream, char **err);

/* As zarn_stream_next_table(), on a transaction stream. */
ZARN_API int32_t zarn_stream_tx_next_table(zarn_tx_stream *stream, zarn_table **out_table,
                                           int32_t *out_has_table, char **err);

/* Releases a transaction stream. NULL does nothing. */
ZARN_API void zarn_exec_tx_close(zarn_tx_stream *stream);

/* Sets a savepoint named sp0, sp1, ... in turn. */
ZARN_API int32_t zarn_tx_savepoint(zarn_tx *tx, zarn_sp **out_sp, char **err);

/* Sets a savepoint with the given name (any text; names compare ASCII
 * case-insensitively). A name already open fails with "savepoint '{}' already
 * exists". */
ZARN_API int32_t zarn_tx_savepoint_named(zarn_tx *tx, const char *name, zarn_sp **out_sp, char **err);

/* Rolls back to the named savepoint and ends it and every newer one; their
 * handles stay the host's to close. An unknown name fails with "no such
 * savepoint '{}'" and leaves the transaction open. */
ZARN_API int32_t zarn_tx_rollback_to(zarn_tx *tx, const char *name, char **err);

/* Releases the savepoint (keeping its work) and its handle. */
ZARN_API int32_t zarn_sp_release(zarn_sp *sp, char **err);

/* Rolls back to the savepoint, ends it, and releases its handle. */
ZARN_API int32_t zarn_sp_rollback(zarn_sp *sp, char **err);

/* Releases the handle; a savepoint not yet ended is rolled back to first.
 * NULL does nothing. */
ZARN_API void zarn_sp_close(zarn_sp *sp);

/* ---- Query parameters -------------------------------------------------------
 *
 * A parameter handle holds named values that statements read as $name. Pass
 * it in zarn_exec_options.params. A statement started with the handle keeps
 * the values it started with: setting a value later changes only what later
 * statements see. Names are UTF-8 (pointer and length), not empty and
 * without the leading "$"; setting a name again replaces its value. A setter
 * that fails leaves the handle unchanged. */

/* One entry of zarn_query_params_set_row_maps(): key `key` of row `row` (64
 * bytes). */
typedef struct zarn_row_map_entry {
  uint64_t row;
  zarn_str_view key;
  zarn_cell cell;
} zarn_row_map_entry;

/* A new, empty parameter handle; release it with zarn_query_params_free().
 * Returns NULL only when memory is exhausted. */
ZARN_API zarn_query_params *zarn_query_params_new(void);

/* Releases the handle; statements started with it keep their values. NULL
 * does nothing. */
ZARN_API void zarn_query_params_free(zarn_query_params *params);

ZARN_API int32_t zarn_query_params_set_null(zarn_query_params *params, const char *name, size_t name_len,
                                            char **err);
/* Non-zero is true. */
ZARN_API int32_t zarn_query_params_set_bool(zarn_query_params *params, const char *name, size_t name_len,
                                            int32_t value, char **err);
ZARN_API int32_t zarn_query_params_set_i64(zarn_query_params *params, const char *name, size_t name_len,
                                           int64_t value, char **err);
/* NaN and the infinities fail with ZARN_EARG. */
ZARN_API int32_t zarn_query_params_set_f64(zarn_query_params *params, const char *name, size_t name_len,
                                           double value, char **err);
/* UTF-8 text, pointer and length. */
ZARN_API int32_t zarn_query_params_set_text(zarn_query_params *params, const char *name, size_t name_len,
                                            const char *text, size_t text_len, char **err);
/* A JSON document as a Cypher value: null, booleans, integers (up to the
 * signed 64-bit range; larger ones fail with "JSON integer does not fit
 * Cypher INTEGER"), other numbers as floats ("-0" included), strings, lists
 * and maps. Unparsable JSON fails with ZARN_EARG and the reader's message. */
ZARN_API int32_t zarn_query_params_set_json(zarn_query_params *params, const char *name, size_t name_len,
                                            const char *json, size_t json_len, char **err);

/* Lists of maps. Each setter stores one list of row_count maps; a cell is
 * converted like a zarn_cell (type 5 is JSON text, converted as in
 * zarn_query_params_set_json) and an absent cell is a key missing from that
 * row's map. A failing cell stores nothing. */

/* Rows from (row, key, cell) entries: the keys are the distinct keys given;
 * a later entry for the same row and key wins; rows no entry names are empty
 * maps. A row index >= row_count fails. entries may be NULL when
 * entry_count is 0. */
ZARN_API int32_t zarn_query_params_set_row_maps(zarn_query_params *params, const char *name,
                                                size_t name_len, size_t row_count,
                                                const zarn_row_map_entry *entries, size_t entry_count,
                                                char **err);

/* Rows from row-major cells: cell r * column_count + c is column c of row r;
 * present (may be NULL: every cell present) marks absent cells with 0. */
ZARN_API int32_t zarn_query_params_set_row_map_columns(zarn_query_params *params, const char *name,
                                                       size_t name_len, size_t row_count,
                                                       const zarn_str_view *columns, size_t column_count,
                                                       const zarn_cell *cells, const uint8_t *present,
                                                       char **err);

/* Rows from packed arrays of row_count * column_count entries (row-major):
 * types (0..5 as for zarn_cell), i64_values (types 1 and 2), f64_values
 * (type 3), and for types 4 and 5 the cell's bytes
 * bytes[byte_offsets[k], byte_offsets[k] + byte_lengths[k]). Every array
 * must hold every entry even where a cell's type does not use it; present
 * is optional as above. The _u32 form takes 32-bit offsets and lengths, the
 * _u8_u32 form also 8-bit types. */
ZARN_API int32_t zarn_query_params_set_row_map_packed_columns(
    zarn_query_params *params, const char *name, size_t name_len, size_t row_count,
    const zarn_str_view *columns, size_t column_count, const int32_t *types, const int64_t *i64_values,
    const double *f64_values, const uint64_t *byte_offsets, const uint64_t *byte_lengths,
    const uint8_t *bytes, size_t bytes_len, const uint8_t *present, char **err);
ZARN_API int32_t zarn_query_params_set_row_map_packed_columns_u32(
    zarn_query_params *params, const char *name, size_t name_len, size_t row_count,
    const zarn_str_view *columns, size_t column_count, const int32_t *types, const int64_t *i64_values,
    const double *f64_values, const uint32_t *byte_offsets, const uint32_t *byte_lengths,
    const uint8_t *bytes, size_t bytes_len, const uint8_t *present, char **err);
ZARN_API int32_t zarn_query_params_set_row_map_packed_columns_u8_u32(
    zarn_query_params *params, const char *name, size_t name_len, size_t row_count,
    const zarn_str_view *columns, size_t column_count, const uint8_t *types, const int64_t *i64_values,
    const double *f64_values, const uint32_t *byte_offsets, const uint32_t *byte_lengths,
    const uint8_t *bytes, size_t bytes_len, const uint8_t *present, char **err);

/* For a statement that starts with UNWIND $param_name AS r and reads r only
 * as r.key, the keys it reads, as a compact JSON array of strings in first-use
 * order, through *out_json (release with zarn_string_free()). *out_json is
 * set to NULL first and stays NULL when the statement has another shape (r
 * used whole or with a computed key, its name bound again, another
 * parameter). A text that does not parse or validate fails with ZARN_EERR. */
ZARN_API int32_t zarn_query_param_row_map_required_columns(const char *cypher, size_t cypher_len,
                                                           const char *param_name, size_t param_name_len,
                                                           char **out_json, char **err);

/* ---- EXPLAIN -----------------------------------------------------------------
 *
 * zarn_explain() and its kin run a text explained: every statement of it (a
 * text not starting with EXPLAIN gets "EXPLAIN " before it) is planned, its
 * SQL runs inside a savepoint that is always rolled back, and what each step
 * does is collected into a trace: per plan the Cypher text and the kept
 * steps (setup steps such as temporary tables and PRAGMAs are left out), per
 * step its SQL statements, per statement the rows of SQLite's query plan.
 * The database is unchanged afterwards. A text holding a statement that is
 * not a query fails before anything runs. EXPLAIN ANALYZE gives the same
 * trace.
 *
 * Walking a trace allocates nothing: texts are pointer and byte length into
 * the trace (UTF-8, not NUL-terminated), valid until zarn_explain_trace_close();
 * an empty text and an absent note are (NULL, 0). A trace may outlive the
 * database and transaction that made it. */

typedef struct zarn_explain_trace zarn_explain_trace;

typedef struct zarn_explain_plan_meta {
  const char *plan_id_ptr;
  size_t plan_id_len;
  const char *cypher_ptr; /* the explained text, without a line holding only EXPLAIN */
  size_t cypher_len;
  size_t step_count;
} zarn_explain_plan_meta;

typedef struct zarn_explain_step_meta {
  uint64_t number; /* position among the kept steps of the plan, from 1 */
  const char *group_id_ptr;
  size_t group_id_len;
  const char *op_index_ptr; /* the step's index in the whole plan, as text */
  size_t op_index_len;
  const char *phase_ptr;
  size_t phase_len;
  const char *title_ptr;
  size_t title_len;
  const char *source_ptr;
  size_t source_len;
  const char *note_ptr;
  size_t note_len;
  size_t statement_count;
} zarn_explain_step_meta;

typedef struct zarn_explain_statement_meta {
  const char *stmt_id_ptr;
  size_t stmt_id_len;
  const char *kind_ptr; /* "SELECT", "EXEC-INSERT", ... */
  size_t kind_len;
  const char *sql_ptr;
  size_t sql_len;
  const char *note_ptr;
  size_t note_len;
  size_t sqlite_plan_count;
} zarn_explain_statement_meta;

/* On success *out_trace receives a trace; release it with
 * zarn_explain_trace_close(). Null arguments fail with ZARN_EARG, a text
 * that is not UTF-8 with ZARN_EUTF, anything else with ZARN_EERR. */
ZARN_API int32_t zarn_explain(zarn_db *db, const char *cypher, zarn_explain_trace **out_trace, char **err);
ZARN_API int32_t zarn_explain_analyze(zarn_db *db, const char *cypher, zarn_explain_trace **out_trace,
                                      char **err);
/* Inside the transaction, which stays open and unchanged; a consumed
 * transaction fails with ZARN_ESTATE "tx already consumed". */
ZARN_API int32_t zarn_tx_explain(zarn_tx *tx, const char *cypher, zarn_explain_trace **out_trace, char **err);
ZARN_API int32_t zarn_tx_explain_analyze(zarn_tx *tx, const char *cypher, zarn_explain_trace **out_trace,
                                         char **err);

/* Releases the trace and every text in it. NULL does nothing. */
ZARN_API void zarn_explain_trace_close(zarn_explain_trace *trace);

/* Counts are 0 and the meta calls return -1 (leaving *out untouched) for a
 * NULL trace or out, or an index not below its level's count; otherwise the
 * meta calls fill *out and return 0. */
ZARN_API size_t zarn_explain_trace_plan_count(const zarn_explain_trace *trace);
ZARN_API int32_t zarn_explain_trace_plan_meta(const zarn_explain_trace *trace, size_t plan,
                                              zarn_explain_plan_meta *out);
ZARN_API size_t zarn_explain_trace_step_count(const zarn_explain_trace *trace, size_t plan);
ZARN_API int32_t zarn_explain_trace_step_meta(const zarn_explain_trace *trace, size_t plan, size_t step,
                                              zarn_explain_step_meta *out);
ZARN_API size_t zarn_explain_trace_statement_count(const zarn_explain_trace *trace, size_t plan, size_t step);
ZARN_API int32_t zarn_explain_trace_statement_meta(const zarn_explain_trace *trace, size_t plan, size_t step,
                                                   size_t statement, zarn_explain_statement_meta *out);
ZARN_API size_t zarn_explain_trace_sqlite_plan_count(const zarn_explain_trace *trace, size_t plan, size_t step,
                                                     size_t statement);
/* The detail text of one row of the statement's SQLite plan. */
ZARN_API int32_t zarn_explain_trace_sqlite_plan_detail(const zarn_explain_trace *trace, size_t plan, size_t step,
                                                       size_t statement, size_t row, zarn_str_view *out);

/* The trace as compact plain text (UTF-8, not NUL-terminated): its length,
 * a copy to release with zarn_free(), or a copy into dst (ZARN_ESTATE
 * "destination buffer too small" when it does not fit). */
ZARN_API int32_t zarn_explain_trace_compact_len(const zarn_explain_trace *trace, size_t *out_len, char **err);
ZARN_API int32_t zarn_explain_trace_compact_malloc(const zarn_explain_trace *trace, uint8_t **out_ptr,
                                                   size_t *out_len, char **err);
ZARN_API int32_t zarn_explain_trace_compact_write(const zarn_explain_trace *trace, uint8_t *dst,
                                                  size_t dst_capacity, size_t *out_written, char **err);

/* ---- Bound host rows ----------------------------------------------------- */

/* A host binds rows under a name; BIND('name') reads them, and SQL reads them
 * in place as the temporary table `name`. Binding a name again replaces its
 * source. On the database handle a source lives until it is replaced or the
 * handle closes; bound through a transaction it ends with the transaction.
 * Nothing the host passes is referred to after the call, except Arrow arrays,
 * which the library takes over: a taken array has its release set to NULL in
 * the host's structure, the library releases it exactly once (at once when
 * the call fails), and the host must not release it. Arrays of columns after
 * a failing one are not taken. An array whose release is already NULL is
 * refused. Schemas are only read and stay the host's. Columns are declared
 * BLOB; booleans read as the one-byte blobs X'01'/X'00', JSON cells as the
 * byte 3 followed by the text, Arrow Binary values as the byte 2 followed by
 * the bytes (a byte string). */

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  const char *format;
  const char *name;
  const char *metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema **children;
  struct ArrowSchema *dictionary;
  void (*release)(struct ArrowSchema *);
  void *private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void **buffers;
  struct ArrowArray **children;
  struct ArrowArray *dictionary;
  void (*release)(struct ArrowArray *);
  void *private_data;
};

#endif /* ARROW_C_DATA_INTERFACE */

/* One column in chunks: chunk j is schemas[j] and arrays[j]. */
typedef struct zarn_arrow_col_chunks {
  struct ArrowSchema **schemas;
  struct ArrowArray **arrays;
  size_t chunk_count;
} zarn_arrow_col_chunks;

/* One Arrow array per column (schemas[i], arrays[i]), all of one length;
 * columns[i] names column i (the fields' own names are not used). */
ZARN_API int32_t zarn_bind_arrow(zarn_db *db, const char *name, struct ArrowSchema **schemas,
                                 struct ArrowArray **arrays, const zarn_str_view *columns,
                                 size_t column_count, char **err);
/* cols[i] holds column i in chunks; every column's chunks add up to the same
 * length. */
ZARN_API int32_t zarn_bind_arrow_chunks(zarn_db *db, const char *name, const zarn_arrow_col_chunks *cols,
                                        const zarn_str_view *columns, size_t column_count, char **err);
/* The bytes of an Arrow IPC file (copied); columns and their names come from
 * the file, its record batches are the chunks. */
ZARN_API int32_t zarn_bind_arrow_ipc(zarn_db *db, const char *name, const uint8_t *ipc_ptr, size_t ipc_len,
                                     char **err);
/* row_count * column_count cells, row-major (row r, column c at
 * r * column_count + c), types as for zarn_cell; JSON cells must parse. */
ZARN_API int32_t zarn_bind_cells(zarn_db *db, const char *name, const zarn_str_view *columns,
                                 size_t column_count, const zarn_cell *cells, size_t row_count, char **err);

/* The same, bound through a transaction: the source ends with it. */
ZARN_API int32_t zarn_tx_bind_arrow(zarn_tx *tx, const char *name, struct ArrowSchema **schemas,
                                    struct ArrowArray **arrays, const zarn_str_view *columns,
                                    size_t column_count, char **err);
ZARN_API int32_t zarn_tx_bind_arrow_chunks(zarn_tx *tx, const char *name, const zarn_arrow_col_chunks *cols,
                                           const zarn_str_view *columns, size_t column_count, char **err);
ZARN_API int32_t zarn_tx_bind_arrow_ipc(zarn_tx *tx, const char *name, const uint8_t *ipc_ptr, size_t ipc_len,
                                        char **err);
ZARN_API int32_t zarn_tx_bind_cells(zarn_tx *tx, const char *name, const zarn_str_view *columns,
                                    size_t column_count, const zarn_cell *cells, size_t row_count, char **err);

/* ---- Vector embedders ---------------------------------------------------- */

/* A vector index that names an embedder gets its vectors from the host: the
 * host registers a callback under that name on a database handle, and the
 * library calls it with batches of inputs (the source fields of nodes or
 * relationships, or the values of a query). Records and everything they
 * point to belong to the library and live only during the call; no text is
 * NUL-terminated. */

/* One source field of an input (96 bytes). */
typedef struct zarn_embed_field {
  int32_t has_name;       /* 1 when the field has a name (its property) */
  const char *name_ptr;   /* NULL when absent or empty */
  size_t name_len;
  int32_t value_type;     /* the value's kind: 0 null, 1 bool, 2 integer, 3 float, 4 string, ... 16 bytes */
  int32_t storage_class;  /* its stored cell: 0 NULL, 1 INTEGER, 2 REAL, 3 TEXT, 4 BLOB */
  int64_t int_value;      /* bool (0 or 1) or integer values; else 0 */
  double float_value;     /* float values; else 0.0 */
  const uint8_t *encoded_ptr; /* the cell's bytes for TEXT and BLOB; else NULL */
  size_t encoded_len;
  const char *json_ptr;   /* the value as JSON text */
  size_t json_len;
  const char *text_ptr;   /* the value as display text */
  size_t text_len;
} zarn_embed_field;

/* One input of a batch (64 bytes). */
typedef struct zarn_embed_input {
  const char *index_name_ptr; /* the index asking; NULL when empty */
  size_t index_name_len;
  size_t dims;                /* the dimensions the index expects */
  int32_t purpose;            /* 0: a stored node or relationship; 1: a query */
  int32_t entity_kind;        /* 0: none (queries); 1: node; 2: relationship */
  int32_t has_entity_id;
  int64_t entity_id;          /* 0 when not set */
  const zarn_embed_field *fields; /* NULL when there are none */
  size_t field_count;
} zarn_embed_input;

/* Writes input_count * dims floats to out (zero-filled beforehand), vector
 * after vector in input order, and returns 0; on failure returns non-zero
 * and may write a NUL-terminated UTF-8 message of at most err_buf_len bytes
 * to err_buf. One registration is never entered concurrently. */
typedef int32_t (*zarn_embed_fn)(void *user, const zarn_embed_input *inputs, size_t input_count, size_t dims,
                                 float *out, char *err_buf, size_t err_buf_len);
typedef void (*zarn_free_fn)(void *user);

/* Binds the name (white space trimmed) to the callback, replacing an
 * embedder bound before. free_user (when not NULL) receives user exactly
 * once: at once when the call fails, except for a NULL callback, which
 * leaves user to the host; otherwise when the embedder is replaced or the
 * database is closed, after any call in progress has ended. */
ZARN_API int32_t zarn_register_vector_embedder(zarn_db *db, const char *name, size_t name_len,
                                               zarn_embed_fn callback, void *user, zarn_free_fn free_user,
                                               char **err);

#ifdef __cplusplus
}
#endif

#endif /* ZARN_H */
