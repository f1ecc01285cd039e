// Arrow Binary values a host binds are byte strings: they read, compare and
// store as bytes whatever their first byte is, never as some other stored
// value that byte would tag (01 02 03 was read as true, "abc" failed).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "env_scope.h"
#include "ffi/arrow_test_arrays.h"
#include "memory_db_test.h"

namespace {

using Cells = std::vector<std::string>;

class ArrowBinaryValuesTest : public zarn_test::MemoryDbTest {
 protected:
  // Binds the source "bin" of one Binary column c0.
  void bind_binary(const std::vector<std::optional<std::string>>& values) {
    zarn_test::TestColumn column = zarn_test::var_size_column("z", values);
    ArrowSchema* schema = &column.schema;
    ArrowArray* array = &column.array;
    const zarn_str_view name{"c0", 2};
    char* err = nullptr;
    ASSERT_EQ(zarn_bind_arrow(db_, "bin", &schema, &array, &name, 1, &err), ZARN_OK) << zarn_test::take(err);
  }
};

TEST_F(ArrowBinaryValuesTest, BinaryValuesAreByteStrings) {
  bind_binary({std::string("\x01\x02\x03"), std::string("abc"), std::string(), std::nullopt});
  const Cells bytes{"text:0x010203", "text:0x616263", "text:0x", "null"};
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kReadFastPathSwitch, route);
    EXPECT_EQ(cells("UNWIND BIND('bin') AS r RETURN r.c0"), bytes) << "route " << route;
    EXPECT_EQ(cells("UNWIND BIND('bin') AS r WITH r WHERE r.c0 IS NOT NULL RETURN r.c0 = r.c0, r.c0 = true"),
              (Cells{"bool:true", "bool:false", "bool:true", "bool:false", "bool:true", "bool:false"}))
        << "route " << route;
  }
  for (const char* route : {"1", "0"}) {
    const zarn_test::EnvScope scope(zarn_test::kSmallWriteSwitch, route);
    ASSERT_EQ(run("MATCH (n) DETACH DELETE n"), "ok");
    ASSERT_EQ(run("UNWIND BIND('bin') AS r CREATE (:B {b: r.c0})"), "ok") << "route " << route;
    EXPECT_EQ(cells("MATCH (n:B) RETURN n.b ORDER BY n.b"),
              (Cells{"text:0x", "text:0x010203", "text:0x616263", "null"}))
        << "route " << route;
  }
}

}  // namespace
