// ZARN_READ_FAST_PATH, read once per statement: "0", "false", "off" or "no"
// (trimmed, in any case) sends a read through the staged script, which
// EXPLAIN shows by the binds table it fills; unset or any other value keeps
// the read fast path. Both routes give the same rows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace zarn_test {
namespace {

class ReadRouteSwitchTest : public MemoryDbTest {
 protected:
  void TearDown() override {
    unsetenv(kReadFastPathSwitch);
    MemoryDbTest::TearDown();
  }
  // Whether the read's plan fills a binds table, as the staged script does.
  bool staged(const char* cypher) { return explained_sql(db_, cypher).find("__binds_") != std::string::npos; }
};

TEST_F(ReadRouteSwitchTest, OffSendsReadsThroughTheStagedScript) {
  ASSERT_EQ(run("CREATE (:P {name: 'a'})-[:R]->(:P {name: 'b'})"), "ok");
  const char* read = "MATCH (a:P)-[:R]->(b:P) RETURN a.name, b.name";
  const std::vector<std::string> fast_rows = cells(read);
  ASSERT_EQ(fast_rows, (std::vector<std::string>{"text:a", "text:b"}));
  EXPECT_FALSE(staged(read));
  struct Case {
    const char* value;
    bool staged;
  };
  for (const Case& c : {Case{"0", true}, Case{" Off ", true}, Case{"false", true}, Case{"NO", true}, Case{"1", false},
                        Case{"yes", false}, Case{"", false}}) {
    setenv(kReadFastPathSwitch, c.value, 1);
    EXPECT_EQ(staged(read), c.staged) << "value '" << c.value << "'";
    EXPECT_EQ(cells(read), fast_rows) << "value '" << c.value << "'";
  }
}

}  // namespace
}  // namespace zarn_test
