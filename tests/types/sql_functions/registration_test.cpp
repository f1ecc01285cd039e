// Registration: every function exists with its argument counts and flags,
// errors reach SQLite with their exact text and code, and no registration is
// missing or extra.

#include <set>
#include <tuple>

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

// One row of SQLite's function list, made comparable so that whole registrations can be checked as
// sets.
struct Registered {
  std::string name;
  // -1 stands for a function that takes a variable number of arguments.
  int narg;
  std::string type;  // "s" scalar, "a" aggregate
  int flags;
  // The defaulted comparison gives the ordering std::multiset needs and also the equality that
  // EXPECT_EQ uses. It runs over name, narg, type and flags in that order, so a change in any of
  // them makes two entries differ.
  auto operator<=>(const Registered&) const = default;
};

class RegistrationTest : public SqlFunctionTest {
 protected:
  // Reads the registrations back from the connection itself. A multiset keeps identical rows
  // apart, so a doubled entry would show up in the comparison. If the prepare fails, stmt stays
  // null, the step does not return a row, and the result is an empty set after the recorded
  // failure.
  std::multiset<Registered> registered() {
    std::multiset<Registered> out;
    sqlite3_stmt* stmt = nullptr;
    // An underscore is a wildcard in LIKE, so it is escaped to match literally; the doubled
    // backslashes are C++ escapes for the single one SQL sees. The prefix also leaves out the
    // tagged() helper that the fixture registers on the same connection.
    const char* sql =
        "SELECT name, narg, type, flags FROM pragma_function_list "
        "WHERE name LIKE 'zarn\\_%' ESCAPE '\\'";
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Text returned by sqlite3_column_text is valid only until the next step, so it is copied
      // into std::string members here, inside the loop.
      out.insert({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_int(stmt, 1),
                  reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)), sqlite3_column_int(stmt, 3)});
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

