// Query parameter values, the host's forms of them, and their binding into
// syntax trees.

#include "core/query_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/params/param_value_test_support.h"
#include "types/json_value.h"
#include "types/property_codec.h"

namespace zarn {
namespace {

using ql::Expression;
using testing_support::failure_of;

// The parse result is dereferenced without a check, so callers must pass text that parses as JSON.
ParamValue json(std::string_view text) { return json_to_cypher_value(*types::parse_json(text)); }

// ---- JSON and value checks ----

TEST(QueryParamJson, NumbersAndContainers) {
  // This is 2^63, one more than the largest int64. It must be refused, not quietly turned into a
  // double that has lost precision. The next two lines pin the last values that still fit at
  // either end.
  EXPECT_EQ(failure_of([] { json("9223372036854775808"); }), "Usage error: JSON integer does not fit Cypher INTEGER");
  EXPECT_EQ(std::get<std::int64_t>(json("-9223372036854775808").data), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(std::get<std::int64_t>(json("9223372036854775807").data), std::numeric_limits<std::int64_t>::max());
  // An int64 has no negative zero, so "-0" has to come back as a double to keep its sign. Since
  // -0.0 == 0.0 holds, only signbit tells the two zeros apart.
  const double negative_zero = std::get<double>(json("-0").data);
  EXPECT_TRUE(negative_zero == 0.0 && std::signbit(negative_zero));
  // The written form decides the type: 1.0 stays a double although its value is whole. An integer
  // here would make std::get throw.
  EXPECT_EQ(std::get<double>(json("1.0").data), 1.0);
}

TEST(QueryParamJson, ObjectKeysAscendingLastDuplicateWins) {
  // The three members end as two entries: the later b:3 replaces b:1, and a sorts ahead of b
  // although it was written second.
  const ParamValue v = json(R"({"b":1,"a":2,"b":3})");
  const auto& map = std::get<ParamMap>(v.data);
  // A fatal assertion, because the lines below index both entries and would read past the end of a
  // shorter map.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, "a");
  EXPECT_EQ(map[1].first, "b");
  EXPECT_EQ(std::get<std::int64_t>(map[1].second.data), 3);
}

TEST(QueryParamValue, NonFiniteFloatsRefusedAtAnyDepth) {
  const double inf = std::numeric_limits<double>::infinity();
  // The infinity sits in a map inside a list, behind a valid integer, so the check passes only if
  // it descends through both container kinds and looks beyond the first element.
  const ParamValue nested{std::vector<ParamValue>{ParamValue{std::int64_t{1}},
                                                  ParamValue{ParamMap{{"x", ParamValue{inf}}}}}};
  for (const ParamValue& v : {ParamValue{std::nan("")}, nested})
    EXPECT_EQ(failure_of([&] { check_query_param_value(v); }), "Usage error: floating point query parameters must be finite");
  // Two columns but a single cell in the only row. The batch is filled through a mutable pointer
  // first, because the parameter value holds it as a pointer to const.
  auto ragged = std::make_shared<RowBatch>();
  ragged->columns = {"a", "b"};
  ragged->rows.push_back({ParamValue{std::int64_t{1}}});
  EXPECT_EQ(failure_of([&] { check_query_param_value(ParamValue{std::shared_ptr<const RowBatch>(ragged)}); }),
            "Usage error: query parameter row batch row width does not match column count");
}

// ---- the shared map ----

TEST(QueryParamMap, NamesAreCheckedAndReplaced) {
  auto params = std::make_shared<QueryParams>();
  // The name is stored bare: a caller who copies `$x` from the query text gets an error here
  // instead of an entry that no reference would match.
  EXPECT_EQ(failure_of([&] { set_query_param(params, "$x", ParamValue{}); }),
            "Usage error: query parameter name should not include the leading `$`");
  EXPECT_EQ(failure_of([&] { set_query_param(params, "", ParamValue{}); }), "Usage error: query parameter name cannot be empty");
  // Setting x, a, then x again leaves two entries, since the second x replaces the value 1 with 3.
  // Entries are kept in name order, so a comes first although x was inserted first.
  set_query_param(params, "x", ParamValue{std::int64_t{1}});
  set_query_param(params, "a", ParamValue{std::int64_t{2}});
  set_query_param(params, "x", ParamValue{std::int64_t{3}});
  ASSERT_EQ(params->size(), 2u);
  EXPECT_EQ((*params)[0].first, "a");
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*params, "x")->data), 3);
  // An unknown name yields a null pointer, not an exception, so callers must test the result
  // before they dereference it.
  EXPECT_EQ(query_params_get(*params, "y"), nullptr);
}

