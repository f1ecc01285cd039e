// Query parameter values, the host's forms of them, and their binding into
// syntax trees.

#include "core/query_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/params/row_map_input.h"
#include "types/json_value.h"
#include "types/property_codec.h"

namespace zarn {
namespace {

using ql::Expression;

std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

ParamValue json(std::string_view text) { return json_text_value(text); }

bool same(const ParamValue& a, const ParamValue& b);

bool same_batch(const RowBatch& a, const RowBatch& b) {
  if (a.columns != b.columns || a.rows.size() != b.rows.size()) return false;
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    if (a.rows[r].size() != b.rows[r].size()) return false;
    for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
      const auto& x = a.rows[r][c];
      const auto& y = b.rows[r][c];
      if (x.has_value() != y.has_value() || (x && !same(*x, *y))) return false;
    }
  }
  return true;
}

bool same(const ParamValue& a, const ParamValue& b) {
  if (a.data.index() != b.data.index()) return false;
  if (const auto* l = std::get_if<std::vector<ParamValue>>(&a.data)) {
    const auto& r = std::get<std::vector<ParamValue>>(b.data);
    return l->size() == r.size() && std::equal(l->begin(), l->end(), r.begin(), same);
  }
  if (const auto* m = std::get_if<ParamMap>(&a.data)) {
    const auto& n = std::get<ParamMap>(b.data);
    return m->size() == n.size() && std::equal(m->begin(), m->end(), n.begin(), [](const auto& x, const auto& y) {
             return x.first == y.first && same(x.second, y.second);
           });
  }
  if (const auto* batch = std::get_if<std::shared_ptr<const RowBatch>>(&a.data))
    return same_batch(**batch, *std::get<std::shared_ptr<const RowBatch>>(b.data));
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return true;
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                           std::is_same_v<T, double> || std::is_same_v<T, std::string>)
          return x == std::get<T>(b.data);
        else return false;
      },
      a.data);
}

// ---- JSON and value checks ----

TEST(QueryParamJson, NumbersAndContainers) {
  EXPECT_EQ(failure_of([] { json("9223372036854775808"); }), "JSON integer does not fit Cypher INTEGER");
  EXPECT_EQ(std::get<std::int64_t>(json("-9223372036854775808").data), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(std::get<std::int64_t>(json("9223372036854775807").data), std::numeric_limits<std::int64_t>::max());
  const double negative_zero = std::get<double>(json("-0").data);
  EXPECT_TRUE(negative_zero == 0.0 && std::signbit(negative_zero));
  EXPECT_EQ(std::get<double>(json("1.0").data), 1.0);
}

TEST(QueryParamJson, ObjectKeysAscendingLastDuplicateWins) {
  const ParamValue v = json(R"({"b":1,"a":2,"b":3})");
  const auto& map = std::get<ParamMap>(v.data);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, "a");
  EXPECT_EQ(map[1].first, "b");
  EXPECT_EQ(std::get<std::int64_t>(map[1].second.data), 3);
}

TEST(QueryParamJson, ParseFailuresAreArgumentErrors) {
  for (const char* text : {"", "[1,", "{\"a\"}"}) {
    try {
      json(text);
      ADD_FAILURE() << text;
    } catch (const ParamInputError& e) {
      EXPECT_EQ(e.fault(), InputFault::Argument) << text;
    }
  }
}

TEST(QueryParamValue, NonFiniteFloatsRefusedAtAnyDepth) {
  const double inf = std::numeric_limits<double>::infinity();
  const ParamValue nested{std::vector<ParamValue>{ParamValue{std::int64_t{1}},
                                                  ParamValue{ParamMap{{"x", ParamValue{inf}}}}}};
  for (const ParamValue& v : {ParamValue{std::nan("")}, nested})
    EXPECT_EQ(failure_of([&] { check_query_param_value(v); }), "floating point query parameters must be finite");
  auto ragged = std::make_shared<RowBatch>();
  ragged->columns = {"a", "b"};
  ragged->rows.push_back({ParamValue{std::int64_t{1}}});
  EXPECT_EQ(failure_of([&] { check_query_param_value(ParamValue{std::shared_ptr<const RowBatch>(ragged)}); }),
            "query parameter row batch row width does not match column count");
}

// ---- the shared map ----

TEST(QueryParamMap, NamesAreCheckedAndReplaced) {
  auto params = std::make_shared<QueryParams>();
  EXPECT_EQ(failure_of([&] { set_query_param(params, "$x", ParamValue{}); }),
            "query parameter name should not include the leading `$`");
  EXPECT_EQ(failure_of([&] { set_query_param(params, "", ParamValue{}); }), "query parameter name cannot be empty");
  set_query_param(params, "x", ParamValue{std::int64_t{1}});
  set_query_param(params, "a", ParamValue{std::int64_t{2}});
  set_query_param(params, "x", ParamValue{std::int64_t{3}});
  ASSERT_EQ(params->size(), 2u);
  EXPECT_EQ((*params)[0].first, "a");
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*params, "x")->data), 3);
  EXPECT_EQ(query_params_get(*params, "y"), nullptr);
}

