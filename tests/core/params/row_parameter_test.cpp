// The row parameter of a bulk write: which parameters stay unbound while a
// statement is prepared, the statement binding everything else, and the rows
// read back by column.

#include "core/params/row_parameter.h"

#include <gtest/gtest.h>

#include "core/engine/cypher_parse.h"
#include "types/json_value.h"
#include "types/sql_literal.h"

namespace zarn {
namespace {

ParamValue row_test_json(std::string_view text) { return json_to_cypher_value(*types::parse_json(text)); }

// Only the first statement of the text is used, so each test passes a single one.
engine::EngineStatement row_test_statement(const char* cypher) {
  return engine::clauses_to_engine_statements(std::move(engine::parse_cypher(cypher).front()));
}

// Both names are set for every case, so a statement that leaves out $x or $rows shows that unused
// parameters do no harm.
SharedQueryParams row_test_params(std::string_view rows_json) {
  auto params = std::make_shared<QueryParams>();
  set_query_param(params, "rows", row_test_json(rows_json));
  set_query_param(params, "x", row_test_json("5"));
  return params;
}

// Binds each statement with its rows and checks whether the rows parameter was held back, then
// binds it too where it was.
TEST(RowParameter, OnlyRowsOfPlainValuesStayUnbound) {
  struct Case {
    const char* cypher;
    const char* rows;
    bool unbound;
  };
  // Rows stay unbound when the first clause unwinds them and each is a map of plain values; [1, 2]
  // passes as a value, and so does having no rows at all. A nested map, a list of strings, a list
  // mixing 1 and 2.5, rows that are not maps, a parameter that is no list, and an UNWIND after a
  // MATCH all lead to ordinary binding.
  for (const Case& c : std::initializer_list<Case>{
           {"UNWIND $rows AS r CREATE (:P {id: r.id, x: $x})", R"([{"id": 1, "s": "a", "b": true, "l": [1, 2]}])", true},
           {"UNWIND $rows AS r CREATE (:P {id: r.id})", "[]", true},
           {"UNWIND $rows AS r CREATE (:P {id: r.id})", R"([{"id": {"nested": 1}}])", false},
           {"UNWIND $rows AS r CREATE (:P {id: r.id})", R"([{"id": ["a"]}])", false},
           {"UNWIND $rows AS r CREATE (:P {id: r.id})", R"([{"id": [1, 2.5]}])", false},
           {"UNWIND $rows AS r CREATE (:P {id: r.id})", R"([1, 2])", false},
           {"UNWIND $x AS r CREATE (:P {id: r})", R"([{"id": 1}])", false},
           {"MATCH (n) UNWIND $rows AS r CREATE (:P {id: r.id})", R"([{"id": 1}])", false},
       }) {
    engine::EngineStatement statement = row_test_statement(c.cypher);
    // A null result means that everything was bound into the statement. Otherwise the result
    // carries the rows and the statement still refers to them.
    const auto rows = bind_all_but_row_parameter(statement, row_test_params(c.rows));
    EXPECT_EQ(rows != nullptr, c.unbound) << c.cypher << " " << c.rows;
    const auto& clauses = std::get<ql::QueryStatement>(statement).clauses;
    // The MATCH case has no UNWIND in front, so this is null there and counts as no parameter
    // left.
    const auto* unwind = std::get_if<ql::UnwindClause>(&clauses.front());
    const bool parameter_left = unwind != nullptr && std::holds_alternative<ql::ParameterE>(unwind->expr.node);
    EXPECT_EQ(parameter_left, c.unbound) << c.cypher;
    // Every other parameter is bound either way.
    EXPECT_FALSE(statement_takes_params(statement) && !c.unbound) << c.cypher;
    if (rows) {
      // Binding the rows afterwards must complete the statement, leaving the same state as if
      // nothing had been held back.
      bind_row_parameter(statement, *rows);
      EXPECT_FALSE(statement_takes_params(statement)) << c.cypher;
    }
  }
}

TEST(RowParameter, RowsReadByColumnWithMissingKeysNull) {
  engine::EngineStatement statement = row_test_statement("UNWIND $rows AS r CREATE (:P {id: r.id})");
  const auto rows =
      bind_all_but_row_parameter(statement, row_test_params(R"([{"id": 1, "s": "a"}, {"s": "b"}, {"id": 3}])"));
  ASSERT_NE(rows, nullptr);
  // The columns come in the order asked for, not in key order, and "none" is a key that no row
  // has.
  const engine::SharedBoundRows bound = row_parameter_rows(*rows, {"s", "id", "none"});
  ASSERT_EQ(bound->row_count(), 3u);
  std::string cells;
  for (std::uint64_t r = 0; r < bound->row_count(); ++r)
    for (std::size_t c = 0; c < 3; ++c) cells += types::sql_literal_from_cell(types::stored_cell_as_ref(bound->cell(r, c))) + " ";
  // Three cells a row, in the order s, id, none: the first row gives 'a' 1 NULL, the second lacks
  // id and gives 'b' NULL NULL, the third lacks s and gives NULL 3 NULL.
  EXPECT_EQ(cells, "'a' 1 NULL 'b' NULL NULL NULL 3 NULL ");
}

}  // namespace
}  // namespace zarn