TEST(QueryParamMap, CopyOnWriteKeepsWhatAStatementStartedWith) {
  auto handle = std::make_shared<QueryParams>();
  set_query_param(handle, "x", ParamValue{std::int64_t{1}});
  // With two owners of the map, the next set has to copy it and point only `handle` at the copy. A
  // change in place would alter the parameters of a statement that is already running.
  const SharedQueryParams statement = handle;  // a statement takes a reference
  set_query_param(handle, "x", ParamValue{std::int64_t{2}});
  set_query_param(handle, "y", ParamValue{});
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*statement, "x")->data), 1);
  EXPECT_EQ(query_params_get(*statement, "y"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*handle, "x")->data), 2);
  // Unshared, the map is changed in place.
  const QueryParams* before = handle.get();
  // The earlier sets left `handle` with a copy of its own, so nothing else can observe this change
  // and the address stays the same. A copy here would show up as a new pointer.
  set_query_param(handle, "z", ParamValue{});
  EXPECT_EQ(handle.get(), before);
}

TEST(QueryParamMap, FailedSetLeavesMapUnchanged) {
  auto handle = std::make_shared<QueryParams>();
  set_query_param(handle, "x", ParamValue{std::int64_t{1}});
  // Any message will do here; what matters is that the set fails and, as the next line checks,
  // that the old value 1 is still in place afterwards.
  EXPECT_NE(failure_of([&] { set_query_param(handle, "x", ParamValue{std::nan("")}); }), "no failure");
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*handle, "x")->data), 1);
}
// ---- literals ----

TEST(ParamValueToExpr, ListShapes) {
  using L = std::vector<ParamValue>;
  const ParamValue i1{std::int64_t{1}}, i2{std::int64_t{2}}, f{2.5}, t{true}, fa{false};
  // An empty list has no element from which to choose a typed vector, so it becomes the general
  // list node.
  EXPECT_EQ(param_value_to_expr(ParamValue{L{}}), Expression(ql::ListV{}));
  // When the elements are all booleans or all integers, the list collapses into one primitive
  // holding a typed vector, not a list of separate expressions.
  EXPECT_EQ(param_value_to_expr(ParamValue{L{t, fa}}), Expression(ql::PrimV(std::vector<bool>{true, false})));
  EXPECT_EQ(param_value_to_expr(ParamValue{L{i1, i2}}), Expression(ql::PrimV(std::vector<std::int64_t>{1, 2})));
  // One integer and one float are enough to rule out the typed form. The integer is not widened to
  // 1.0; each element keeps its own type in a general list.
  ql::ListV mixed;
  mixed.elements = {Expression(ql::PrimV(std::int64_t{1})), Expression(ql::PrimV(2.5))};
  EXPECT_EQ(param_value_to_expr(ParamValue{L{i1, f}}), Expression(mixed));
  // The rule applies at each level separately: the inner lists are pure integers and become typed
  // vectors, while the outer one holds lists and so stays general.
  ql::ListV nested;
  nested.elements = {Expression(ql::PrimV(std::vector<std::int64_t>{1})),
                     Expression(ql::PrimV(std::vector<std::int64_t>{2}))};
  EXPECT_EQ(param_value_to_expr(ParamValue{L{ParamValue{L{i1}}, ParamValue{L{i2}}}}), Expression(nested));
}

TEST(ParamValueToExpr, MapsAndRowBatches) {
  ql::MapE map;
  map.entries = {ql::MapEntry{"a", Expression(ql::PrimV(std::int64_t{2}))},
                 ql::MapEntry{"b", Expression(ql::PrimV(std::int64_t{1}))}};
  // The literal takes the order of the parameter map, by key, so a precedes b here even though the
  // JSON names b first. The comparison depends on that order.
  EXPECT_EQ(param_value_to_expr(json(R"({"b":1,"a":2})")), Expression(map));

  auto batch = std::make_shared<RowBatch>();
  batch->columns = {"id", "name"};
  batch->rows.push_back({ParamValue{std::int64_t{1}}, ParamValue{std::string("x")}});
  // The second row has no name. Its map below has only an id entry: an absent cell drops the key
  // and does not produce a null literal.
  batch->rows.push_back({ParamValue{std::int64_t{2}}, std::nullopt});
  ql::MapE first, second;
  first.entries = {ql::MapEntry{"id", Expression(ql::PrimV(std::int64_t{1}))},
                   ql::MapEntry{"name", Expression(ql::PrimV(std::string("x")))}};
  second.entries = {ql::MapEntry{"id", Expression(ql::PrimV(std::int64_t{2}))}};
  ql::ListV rows;
  rows.elements = {Expression(first), Expression(second)};
  EXPECT_EQ(param_value_to_expr(ParamValue{std::shared_ptr<const RowBatch>(batch)}), Expression(rows));
}