TEST(QueryParamMap, CopyOnWriteKeepsWhatAStatementStartedWith) {
  auto handle = std::make_shared<QueryParams>();
  set_query_param(handle, "x", ParamValue{std::int64_t{1}});
  const SharedQueryParams statement = handle;  // a statement takes a reference
  set_query_param(handle, "x", ParamValue{std::int64_t{2}});
  set_query_param(handle, "y", ParamValue{});
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*statement, "x")->data), 1);
  EXPECT_EQ(query_params_get(*statement, "y"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*handle, "x")->data), 2);
  // Unshared, the map is changed in place.
  const QueryParams* before = handle.get();
  set_query_param(handle, "z", ParamValue{});
  EXPECT_EQ(handle.get(), before);
}

TEST(QueryParamMap, FailedSetLeavesMapUnchanged) {
  auto handle = std::make_shared<QueryParams>();
  set_query_param(handle, "x", ParamValue{std::int64_t{1}});
  EXPECT_NE(failure_of([&] { set_query_param(handle, "x", ParamValue{std::nan("")}); }), "no failure");
  EXPECT_EQ(std::get<std::int64_t>(query_params_get(*handle, "x")->data), 1);
}

// ---- host row-map forms ----

zarn_cell int_cell(std::int64_t i) { return zarn_cell{ZARN_CELL_INT, i, 0, nullptr, 0}; }
zarn_cell text_cell(std::string_view s) {
  return zarn_cell{ZARN_CELL_TEXT, 0, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
zarn_cell json_cell(std::string_view s) {
  return zarn_cell{ZARN_CELL_JSON, 0, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
zarn_str_view view(std::string_view s) { return {s.data(), s.size()}; }

// Rows {id: 1, name: 'x', tags: [1,2]}, {id: 2}, {name: 'y'} in every form.
class RowMapForms : public ::testing::Test {
 protected:
  const zarn_str_view columns_[3] = {view("id"), view("name"), view("tags")};
  const std::string bytes_ = "x[1,2]y";
  const std::uint8_t present_[9] = {1, 1, 1, 1, 0, 0, 0, 1, 0};
  const std::int32_t types_[9] = {2, 4, 5, 2, 2, 0, 0, 4, 0};
  const std::int64_t i64_[9] = {1, 0, 0, 2, 99, 0, 0, 0, 0};
  const double f64_[9] = {};
  const std::uint64_t offsets_[9] = {0, 0, 1, 0, 0, 0, 0, 6, 0};
  const std::uint64_t lengths_[9] = {0, 1, 5, 0, 0, 0, 0, 1, 0};

  template <class Type, class Offset>
  ParamValue packed() {
    Type types[9];
    Offset offsets[9], lengths[9];
    for (int k = 0; k < 9; ++k) {
      types[k] = static_cast<Type>(types_[k]);
      offsets[k] = static_cast<Offset>(offsets_[k]);
      lengths[k] = static_cast<Offset>(lengths_[k]);
    }
    return row_maps_from_packed(PackedColumns<Type, Offset>{
        3, columns_, 3, types, i64_, f64_, offsets, lengths, reinterpret_cast<const std::uint8_t*>(bytes_.data()),
        bytes_.size(), present_});
  }
};

TEST_F(RowMapForms, EveryFormBuildsTheSameBatch) {
  const zarn_row_map_entry entries[] = {
      {2, view("name"), text_cell("y")}, {0, view("id"), int_cell(7)},      {0, view("name"), text_cell("x")},
      {0, view("tags"), json_cell("[1,2]")}, {1, view("id"), int_cell(2)}, {0, view("id"), int_cell(1)},
  };
  const ParamValue from_entries = row_maps_from_entries(3, entries, std::size(entries));
  const zarn_cell cells[9] = {int_cell(1), text_cell("x"), json_cell("[1,2]"), int_cell(2), int_cell(99), {},
                              {},          text_cell("y"), {}};
  const ParamValue from_cells = row_maps_from_cells(3, columns_, 3, cells, present_);
  EXPECT_TRUE(same(from_entries, from_cells));
  EXPECT_TRUE(same(from_entries, packed<std::int32_t, std::uint64_t>()));
  EXPECT_TRUE(same(from_entries, packed<std::int32_t, std::uint32_t>()));
  EXPECT_TRUE(same(from_entries, packed<std::uint8_t, std::uint32_t>()));
  const auto& batch = *std::get<std::shared_ptr<const RowBatch>>(from_entries.data);
  EXPECT_EQ(batch.columns, (std::vector<std::string>{"id", "name", "tags"}));
  EXPECT_FALSE(batch.rows[1][1].has_value());  // absent even though its type byte says integer
}

TEST_F(RowMapForms, RowsNoEntryNamesAreEmptyMaps) {
  const zarn_row_map_entry entries[] = {{0, view("a"), int_cell(1)}, {2, view("a"), int_cell(3)}};
  const ParamValue value = row_maps_from_entries(3, entries, 2);
  const auto& batch = *std::get<std::shared_ptr<const RowBatch>>(value.data);
  ASSERT_EQ(batch.rows.size(), 3u);
  EXPECT_FALSE(batch.rows[1][0].has_value());
  const auto empty = row_maps_from_cells(0, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(std::get<std::shared_ptr<const RowBatch>>(empty.data)->rows.empty());
}

TEST_F(RowMapForms, Refusals) {
  const zarn_row_map_entry outside[] = {{3, view("a"), int_cell(1)}};
  EXPECT_EQ(failure_of([&] { row_maps_from_entries(3, outside, 1); }),
            "query parameter row-map entry row index 3 is outside row count 3");
  EXPECT_EQ(failure_of([&] { row_maps_from_entries(1, nullptr, 1); }),
            "query parameter row-map entries pointer is null");
  EXPECT_EQ(failure_of([&] { row_maps_from_cells(SIZE_MAX, columns_, 3, nullptr, nullptr); }),
            "query parameter row-map cell count overflow");
  const std::uint32_t off[1] = {5}, len[1] = {9};
  const std::int32_t text_type[1] = {4};
  const std::uint8_t bad_type[1] = {9};
  const std::int64_t i[1] = {};
  const double f[1] = {};
  const std::string bytes = "abcdefgh";
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::int32_t, std::uint32_t>{1, columns_, 1, text_type, i, f, off,
                                                                              len, b, bytes.size(), nullptr});
            }),
            "query parameter row-map text byte range is out of bounds");
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::uint8_t, std::uint32_t>{1, columns_, 1, bad_type, i, f, off,
                                                                              len, b, bytes.size(), nullptr});
            }),
            "query parameter row-map cell type is invalid");
  const std::uint64_t big_off[1] = {UINT64_MAX}, one[1] = {1};
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::int32_t, std::uint64_t>{1, columns_, 1, text_type, i, f,
                                                                              big_off, one, b, bytes.size(), nullptr});
            }),
            "query parameter row-map text byte range overflow");
  EXPECT_EQ(failure_of([&] {
              row_maps_from_packed(PackedColumns<std::int32_t, std::uint64_t>{1, columns_, 1, nullptr, i, f, nullptr,
                                                                              nullptr, b, bytes.size(), nullptr});
            }),
            "query parameter row-map cell types pointer is null");
}

