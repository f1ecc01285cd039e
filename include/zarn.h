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
 *    *err is left untouched. A message holding a NUL byte arrives as "error".
 *  - Handles are opaque, created by the library, owned by the host, and
 *    released by their close/free function, which accepts NULL. A handle that
 *    points into another (a table of a database, ...) must be released first.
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
 * versions 3 to 8 open and can be upgraded with zarn_migrate(). On success
 * *out_db receives the handle; release it with zarn_close(). */
ZARN_API int32_t zarn_open(const char *path, zarn_db **out_db, char **err);

/* Opens an existing, initialised database file read-only. Nothing in the file
 * or beside it is created or written. */
ZARN_API int32_t zarn_open_existing_readonly(const char *path, zarn_db **out_db, char **err);

/* Closes the database. NULL does nothing. Every handle derived from it must
 * have been released before. */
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

#ifdef __cplusplus
}
#endif

#endif /* ZARN_H */
