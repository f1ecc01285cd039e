// Broken internal expectations end the statement with an internal error
// carrying the exact message; id lists; names of SET items and indexes.

#include "core/backends/default/sql/expect.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/engine_error.h"
#include "core/backends/default/sql/id_lists.h"
#include "core/backends/default/sql/statement_names.h"
#include "types/codec_error.h"

namespace zarn::sql {
namespace {

// Returns the rendered text of the EngineError thrown by the body, with the "Internal error: "
// prefix in it, or "no error" when the body returns. Exceptions of other types are not caught and
// fail the test.
template <class Body>
std::string internal_message(Body&& body) {
  try {
    body();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
    return e.rendered();
  }
  return "no error";
}

TEST(Expect, PresentValuesPassBrokenExpectationsThrowInternalErrors) {
  EXPECT_EQ(option_expect(std::optional<int>(3), "binary RHS"), 3);
  const std::optional<std::string> name = "sp1";
  // Comparing addresses shows that the function returns a reference to the string inside the
  // optional and not a copy, so the optional must outlive the use of the result.
  EXPECT_EQ(&expect_savepoint_name(name), &*name);
  EXPECT_EQ(result_expect(types::Expected<int, std::string>(4), "label ids lookup failed"), 4);

  EXPECT_EQ(internal_message([] { (void)option_expect(std::optional<int>(), "binary RHS"); }),
            "Internal error: binary RHS");
  EXPECT_EQ(internal_message([] { (void)expect_percentile_arg(std::optional<int>()); }),
            "Internal error: percentile aggregate missing percentile argument");
  // With a failed result, the error's own text follows the given context after a colon. An empty
  // optional has no such text, so only the context is reported.
  EXPECT_EQ(internal_message([] {
              (void)result_expect(types::Expected<int, std::string>(types::unexpected(std::string("no such table"))),
                                  "label ids lookup failed");
            }),
            "Internal error: label ids lookup failed: no such table");
  // No context is passed here, as the function supplies its own. The expected text takes the codec
  // message from the same error, so the test does not depend on its wording.
  EXPECT_EQ(internal_message([] {
              (void)expect_label_group_ids(types::Expected<int, types::CodecError>(
                  types::unexpected(types::CodecError::truncated())));
            }),
            "Internal error: label group ids lookup failed: " + types::CodecError::truncated().message());
  // A RenderError that wraps a codec error must read just like the codec error itself.
  EXPECT_EQ(internal_message([] {
              (void)result_expect(types::Expected<int, types::RenderError>(
                                      types::unexpected(types::RenderError(types::CodecError::truncated()))),
                                  "canonical PropertyValue should encode");
            }),
            "Internal error: canonical PropertyValue should encode: " + types::CodecError::truncated().message());
}

TEST(IdLists, FindsIdsInFullBlocksAndInTheRemainder) {
  EXPECT_FALSE(slice_contains_i64({}, 0));
  // The sizes lie around a block of 8: one short of it, exactly full, one id left over, and two
  // full blocks.
  for (const std::size_t n : {7u, 8u, 9u, 16u}) {
    std::vector<std::int64_t> ids(n);
    std::iota(ids.begin(), ids.end(), std::int64_t{100});
    for (const std::int64_t id : ids) EXPECT_TRUE(slice_contains_i64(ids, id)) << n << " " << id;
    EXPECT_FALSE(slice_contains_i64(ids, 99)) << n;
    // The ids run from 100 to 100 + n - 1, so this value and 99 are the nearest misses on either
    // side. A search reading past the end or matching loosely would show up here.
    EXPECT_FALSE(slice_contains_i64(ids, 100 + static_cast<std::int64_t>(n))) << n;
  }
}

ql::Expression var(std::string name) { return ql::Expression(ql::VarE{std::move(name)}); }
ql::Expression general(ql::GeneralExpr e) { return ql::Expression(std::move(e)); }
// Builds base.k, and nests: property(property(var("x"))) stands for x.k.k.
ql::Expression property(ql::Expression base) {
  return general(ql::PropertyAccess{std::move(base), ql::Expression(ql::PrimV(std::string("k")))});
}

// A SET item is named by the variable it changes, either directly or through one property access.
TEST(StatementNames, SetItemTargetsAndCollectedNames) {
  const ql::Expression one(ql::PrimV(std::int64_t{1}));
  EXPECT_EQ(expr_var_name(general(ql::Assign{var("x"), one})), "x");
  EXPECT_EQ(expr_var_name(general(ql::Assign{property(var("x")), one})), "x");
  EXPECT_EQ(expr_var_name(general(ql::PlusAssign{var("m"), one})), "m");
  EXPECT_EQ(expr_var_name(general(ql::AddLabels{var("n"), {"A"}})), "n");
  // Two property levels, a target that is not a variable, a label removal and a bare variable all
  // give no name.
  EXPECT_EQ(expr_var_name(general(ql::Assign{property(property(var("x"))), one})), std::nullopt);
  EXPECT_EQ(expr_var_name(general(ql::Assign{one, one})), std::nullopt);
  EXPECT_EQ(expr_var_name(general(ql::RemoveLabels{var("n"), {"A"}})), std::nullopt);
  EXPECT_EQ(expr_var_name(var("x")), std::nullopt);

  // Empty names are dropped and a repeated name is kept once.
  std::set<std::string> names;
  collect_nonempty_name(names, "b");
  collect_nonempty_name(names, "");
  collect_nonempty_name(names, "a");
  collect_nonempty_name(names, "b");
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));

  EXPECT_EQ(non_wildcard_property("title"), "title");
  // The wildcard stands for no single property, so it yields no name.
  EXPECT_EQ(non_wildcard_property("*"), std::nullopt);
}

}  // namespace
}  // namespace zarn::sql