// Compares the full table in both directions: an entry missing from the connection, an extra one,
// or one with another argument count, type or flags fails the test. Adding or removing a function
// means changing this table and the totals below it.
TEST_F(RegistrationTest, EveryEntryIsRegisteredOnAFreshConnection) {
  // The two flag values differ only in the bit 0x800. The entries without it are
  // zarn_cypher_type_error, zarn_cypher_realtime_millis, zarn_cypher_temporal_current and
  // zarn_cypher_random_uuid.
  constexpr int kPure = 0x200800;
  constexpr int kClock = 0x200000;
  // The order of the lines does not matter, as the multiset sorts them. zarn_cypher_round and
  // zarn_cypher_substring appear twice because SQLite lists each argument count as its own entry.
  const std::multiset<Registered> expected = {
      {"zarn_value_to_json_text", 1, "s", kPure}, {"zarn_value_to_display_text", 1, "s", kPure},
      {"zarn_cypher_sort_key", 1, "s", kPure}, {"zarn_cypher_to_boolean", 1, "s", kPure},
      {"zarn_cypher_to_integer", 1, "s", kPure}, {"zarn_cypher_to_float", 1, "s", kPure},
      {"zarn_cypher_to_string", 1, "s", kPure}, {"zarn_cypher_labels_node_id", 1, "s", kPure},
      {"zarn_cypher_type_edge_id", 1, "s", kPure}, {"zarn_cypher_graph_entity_kind", 1, "s", kPure},
      {"zarn_cypher_graph_entity_id", 1, "s", kPure}, {"zarn_cypher_eq", 2, "s", kPure},
      {"zarn_cypher_ne", 2, "s", kPure}, {"zarn_cypher_in_list", 2, "s", kPure},
      {"zarn_cypher_lt", 2, "s", kPure},
      {"zarn_cypher_lte", 2, "s", kPure}, {"zarn_cypher_gt", 2, "s", kPure},
      {"zarn_cypher_gte", 2, "s", kPure}, {"zarn_cypher_plus", 2, "s", kPure},
      {"zarn_cypher_plus_chain", -1, "s", kPure}, {"zarn_cypher_sub", 2, "s", kPure},
      {"zarn_cypher_mul", 2, "s", kPure}, {"zarn_cypher_div", 2, "s", kPure},
      {"zarn_cypher_mod", 2, "s", kPure},
      {"zarn_cypher_pow", 2, "s", kPure}, {"zarn_cypher_sqrt", 1, "s", kPure}, {"zarn_cypher_abs", 1, "s", kPure},
      {"zarn_cypher_ceil", 1, "s", kPure},
      {"zarn_cypher_round", 1, "s", kPure}, {"zarn_cypher_round", 2, "s", kPure},
      {"zarn_cypher_vector_similarity_cosine", 2, "s", kPure},
      {"zarn_cypher_canonical_property_value", 1, "s", kPure},
      {"zarn_cypher_storable_property_value", 1, "s", kPure},
      {"zarn_cypher_type_error", 1, "s", kClock},
      {"zarn_cypher_numeric_aggregand", 2, "s", kPure},
      {"zarn_cypher_checked_argument", 3, "s", kPure},
      {"zarn_cypher_substring", 2, "s", kPure}, {"zarn_cypher_substring", 3, "s", kPure},
      {"zarn_cypher_list_slice", 5, "s", kPure}, {"zarn_cypher_size", 1, "s", kPure},
      {"zarn_cypher_all", 1, "s", kPure}, {"zarn_cypher_any", 1, "s", kPure},
      {"zarn_cypher_single", 1, "s", kPure}, {"zarn_cypher_reverse", 1, "s", kPure},
      {"zarn_cypher_temporal_add", 2, "s", kPure}, {"zarn_cypher_temporal_sub", 2, "s", kPure},
      {"zarn_cypher_temporal_mul", 2, "s", kPure}, {"zarn_cypher_temporal_div", 2, "s", kPure},
      {"zarn_cypher_temporal_component", 2, "s", kPure},
      {"zarn_cypher_realtime_millis", 0, "s", kClock},
      {"zarn_cypher_temporal_current", -1, "s", kClock},
      {"zarn_cypher_temporal_from_string", 2, "s", kPure},
      {"zarn_cypher_temporal_from_map", -1, "s", kPure},
      {"zarn_cypher_temporal_truncate", -1, "s", kPure},
      {"zarn_cypher_duration_between", 3, "s", kPure},
      {"zarn_cypher_datetime_fromepoch", 2, "s", kPure},
      {"zarn_cypher_datetime_fromepochmillis", 1, "s", kPure},
      {"zarn_cypher_bool_and", 2, "s", kPure}, {"zarn_cypher_bool_or", 2, "s", kPure},
      {"zarn_cypher_bool_xor", 2, "s", kPure}, {"zarn_cypher_bool_not", 1, "s", kPure},
      {"zarn_cypher_to_upper", 1, "s", kPure}, {"zarn_cypher_to_lower", 1, "s", kPure}, {"zarn_cypher_trim", 1, "s", kPure},
      {"zarn_cypher_ltrim", 1, "s", kPure}, {"zarn_cypher_rtrim", 1, "s", kPure}, {"zarn_cypher_replace", 3, "s", kPure},
      {"zarn_cypher_left", 2, "s", kPure}, {"zarn_cypher_right", 2, "s", kPure}, {"zarn_cypher_length", 1, "s", kPure},
      {"zarn_cypher_floor", 1, "s", kPure}, {"zarn_cypher_exp", 1, "s", kPure}, {"zarn_cypher_log", 1, "s", kPure},
      {"zarn_cypher_log10", 1, "s", kPure}, {"zarn_cypher_e", 0, "s", kPure}, {"zarn_cypher_pi", 0, "s", kPure},
      {"zarn_cypher_sin", 1, "s", kPure}, {"zarn_cypher_cos", 1, "s", kPure}, {"zarn_cypher_tan", 1, "s", kPure},
      {"zarn_cypher_cot", 1, "s", kPure}, {"zarn_cypher_asin", 1, "s", kPure}, {"zarn_cypher_acos", 1, "s", kPure},
      {"zarn_cypher_atan", 1, "s", kPure}, {"zarn_cypher_atan2", 2, "s", kPure}, {"zarn_cypher_haversin", 1, "s", kPure},
      {"zarn_cypher_degrees", 1, "s", kPure}, {"zarn_cypher_radians", 1, "s", kPure}, {"zarn_cypher_to_string_or_null", 1, "s", kPure},
      {"zarn_cypher_to_integer_or_null", 1, "s", kPure}, {"zarn_cypher_to_float_or_null", 1, "s", kPure}, {"zarn_cypher_to_boolean_or_null", 1, "s", kPure},
      {"zarn_cypher_random_uuid", 0, "s", kClock}, {"zarn_json_element_value", 1, "s", kPure},
      {"zarn_cypher_path_nodes", 1, "s", kPure}, {"zarn_cypher_path_relationships", 1, "s", kPure},
      {"zarn_held_entity_keys", 2, "s", kPure}, {"zarn_held_entities_now", 3, "s", kPure},
      {"zarn_held_row_value", 3, "s", kPure},
      {"zarn_cypher_min", 1, "a", kPure}, {"zarn_cypher_max", 1, "a", kPure},
      {"zarn_cypher_collect", 1, "a", kPure}, {"zarn_cypher_collect_distinct", 1, "a", kPure},
      {"zarn_cypher_percentile_disc", 2, "a", kPure},
      {"zarn_cypher_percentile_cont", 2, "a", kPure},
  };
  const std::multiset<Registered> actual = registered();
  EXPECT_EQ(actual, expected);

  // Collecting bare names folds the different argument counts of one function into a single
  // element.
  std::set<std::string> names;
  std::size_t scalars = 0, aggregates = 0;
  for (const auto& r : actual) {
    names.insert(r.name);
    (r.type == "a" ? aggregates : scalars)++;
  }
  // Counts entries, not names, so the second forms of round and substring are included.
  EXPECT_EQ(scalars, 98u);
  EXPECT_EQ(aggregates, 6u);
  // 98 scalar entries less the two second forms leave 96 names, and the 6 aggregates add one name
  // each.
  EXPECT_EQ(names.size(), 96u + 6u);
}

