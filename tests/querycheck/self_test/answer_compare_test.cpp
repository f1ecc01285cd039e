// How the checker compares two answers to a query whose RETURN orders its
// rows and pages them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_compare.h"
#include "canonical_json.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

// One column; each row's cell given as JSON.
Answer answer_of(const std::vector<std::string>& cells) {
  Answer answer;
  answer.ok = true;
  for (const std::string& json : cells) {
    // Each cell holds both forms, so one answer can be compared by type or by value.
    answer.rows.push_back({Cell{canonical_json(json, NumberMode::Typed), canonical_json(json, NumberMode::Numeric)}});
  }
  return answer;
}

Clause return_ordered(const std::string& skip, const std::string& limit) {
  Clause clause;
  clause.kind = ClauseKind::Return;
  clause.items.push_back(projection_item("x", "c0"));
  clause.order_by = {"c0 DESC"};
  // Declared total although 1 and 1.0 tie under it, so rows are compared in order and only the
  // page can excuse a swap within a tie.
  clause.order_is_total = true;
  clause.skip = skip;
  clause.limit = limit;
  return clause;
}

// The query is never run: only its shape reaches query_comparison, and the rows come from the
// cases.
Query ordered_query(const std::string& skip, const std::string& limit) {
  Query query;
  query.clauses.push_back(clause_of(ClauseKind::Unwind, "[1, 1.0, 2] AS x"));
  query.clauses.push_back(return_ordered(skip, limit));
  return query;
}

// The cells of a and b are listed from the first row to the last; agree is the expected verdict.
struct PageCase {
  const char* what;
  std::string skip;
  std::string limit;
  std::vector<std::string> a;
  std::vector<std::string> b;
  bool agree;
};

TEST(OrderedPages, RowsTyingUnderTheOrderMayDifferOnlyWhereThePageCutsThem) {
  // With LIMIT 2, the rows 2, 1.0 and 2, 1 agree: 1 and 1.0 tie, and the cut may have left out
  // either. With 1.0, 2 against 1, 2 the tied row comes first, where only a SKIP could cut its
  // group, so the answers differ.
  const std::vector<PageCase> cases = {
      {"the last group cut by LIMIT", "", "2", {"2", "1.0"}, {"2", "1"}, true},
      {"nested in lists", "", "1", {"[[1.0], 2]"}, {"[[1], 2.0]"}, true},
      {"the first group cut by SKIP", "1", "", {"1.0", "2"}, {"1", "2"}, true},
      {"no page", "", "", {"2", "1.0"}, {"2", "1"}, false},
      {"the first group without SKIP is whole", "", "2", {"1.0", "2"}, {"1", "2"}, false},
      {"a group inside the page is whole", "1", "3", {"3", "2.0", "1"}, {"3", "2", "1"}, false},
      {"a row outside the tie group", "", "2", {"3", "1.0"}, {"2", "1"}, false},
      {"another value where the page cuts", "", "2", {"2", "1"}, {"2", "5"}, false},
      {"another order", "", "2", {"1", "2"}, {"2", "1"}, false},
  };
  for (const PageCase& c : cases) {
    // Typed keeps 1 and 1.0 apart, so agreement in these cases has to come from the page.
    const Comparison how = query_comparison(ordered_query(c.skip, c.limit), false, NumberMode::Typed);
    EXPECT_EQ(disagreement(answer_of(c.a), answer_of(c.b), how).empty(), c.agree) << c.what;
  }
}

TEST(OrderedPages, APageOfAnEarlierClauseKeepsEitherOfTiedValues) {
  Query paged_with = ordered_query("", "");
  Clause with = return_ordered("", "1");
  with.kind = ClauseKind::With;
  // Placed between UNWIND and RETURN: a LIMIT on a clause before the last switches the comparison
  // to Numeric, under which 1.0 and 1 are equal.
  paged_with.clauses.insert(paged_with.clauses.begin() + 1, with);
  const Comparison how = query_comparison(paged_with, false, NumberMode::Typed);
  EXPECT_EQ(disagreement(answer_of({"1.0"}), answer_of({"1"}), how), "");

  // The same answers without the earlier page stay Typed, which shows that the page alone made
  // them agree.
  const Comparison unpaged = query_comparison(ordered_query("", ""), false, NumberMode::Typed);
  EXPECT_EQ(disagreement(answer_of({"1.0"}), answer_of({"1"}), unpaged), "different rows");
}

// Past 2^53 integers compare by all their digits, not as rounded floats.
TEST(NumericComparison, IntegersNearThe64BitBoundsKeepTheirDigits) {
  struct NumberCase {
    const char* a;
    const char* b;
    bool agree;
  };
  // As doubles, 9223372036854775806 and 9223372036854775807 both round to 2^63, so a comparison
  // through floats would call them equal. 2^53 itself is exact in both forms and has to match its
  // float.
  const std::vector<NumberCase> cases = {
      {"1", "1.0", true},
      {"[9007199254740992]", "[9007199254740992.0]", true},
      {"9223372036854775806", "9223372036854775807", false},
      {"[-9223372036854775808]", "[-9223372036854775807]", false},
      {"4611686018427387904", "4611686018427387905", false},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(canonical_json(c.a, NumberMode::Numeric) == canonical_json(c.b, NumberMode::Numeric), c.agree)
        << c.a << " and " << c.b;
  }
  // Scalar cells take the same forms.
  EXPECT_EQ(canonical_integer(1, NumberMode::Numeric), canonical_float(1.0, NumberMode::Numeric));
  EXPECT_NE(canonical_integer(9223372036854775806, NumberMode::Numeric),
            canonical_integer(9223372036854775807, NumberMode::Numeric));
}

// A stored list holding a float keeps every number as the float nearest it:
// the integer it was given and the float read back are one value then.
TEST(NumericComparison, StoredFloatListsCompareAsFloats) {
  // Canonical text is fed back in below, so it must itself be JSON that canonical_json can read.
  const std::string read_back = canonical_json("[-4.611686018427388e18,-1.5]", NumberMode::Typed);
  EXPECT_EQ(canonical_json("[-4611686018427387904,-1.5]", NumberMode::Floats),
            canonical_json(read_back, NumberMode::Floats));
  // Numeric still tells the two lists apart, so the match above is due to the Floats mode.
  EXPECT_NE(canonical_json("[-4611686018427387904,-1.5]", NumberMode::Numeric),
            canonical_json(read_back, NumberMode::Numeric));
  // Floats widens integers but does not blur different values: 1 and 2 stay distinct.
  EXPECT_NE(canonical_json("[2.5,1]", NumberMode::Floats), canonical_json("[2.5,2]", NumberMode::Floats));
  // A list cell as the write oracles take it: floats where the store keeps them.
  const auto stored = [](const char* json) {
    return stored_list_text(canonical_json(json, NumberMode::Typed), canonical_json(json, NumberMode::Numeric));
  };
  // The 1.0 makes the whole list one of floats, and the integer's nearest double is
  // 9.223372036854776e18.
  EXPECT_EQ(stored("[9223372036854775806,1.0]"), stored("[9.223372036854776e18,1.0]"));
  // Without a float in the list, the integers keep their last digit.
  EXPECT_NE(stored("[9223372036854775806,1]"), stored("[9223372036854775807,1]"));
  // The dot inside the string "a.b" must not pass for a float, or the two integers would round to
  // the same value.
  EXPECT_NE(stored("[9223372036854775806,\"a.b\"]"), stored("[9223372036854775807,\"a.b\"]"));
}

}  // namespace
}  // namespace querycheck