// ---- substitution ----

QueryParams params_of(std::initializer_list<std::pair<std::string, ParamValue>> items) {
  // Going through set_query_param gives the tests the same name checks, value checks and ordering
  // as real callers. A repeated name keeps its last value.
  auto map = std::make_shared<QueryParams>();
  for (const auto& [k, v] : items) set_query_param(map, k, v);
  return *map;
}

Expression param(std::string name) { return Expression(ql::ParameterE{std::move(name)}); }

TEST(StatementParams, ReplacesReferencesEverywhere) {
  // MATCH (n {k: $a}) WHERE n.v = $b RETURN [$a, $b] AS l LIMIT $c
  ql::NodePattern node;
  node.var = "n";
  node.properties = {ql::MapEntry{"k", param("a")}};
  ql::MatchClause match;
  match.pattern = {ql::PathPattern{std::nullopt, {node}}};
  match.where_ = ql::Where{Expression(ql::ComparisonExpr{
      ql::ComparisonOp::Equals, types::Box<Expression>(Expression(ql::VarE{"n"})), types::Box<Expression>(param("b"))})};
  ql::ListV list;
  list.elements = {param("a"), param("b")};
  ql::ReturnClause ret;
  ret.exprs = {Expression(ql::Alias{types::Box<Expression>(Expression(list)), "l"})};
  ret.limit = ql::Limit{param("c")};
  // The references sit in four kinds of place: a pattern property, the WHERE comparison, a list
  // under an alias, and LIMIT. The same $a and $b each occur twice, so a value has to survive its
  // first use.
  ql::Statement statement = ql::QueryStatement{{match, ret}};

  const QueryParams params = params_of({{"a", ParamValue{std::int64_t{1}}},
                                        {"b", ParamValue{std::string("s")}},
                                        {"c", ParamValue{std::int64_t{5}}}});
  // The statement is rewritten in place, so the checks below read the literals out of the same
  // object that was passed in.
  check_statement_params(statement, params);
  const auto& clauses = std::get<ql::QueryStatement>(statement).clauses;
  const auto& m = std::get<ql::MatchClause>(clauses[0]);
  EXPECT_EQ(std::get<ql::NodePattern>(m.pattern[0].pattern[0]).properties[0].value,
            Expression(ql::PrimV(std::int64_t{1})));
  const auto& r = std::get<ql::ReturnClause>(clauses[1]);
  EXPECT_EQ(r.limit->count, Expression(ql::PrimV(std::int64_t{5})));
  const auto& alias = std::get<ql::Alias>(r.exprs[0].node);
  // Reaching this $b means walking through the alias and then into the list, so it shows that
  // nested expressions are visited too.
  EXPECT_EQ(std::get<ql::ListV>(alias.expr->node).elements[1], Expression(ql::PrimV(std::string("s"))));
}

TEST(StatementParams, MissingParameterNamesIt) {
  ql::ReturnClause ret;
  ret.exprs = {param("x")};
  ql::Statement statement = ql::QueryStatement{{ret}};
  EXPECT_EQ(failure_of([&] { check_statement_params(statement, QueryParams{}); }), "Usage error: missing query parameter $x");
  ql::ReturnClause constant;
  constant.exprs = {Expression(ql::PrimV(std::int64_t{1}))};
  ql::Statement plain = ql::QueryStatement{{constant}};
  // With no reference in the statement, an empty map is enough. There is nothing to compare: an
  // exception would fail the test.
  check_statement_params(plain, QueryParams{});
}