// ---- literals ----

TEST(ParamValueToExpr, ListShapes) {
  using L = std::vector<ParamValue>;
  const ParamValue i1{std::int64_t{1}}, i2{std::int64_t{2}}, f{2.5}, t{true}, fa{false};
  EXPECT_EQ(param_value_to_expr(ParamValue{L{}}), Expression(ql::ListV{}));
  EXPECT_EQ(param_value_to_expr(ParamValue{L{t, fa}}), Expression(ql::PrimV(std::vector<bool>{true, false})));
  EXPECT_EQ(param_value_to_expr(ParamValue{L{i1, i2}}), Expression(ql::PrimV(std::vector<std::int64_t>{1, 2})));
  ql::ListV mixed;
  mixed.elements = {Expression(ql::PrimV(std::int64_t{1})), Expression(ql::PrimV(2.5))};
  EXPECT_EQ(param_value_to_expr(ParamValue{L{i1, f}}), Expression(mixed));
  ql::ListV nested;
  nested.elements = {Expression(ql::PrimV(std::vector<std::int64_t>{1})),
                     Expression(ql::PrimV(std::vector<std::int64_t>{2}))};
  EXPECT_EQ(param_value_to_expr(ParamValue{L{ParamValue{L{i1}}, ParamValue{L{i2}}}}), Expression(nested));
}

