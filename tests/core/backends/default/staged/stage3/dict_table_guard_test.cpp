// The guard that keeps Stage 3 SQL off the dictionary tables: comments and
// string literals never count, whole words in any case do.
#include "core/backends/default/staged/stage3/dict_table_guard.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"

namespace zarn::staged::dict_table_guard_test {

TEST(DictTableGuard, FindsWholeWordsOutsideCommentsAndLiterals) {
  // The harder cases test where a skipped region ends. A doubled quote stays inside its literal,
  // -- within a literal opens no comment, an apostrophe inside a double-quoted identifier opens no
  // literal, and an unterminated block comment runs to the end of the text.
  const std::pair<std::string_view, bool> cases[] = {
      {"SELECT id FROM key_dict", true},
      {"SELECT * FROM EDGE_TYPE", true},
      {"SELECT * FROM \"label_type\"", true},
      {"SELECT 1 -- key_dict\n", false},
      {"SELECT 1 /* edge_type */ FROM node", false},
      {"SELECT 1 /* unterminated key_dict", false},
      {"SELECT 1 FROM my_key_dict_copy", false},
      {"SELECT key_dict2 FROM x", false},
      {"SELECT __zarn_stage3_key_names", false},
      // Text the user wrote is a literal, whatever it spells.
      {"SELECT 'key_dict'", false},
      {"SELECT 'it''s label_type'", false},
      {"SELECT '-- not a comment' FROM key_dict", true},
      {"SELECT \"a'b\" FROM edge_type", true},
      {"SELECT 1 -- a\nFROM label_type", true},
  };
  for (const auto& [sql, hit] : cases) EXPECT_EQ(references_dict_table(sql), hit) << sql;
}

TEST(DictTableGuard, ChecksEverySqlStep) {
  // The bind source passes although it is called key_dict, because that field is a source name and
  // not SQL text.
  const std::vector<engine::Op> clean{engine::op::Exec{"SELECT 'edge_type'"}, engine::op::EnsureBindSource{"key_dict"}};
  EXPECT_NO_THROW(check_no_dict_table_reference(clean));
  // Each kind of step here carries SQL and must be checked. The first one reads the table in its
  // second statement, so the scan has to cover the whole text.
  for (const engine::Op& bad : {engine::Op{engine::op::Exec{"SELECT 1; SELECT * FROM key_dict"}},
                                engine::Op{engine::op::YieldSelect{"SELECT * FROM label_type", {}}},
                                engine::Op{engine::op::InsertSelect{{}, "SELECT * FROM edge_type"}}}) {
    try {
      check_no_dict_table_reference({bad});
      ADD_FAILURE() << "no error for step " << bad.index();
    } catch (const EngineError& e) {
      // A hit is an Internal error, not the InvalidQuery kind given to refused queries.
      EXPECT_EQ(e.kind(), ErrorKind::Internal);
      EXPECT_EQ(e.message(), "Stage3 SQL referenced a dict table (key_dict/edge_type/label_type)");
    }
  }
}

}  // namespace zarn::staged::dict_table_guard_test