TEST(StatementParams, WholePropertyMapParameter) {
  // Stands for a pattern written with one parameter as its whole property map: a single entry
  // under a reserved key, whose value is the parameter expression.
  const auto marker = [] {
    return std::vector<ql::MapEntry>{ql::MapEntry{std::string(ql::kParameterPropertiesKey), param("props")}};
  };
  auto props = marker();
  // The marker entry gives way to the entries of the map, so one entry becomes two, with age ahead
  // of name because the map is ordered by key.
  expand_pattern_property_params(props, params_of({{"props", json(R"({"name":"Ann","age":3})")}}));
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].key, "age");
  EXPECT_EQ(props[1].value, Expression(ql::PrimV(std::string("Ann"))));

  // An empty map must remove the marker as well; if it stayed, the reserved key would be taken for
  // a real property.
  auto empty = marker();
  expand_pattern_property_params(empty, params_of({{"props", json("{}")}}));
  EXPECT_TRUE(empty.empty());

  auto scalar = marker();
  EXPECT_EQ(failure_of([&] { expand_pattern_property_params(scalar, params_of({{"props", json("3")}})); }),
            "Usage error: query parameter $props used as pattern properties must be a map");
  // The reserved key with a default expression in place of a parameter is an inconsistency in the
  // tree, not bad input from the caller, hence an internal error. It is reported even though the
  // parameter map is empty.
  std::vector<ql::MapEntry> broken{ql::MapEntry{std::string(ql::kParameterPropertiesKey), Expression()}};
  EXPECT_EQ(failure_of([&] { expand_pattern_property_params(broken, QueryParams{}); }),
            "Internal error: pattern property parameter marker did not contain a parameter");
}

TEST(StatementParams, DeepExpressionsDoNotExhaustTheStack) {
  // Builds (($x + 1) + 1) and so on, 200000 levels deep on the left side, with the only parameter
  // at the very bottom. One stack frame for each level would risk exhausting the stack, both in
  // the substitution and when the tree is destroyed at the end.
  Expression e = param("x");
  for (int i = 0; i < 200000; ++i)
    e = Expression(ql::ArithmeticExpr{ql::ArithmeticOp::Plus, types::Box<Expression>(std::move(e)),
                                      types::Box<Expression>(Expression(ql::PrimV(std::int64_t{1})))});
  substitute_params_in_expr(e, params_of({{"x", ParamValue{std::int64_t{7}}}}));
  // The descent is a loop for the same reason. It stops at the first node that is not an addition,
  // which must now be the literal 7.
  const Expression* leftmost = &e;
  while (const auto* op = std::get_if<ql::ArithmeticExpr>(&leftmost->node)) leftmost = &*op->left;
  EXPECT_EQ(*leftmost, Expression(ql::PrimV(std::int64_t{7})));
}

// ---- row-source cells ----

TEST(ParamValueToSql, Cells) {
  using types::CellBlob;
  // A boolean is stored as a one-byte blob and not as the integer 1, so that it stays distinct
  // from an integer cell such as the 4 below.
  EXPECT_EQ(param_value_to_sql(ParamValue{true}), types::StoredCell(CellBlob{std::string(1, '\x01')}));
  EXPECT_EQ(param_value_to_sql(ParamValue{std::int64_t{4}}), types::StoredCell(std::int64_t{4}));
  // Returns the position of the active alternative in the decoded list's items, which tells the
  // storage kinds apart. A value that was not stored as a blob makes std::get throw.
  const auto decode = [](const ParamValue& v) {
    const auto cell = param_value_to_sql(v);
    auto value = types::decode_property_blob(std::get<CellBlob>(cell).bytes);
    EXPECT_TRUE(value.has_value());
    return std::get<types::Box<types::ListValue>>(value->data)->items.index();
  };
  // Unlike the literal form, where an empty list is a general list, an empty list in a cell is
  // stored as a boolean list.
  EXPECT_EQ(decode(json("[]")), 2u);         // Bool list
  EXPECT_EQ(decode(json("[1,2]")), 3u);      // Int64 list
  EXPECT_EQ(decode(json(R"(["a",null])")), 0u);  // generic
  // Maps have no cell form, neither as the value itself nor inside a list, and the two cases carry
  // different messages.
  EXPECT_EQ(failure_of([&] { param_value_to_sql(json(R"({"a":1})")); }),
            "Usage error: query parameter row source map value is not storable");
  EXPECT_EQ(failure_of([&] { param_value_to_sql(json(R"([{"a":1}])")); }),
            "Usage error: query parameter row source list value is not storable");
}

}  // namespace
}  // namespace zarn