// SQLite itself rejects a wrong argument count while compiling the statement, which is why these
// results start with "prepare error" and no function body runs. The last four cases show that both
// registered forms of round and substring do reach their bodies; round(2.25, 1) gives 2.3, so the
// half goes up here.
TEST_F(RegistrationTest, ArgumentCountsOutsideTheTableAreRefusedBySqlite) {
  expect_cases({
      {"zarn_cypher_all(1, 2)", "prepare error: wrong number of arguments to function zarn_cypher_all()"},
      {"zarn_cypher_round(1, 2, 3)",
       "prepare error: wrong number of arguments to function zarn_cypher_round()"},
      {"zarn_cypher_substring('abc')",
       "prepare error: wrong number of arguments to function zarn_cypher_substring()"},
      {"zarn_cypher_round(2.5)", "3.0"},
      {"zarn_cypher_round(2.25, 1)", "2.3"},
      {"zarn_cypher_substring('abc', 1)", "'bc'"},
      {"zarn_cypher_substring('abc', 1, 1)", "'b'"},
  });
}

// Checks that a failing body ends the statement with its own message and an extended result code,
// once for a scalar function and once for an aggregate.
TEST_F(RegistrationTest, BodyErrorsFailTheStatementWithTheirTextAndConstraintFunctionCode) {
  EXPECT_EQ(eval("zarn_cypher_sqrt('a')"), "error: TypeError: sqrt() argument must be numeric");
  // query() stores the code only when a step fails, so it has to be read right after the failing
  // call. The fixture turns extended codes on; without that the statement would report the plain
  // constraint code.
  EXPECT_EQ(last_error_code_, SQLITE_CONSTRAINT_FUNCTION);
  // The extended code packs a subcode above the primary one: 19 + 4 * 256 = 1043. The literal pins
  // the number as well as the constant's name.
  EXPECT_EQ(last_error_code_, 1043);
  // The subquery supplies one row, so the aggregate has input and its percentile check on 1.5 is
  // reached.
  EXPECT_EQ(query("SELECT zarn_cypher_percentile_cont(x, 1.5) FROM (SELECT 1 AS x)"),
            "error: ArgumentError: NumberOutOfRange: percentile must be between 0.0 and 1.0");
  EXPECT_EQ(last_error_code_, 1043);
}