TEST(ParamValueToExpr, MapsAndRowBatches) {
  ql::MapE map;
  map.entries = {ql::MapEntry{"a", Expression(ql::PrimV(std::int64_t{2}))},
                 ql::MapEntry{"b", Expression(ql::PrimV(std::int64_t{1}))}};
  EXPECT_EQ(param_value_to_expr(json(R"({"b":1,"a":2})")), Expression(map));

  auto batch = std::make_shared<RowBatch>();
  batch->columns = {"id", "name"};
  batch->rows.push_back({ParamValue{std::int64_t{1}}, ParamValue{std::string("x")}});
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
  ql::Statement statement = ql::QueryStatement{{match, ret}};

  const QueryParams params = params_of({{"a", ParamValue{std::int64_t{1}}},
                                        {"b", ParamValue{std::string("s")}},
                                        {"c", ParamValue{std::int64_t{5}}}});
  check_statement_params(statement, params);
  const auto& clauses = std::get<ql::QueryStatement>(statement).clauses;
  const auto& m = std::get<ql::MatchClause>(clauses[0]);
  EXPECT_EQ(std::get<ql::NodePattern>(m.pattern[0].pattern[0]).properties[0].value,
            Expression(ql::PrimV(std::int64_t{1})));
  const auto& r = std::get<ql::ReturnClause>(clauses[1]);
  EXPECT_EQ(r.limit->count, Expression(ql::PrimV(std::int64_t{5})));
  const auto& alias = std::get<ql::Alias>(r.exprs[0].node);
  EXPECT_EQ(std::get<ql::ListV>(alias.expr->node).elements[1], Expression(ql::PrimV(std::string("s"))));
}

TEST(StatementParams, MissingParameterNamesIt) {
  ql::ReturnClause ret;
  ret.exprs = {param("x")};
  ql::Statement statement = ql::QueryStatement{{ret}};
  EXPECT_EQ(failure_of([&] { check_statement_params(statement, QueryParams{}); }), "missing query parameter $x");
  ql::ReturnClause constant;
  constant.exprs = {Expression(ql::PrimV(std::int64_t{1}))};
  ql::Statement plain = ql::QueryStatement{{constant}};
  check_statement_params(plain, QueryParams{});
}

TEST(StatementParams, WholePropertyMapParameter) {
  const auto marker = [] {
    return std::vector<ql::MapEntry>{ql::MapEntry{std::string(ql::kParameterPropertiesKey), param("props")}};
  };
  auto props = marker();
  expand_pattern_property_params(props, params_of({{"props", json(R"({"name":"Ann","age":3})")}}));
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].key, "age");
  EXPECT_EQ(props[1].value, Expression(ql::PrimV(std::string("Ann"))));

  auto empty = marker();
  expand_pattern_property_params(empty, params_of({{"props", json("{}")}}));
  EXPECT_TRUE(empty.empty());

  auto scalar = marker();
  EXPECT_EQ(failure_of([&] { expand_pattern_property_params(scalar, params_of({{"props", json("3")}})); }),
            "query parameter $props used as pattern properties must be a map");
  std::vector<ql::MapEntry> broken{ql::MapEntry{std::string(ql::kParameterPropertiesKey), Expression()}};
  EXPECT_EQ(failure_of([&] { expand_pattern_property_params(broken, QueryParams{}); }),
            "internal error: pattern property parameter marker did not contain a parameter");
}

TEST(StatementParams, DeepExpressionsDoNotExhaustTheStack) {
  Expression e = param("x");
  for (int i = 0; i < 200000; ++i)
    e = Expression(ql::ArithmeticExpr{ql::ArithmeticOp::Plus, types::Box<Expression>(std::move(e)),
                                      types::Box<Expression>(Expression(ql::PrimV(std::int64_t{1})))});
  substitute_params_in_expr(e, params_of({{"x", ParamValue{std::int64_t{7}}}}));
  const Expression* leftmost = &e;
  while (const auto* op = std::get_if<ql::ArithmeticExpr>(&leftmost->node)) leftmost = &*op->left;
  EXPECT_EQ(*leftmost, Expression(ql::PrimV(std::int64_t{7})));
}

// ---- row-source cells ----

TEST(ParamValueToSql, Cells) {
  using types::CellBlob;
  EXPECT_EQ(param_value_to_sql(ParamValue{true}), types::StoredCell(CellBlob{std::string(1, '\x01')}));
  EXPECT_EQ(param_value_to_sql(ParamValue{std::int64_t{4}}), types::StoredCell(std::int64_t{4}));
  const auto decode = [](const ParamValue& v) {
    const auto cell = param_value_to_sql(v);
    auto value = types::decode_property_blob(std::get<CellBlob>(cell).bytes);
    EXPECT_TRUE(value.has_value());
    return std::get<types::Box<types::ListValue>>(value->data)->items.index();
  };
  EXPECT_EQ(decode(json("[]")), 2u);         // Bool list
  EXPECT_EQ(decode(json("[1,2]")), 3u);      // Int64 list
  EXPECT_EQ(decode(json(R"(["a",null])")), 0u);  // generic
  EXPECT_EQ(failure_of([&] { param_value_to_sql(json(R"({"a":1})")); }),
            "query parameter row source map value is not storable");
  EXPECT_EQ(failure_of([&] { param_value_to_sql(json(R"([{"a":1}])")); }),
            "query parameter row source list value is not storable");
}

}  // namespace
}  // namespace zarn
