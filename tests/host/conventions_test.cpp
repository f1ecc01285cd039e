// The error out-parameter and release rules every export follows.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zarn.h"

namespace {

// The version pointer is null too, so the call has to report through its return value alone and
// write through neither pointer.
TEST(ErrorOutParameter, NullErrGivesStatusOnly) {
  EXPECT_EQ(zarn_schema_version(nullptr, nullptr, nullptr), ZARN_EARG);
}

TEST(ErrorOutParameter, FailureStoresNewMessage) {
  char* err = nullptr;
  int32_t version = 0;
  ASSERT_EQ(zarn_schema_version(nullptr, &version, &err), ZARN_EARG);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "Usage error: null argument");
  zarn_string_free(err);
}

// The sentinel is a local's address, which is compared and never freed. A success that stored null
// or a new message would change it.
TEST(ErrorOutParameter, SuccessLeavesStoredPointerUntouched) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, nullptr), ZARN_OK);
  char sentinel = 'x';
  char* err = &sentinel;
  int32_t version = 0;
  EXPECT_EQ(zarn_schema_version(db, &version, &err), ZARN_OK);
  EXPECT_EQ(err, &sentinel);
  zarn_close(db);
}

// The address 0x1 is only a mark and is never followed or closed; storing null on failure would
// show as a change.
TEST(ErrorOutParameter, FailedCreateLeavesOutPointer) {
  zarn_db* db = reinterpret_cast<zarn_db*>(0x1);
  char* err = nullptr;
  EXPECT_EQ(zarn_open("/no/such/dir/g.db", &db, &err), ZARN_EERR);
  EXPECT_EQ(db, reinterpret_cast<zarn_db*>(0x1));
  ASSERT_NE(err, nullptr);
  zarn_string_free(err);
}

// The byte ff occurs nowhere in UTF-8, while c3 opens a two-byte sequence that the '.' after it
// cannot complete.
TEST(TextArguments, PathMustBeUtf8) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open("bad\xff.db", &db, &err), ZARN_EUTF);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "Usage error: path not utf-8");
  zarn_string_free(err);
  EXPECT_EQ(zarn_open_existing_readonly("bad\xc3.db", &db, &err), ZARN_EUTF);
  EXPECT_STREQ(err, "Usage error: path not utf-8");
  zarn_string_free(err);
}

TEST(Release, EveryReleaseAcceptsNull) {
  zarn_close(nullptr);
  zarn_string_free(nullptr);
  zarn_free(nullptr, 0);
  zarn_free(nullptr, 16);
  zarn_migration_report_clear(nullptr);
}

}  // namespace
