// Names in staged SQL: bare identifiers, binds property columns, the
// planner's internal names and the shape error.
#include "core/backends/default/staged/stage3/stage3_names.h"

#include <gtest/gtest.h>

#include "core/backends/default/sql/quote.h"

namespace zarn::staged::stage3_names_test {

// Checks the helpers that clean, split and classify names for staged SQL, each as a pure function
// from input text to result. Most tests walk a table of cases and stream the input into the
// failure message, so a failing row can be told from its neighbours. Cleaning strips spaces and
// repeated quote layers first and judges what is left, so a name made of quotes alone is refused
// like an empty one.
TEST(Stage3Names, BareIdentAcceptsOnlyAsciiIdentifiers) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"rows", "rows"},          {" `rows` ", "rows"},   {"'rows'", "rows"},  {"\"\"_r1\"\"", "_r1"},
      {"1rows", std::nullopt},   {"my-rows", std::nullopt}, {"", std::nullopt}, {"``", std::nullopt},
      {"r\xC3\xA9s", std::nullopt}, {"a b", std::nullopt}, {"x;DROP TABLE node", std::nullopt},
  };
  for (const auto& [name, bare] : cases) EXPECT_EQ(bare_ident(name), bare) << name;
}

TEST(Stage3Names, RequoteGivesOneLayerWhateverCameIn) {
  for (const std::string_view name : {"a", "\"a\"", "\"\"\"a\"\"\""}) EXPECT_EQ(sql::requote_ident(name), "\"a\"");
}

TEST(Stage3Names, SplitPropertyColumn) {
  // Both lists are indexed by variable slot, and each slot is named in one of them and empty in
  // the other.
  const std::vector<std::string> nodes{"n", ""};
  const std::vector<std::string> edges{"", "r"};
  struct Case {
    std::string_view column, alias, field;
    PropertyColumnKind kind;
  };
  // The split is at the first "__", so a__b__c gives a and b__c, and n____value gives n and
  // __value. A known alias is not enough for a property kind: the fields id, value, __value and
  // the empty one stay None.
  const Case cases[] = {
      {"n__name", "n", "name", PropertyColumnKind::NodeProperty},
      {"r__w", "r", "w", PropertyColumnKind::RelationshipProperty},
      {"a__b__c", "a", "b__c", PropertyColumnKind::None},
      {"n__id", "n", "id", PropertyColumnKind::None},
      {"u__value", "u", "value", PropertyColumnKind::None},
      {"n____value", "n", "__value", PropertyColumnKind::None},
      {"n__", "n", "", PropertyColumnKind::None},
      // An empty name marks a slot of the other kind, not a variable.
      {"__rn", "", "rn", PropertyColumnKind::None},
      {"plain", "", "", PropertyColumnKind::None},
  };
  for (const Case& c : cases) {
    const PropertyColumn split = split_property_column(c.column, nodes, edges);
    EXPECT_EQ(split.alias, c.alias) << c.column;
    EXPECT_EQ(split.field, c.field) << c.column;
    EXPECT_EQ(split.kind, c.kind) << c.column;
  }
}

TEST(Stage3Names, PatternAliasesAndFixedNames) {
  for (const std::string_view name : {"n", "__anon_n3", "__anon_r0", "_x"}) EXPECT_TRUE(is_pattern_alias(name)) << name;
  // Of the names starting with two underscores, the __anon_ ones above count as pattern aliases
  // and these do not; a single underscore is an ordinary name.
  for (const std::string_view name : {"", "__unwind", "__rn", "__b0_from"}) EXPECT_FALSE(is_pattern_alias(name)) << name;
  EXPECT_EQ(varlen_epath_column(2), "__vl_2__epath");
  // The number is printed as it is, so a negative one gives a name that needs quoting in SQL.
  EXPECT_EQ(varlen_epath_column(-1), "__vl_-1__epath");
  const EngineError error = stage3_shape_error("x");
  EXPECT_EQ(error.kind(), ErrorKind::InvalidQuery);
  EXPECT_EQ(error.message(), "unsupported Stage3 shape: x");
}

}  // namespace zarn::staged::stage3_names_test
