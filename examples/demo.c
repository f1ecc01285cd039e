/* A small host: opens a database and reports its schema version. */
#include <stdio.h>

#include "zarn.h"

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : ":memory:";
  zarn_db *db = NULL;
  char *err = NULL;
  if (zarn_open(path, &db, &err) != ZARN_OK) {
    fprintf(stderr, "open failed: %s\n", err ? err : "(no message)");
    zarn_string_free(err);
    return 1;
  }
  int32_t version = 0;
  int32_t needs = 0;
  if (zarn_schema_version(db, &version, &err) != ZARN_OK ||
      zarn_needs_migration(db, &needs, &err) != ZARN_OK) {
    fprintf(stderr, "version failed: %s\n", err ? err : "(no message)");
    zarn_string_free(err);
    zarn_close(db);
    return 1;
  }
  printf("opened %s: schema version %d%s\n", path, (int)version, needs ? " (needs migration)" : "");
  zarn_close(db);
  return 0;
}
