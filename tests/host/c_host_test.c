/* The public header used from plain C: open, read the version, close. */
#include <stdio.h>
#include <string.h>

#include "zarn.h"

/* Runs its checks in order and returns 1 at the first failure, after a line on stderr; once a
   handle is open, each exit path closes it. */
int main(void) {
  zarn_db *db = NULL;
  char *err = NULL;
  int32_t version = 0;
  if (sizeof(zarn_cell) != 40) {
    fprintf(stderr, "zarn_cell is %zu bytes\n", sizeof(zarn_cell));
    return 1;
  }
  if (zarn_open(NULL, &db, &err) != ZARN_OK) {
    fprintf(stderr, "open: %s\n", err ? err : "");
    zarn_string_free(err);
    return 1;
  }
  if (zarn_schema_version(db, &version, &err) != ZARN_OK || version != 9) {
    fprintf(stderr, "version %d\n", (int)version);
    zarn_close(db);
    return 1;
  }
  if (zarn_schema_version(NULL, &version, &err) != ZARN_EARG || err == NULL ||
      strcmp(err, "Usage error: null argument") != 0) {
    fprintf(stderr, "null db was not refused\n");
    zarn_close(db);
    return 1;
  }
  /* The expected refusal left a message in err, which the caller has to release. */
  zarn_string_free(err);
  zarn_close(db);
  zarn_close(NULL);
  return 0;
}