TEST_F(RegistrationTest, TextThatIsNotUtf8FailsWithTheUtf8TextInEveryCellReader) {
  // The bytes are 'a', 0xFF and 'b'. 0xFF can never occur in UTF-8, so the fault is one byte long
  // at index 1, as the message says. The CAST only relabels the bytes as text and does not
  // validate them, which lets the bad sequence reach the functions.
  const char* bad = "CAST(X'61FF62' AS TEXT)";
  const std::string message = "error: ArgumentError: invalid utf-8 sequence of 1 bytes from index 1";
  for (const char* fn : {"zarn_value_to_json_text", "zarn_value_to_display_text", "zarn_cypher_sort_key",
                         "zarn_cypher_size", "zarn_cypher_reverse", "zarn_cypher_to_string",
                         "zarn_cypher_canonical_property_value"}) {
    EXPECT_EQ(eval(std::string(fn) + "(" + bad + ")"), message) << fn;
  }
  // Functions of two arguments need a valid second operand, so that only the bad text can cause
  // the error.
  for (const char* fn : {"zarn_cypher_eq", "zarn_cypher_lt", "zarn_cypher_plus"}) {
    EXPECT_EQ(eval(std::string(fn) + "(" + bad + ", 1)"), message) << fn;
  }
  // Here 0xFF is the last byte, yet the message stays the same: it reports one invalid byte and
  // not a sequence cut short.
  EXPECT_EQ(eval("zarn_cypher_substring(CAST(X'61FF' AS TEXT), 0)"), message);
}

TEST_F(RegistrationTest, RealtimeMillisReadsTheWallClock) {
  // A NULL or error text has no leading digits, so std::stoll would throw and the test would fail
  // as well.
  const std::string now = eval("zarn_cypher_realtime_millis()");
  // The bound is in milliseconds since the epoch; a clock value given in seconds would be about a
  // thousand times too small to pass.
  EXPECT_GT(std::stoll(now), 1'600'000'000'000LL);
}

// Blobs and texts that no body should trust: truncated typed lists and
// vectors, broken payloads, bad tags, deep nesting, invalid UTF-8.
constexpr const char* kHostileArguments[] = {
    "NULL", "X''", "X'00'", "X'83'", "X'37'", "X'3701000000'", "X'37FFFFFFFF00000000'",
    "X'3702000000020000000100'", "X'360300000000000000'", "X'38010000000000000000'",
    "X'4012FFFF'", "X'40120100'", "X'30'", "X'305B'", "X'035B5B5B'", "tagged(53, '[1,')",
    "tagged(51, '{\"identity\":\"x\"}')", "tagged(128, '99999999999999999999')", "tagged(20, 'x')",
    "tagged(21, 'P')", "tagged(3, '[1e999]')", "tagged(3, replace(hex(zeroblob(400)), '00', '['))",
    "CAST(X'C3' AS TEXT)", "9e999", "-9223372036854775808", "''", "'[1,2'",
};

// Takes its functions from the live registration list, so a new one with one or two arguments is
// covered without an edit here.
TEST_F(RegistrationTest, EveryFunctionSurvivesHostileArguments) {
  for (const auto& r : registered()) {
    // Only fixed counts of one or two arguments are called, which leaves out variadic functions
    // and those with none or with three or more. The flag test then removes
    // zarn_cypher_type_error, the one remaining function that carries this value.
    if (r.narg < 1 || r.narg > 2 || r.flags == 0x200000) continue;
    // One of these arguments is 400 opening brackets: hex(zeroblob(400)) is 800 zeros, and replace
    // turns each pair into one bracket.
    for (const char* a : kHostileArguments) {
      // The second argument is a plain integer, a small list text or the hostile value itself, so
      // a body meets bad input both beside a usable operand and on both sides.
      for (const char* b : {"1", "'[1]'", a}) {
        const std::string args = r.narg == 1 ? std::string(a) : std::string(a) + ", " + b;
        // An aggregate is fed from a one-row subquery so that its step and final parts both run.
        const std::string sql = r.type == "a" ? "SELECT " + r.name + "(" + args + ") FROM (SELECT 1)"
                                              : "SELECT " + r.name + "(" + args + ")";
        const std::string result = query(sql);
        // An ordinary error from a body is an accepted outcome here. The check only rules out
        // statements that never compiled, which would have tested nothing; a crash would end the
        // test program itself.
        EXPECT_EQ(result.rfind("prepare error", 0), std::string::npos) << sql << " -> " << result;
      }
    }
  }
}

}  // namespace
}  // namespace zarn::types::testing
