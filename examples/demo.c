/* A small host: opens a database, reports its schema version and runs a
 * Cypher query (the second argument, or a RETURN of its own), printing its
 * result table as JSON rows. */
#include <stdio.h>
#include <string.h>

#include "zarn.h"

static int report(const char *what, char *err) {
  fprintf(stderr, "%s failed: %s\n", what, err ? err : "(no message)");
  zarn_string_free(err);
  return 1;
}

static const char usage[] =
    "usage: zarn_demo [DATABASE [QUERY]]\n"
    "  DATABASE  a database file, created when missing (default :memory:)\n"
    "  QUERY     one Cypher statement whose result table is printed as JSON rows\n";

int main(int argc, char **argv) {
  /* An option is never taken for a file name. */
  if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
    const int asked = argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
    fputs(usage, asked ? stdout : stderr);
    return asked ? 0 : 2;
  }
  const char *path = argc > 1 ? argv[1] : ":memory:";
  const char *query = argc > 2 ? argv[2] : "RETURN 1 + 2 AS three, [x IN range(1, 3) | x * x] AS squares";
  zarn_db *db = NULL;
  char *err = NULL;
  if (zarn_open(path, &db, &err) != ZARN_OK) return report("open", err);

  int32_t version = 0;
  int32_t needs = 0;
  if (zarn_schema_version(db, &version, &err) != ZARN_OK ||
      zarn_needs_migration(db, &needs, &err) != ZARN_OK) {
    zarn_close(db);
    return report("version", err);
  }
  printf("opened %s: schema version %d%s\n", path, (int)version, needs ? " (needs migration)" : "");

  zarn_table *table = NULL;
  if (zarn_exec_one(db, query, &table, &err) != ZARN_OK) {
    zarn_close(db);
    return report("query", err);
  }
  uint8_t *json = NULL;
  size_t len = 0;
  if (zarn_table_json_rows_malloc(table, 1, &json, &len, &err) != ZARN_OK) {
    zarn_table_close(table);
    zarn_close(db);
    return report("JSON rows", err);
  }
  printf("%s -> %.*s\n", query, (int)len, (const char *)json);
  zarn_free(json, len);
  zarn_table_close(table);
  zarn_close(db);
  return 0;
}
