// Lookup joins over a binds table: one join per (variable, key) and per
// relationship type, and the values they read on a real schema.

#include "core/backends/default/sql/read/lookup_joins.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "read_plan_fixture.h"

namespace zarn::sql::read {
namespace {

using testing::ReadPlanSql;

const std::map<std::string, std::int64_t> kKeyIds{{"name", 1}, {"since", 2}, {"gone", -1}};

TEST(LookupJoinsText, EachReadJoinsOnce) {
  LookupJoins joins;
  EXPECT_EQ(joins.node_prop_value(kKeyIds, "n", "name"), "np0.value");
  EXPECT_EQ(joins.node_prop_value(kKeyIds, "n", "name"), "np0.value");
  EXPECT_EQ(joins.node_prop_value(kKeyIds, "m", "name"), "np1.value");
  // Relationship properties count on their own.
  EXPECT_EQ(joins.edge_prop_value(kKeyIds, "r", "since"), "ep0.value");
  EXPECT_EQ(joins.edge_type_value("r"), "et_ty0.type");
  EXPECT_EQ(joins.edge_type_value("r"), "et_ty0.type");
  EXPECT_EQ(joins.text(),
            "LEFT JOIN node_property np0 ON np0.node_id = b.\"n__id\" AND np0.key_id = 1\n"
            "LEFT JOIN node_property np1 ON np1.node_id = b.\"m__id\" AND np1.key_id = 1\n"
            "LEFT JOIN edge_property ep0 ON ep0.edge_id = b.\"r__id\" AND ep0.key_id = 2\n"
            "LEFT JOIN edge e_ty0 ON e_ty0.id = b.\"r__id\"\n"
            "LEFT JOIN edge_type et_ty0 ON et_ty0.id = e_ty0.type_id\n");
}

TEST(LookupJoinsText, MissingKeyAddsNothing) {
  LookupJoins joins;
  for (const char* key : {"nope", "gone"}) {
    try {
      joins.node_prop_value(kKeyIds, "n", key);
      ADD_FAILURE() << key;
    } catch (const EngineError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Internal);
      EXPECT_EQ(e.message(), fmt::format("missing key_id for key '{}'", key));
    }
  }
  EXPECT_TRUE(joins.lines().empty());
  EXPECT_EQ(joins.node_prop_value(kKeyIds, "n", "name"), "np0.value");
}

// The values on a real schema: names quoted as identifiers, a NULL
// variable kept, a deleted relationship's type found in the side table.
TEST_F(ReadPlanSql, LookupJoinsReadValues) {
  exec(R"sql(
CREATE TEMP TABLE b ("n__id" INTEGER, "a b__id" INTEGER, "r__id" INTEGER);
INSERT INTO b VALUES (1, 2, 1), (3, NULL, 99), (NULL, NULL, NULL);
CREATE TEMP TABLE "gone edges" (edge_id INTEGER, type_id INTEGER);
INSERT INTO "gone edges" VALUES (99, 2);
)sql");
  LookupJoins joins(std::string("gone edges"));
  const std::string n = joins.node_prop_value(kKeyIds, "n", "name");
  const std::string m = joins.node_prop_value(kKeyIds, "a b", "name");
  const std::string since = joins.edge_prop_value(kKeyIds, "r", "since");
  const std::string type = joins.edge_type_value("r");
  const std::string sql = fmt::format(
      "SELECT group_concat(row, ';') FROM (\nSELECT coalesce({}, '-') || ',' || coalesce({}, '-') || ',' || "
      "coalesce({}, '-') || ',' || coalesce({}, '-') AS row\nFROM b\n{}ORDER BY b.\"n__id\" IS NULL, b.\"n__id\")",
      n, m, since, type, joins.text());
  EXPECT_EQ(query(sql), "'Ann,Bob,2020,KNOWS;Cid,-,-,LOOP;-,-,-,-'") << sql;
}

}  // namespace
}  // namespace zarn::sql::read
