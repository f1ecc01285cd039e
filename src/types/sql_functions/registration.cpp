/*
 * Binds the C++ function bodies to their SQL names on one SQLite connection. A compile-time table
 * holds a row for each name and argument count, and small templates fill the rows by wrapping a
 * body, a check or an aggregate class in the callback shape SQLite expects. register_sql_functions
 * first installs two helpers on the connection, then walks the table in order and hands each row
 * to SQLite. The flags in a row decide whether SQLite may reuse or precompute a result, so a wrong
 * flag changes query results, not just speed. The first refused row stops the walk with an
 * exception.
 */
#include "types/sql_functions/registration.h"

#include <sqlite3.h>

#include <iterator>

#include "base/engine_error.h"
#include "types/sql_functions/aggregates.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/decoded_lists.h"
#include "types/sql_functions/held_rows.h"
#include "types/sql_functions/list_membership.h"

namespace zarn::types {

namespace {

using namespace sql_functions;

using ScalarFn = void (*)(sqlite3_context*, int, sqlite3_value**);
using FinalFn = void (*)(sqlite3_context*);

// Every body depends only on its arguments except the two clock functions
// and randomUUID(), which must not be deterministic or SQLite would fold
// them into constants.
// The type-error function is not deterministic either: with a constant
// argument SQLite could evaluate it once before the statement runs, even
// when the CASE arm that calls it is never taken.
constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
// Without SQLITE_DETERMINISTIC, SQLite also rejects these functions in generated columns and index
// expressions, where a changing value would corrupt the stored data.
constexpr int kClock = SQLITE_UTF8 | SQLITE_INNOCUOUS;
// Equal in value to kClock, but the flag is left out for another reason: what matters here is when
// the call runs, not whether its result changes.
constexpr int kFailing = SQLITE_UTF8 | SQLITE_INNOCUOUS;
// SQLite reads -1 as any number of arguments, so the body must check the count itself, as
// cypher_temporal_current, cypher_temporal_from_map and cypher_temporal_truncate do.
constexpr int kAnyArgs = -1;

// One call to sqlite3_create_function_v2. The entries are constants that hold only literals and
// function pointers, so nothing in them needs freeing, and no destructor is passed to SQLite.
struct FunctionEntry {
  const char* name;
  // SQLite tells functions apart by name and argument count together, so the two
  // zarn_cypher_substring rows, with 2 and 3 arguments, live side by side. Both run the same body,
  // which looks at args.size() to see whether a length was given.
  int arity;
  int flags;
  // Both roles share the callback type, so whether final is null is the sole sign of which one
  // this is.
  ScalarFn scalar;  // a scalar, or the step of an aggregate
  FinalFn final;    // null for scalars
};

// The body is a template argument, not a stored pointer, so each one gets its own plain callback
// and the entry needs no user data. The flags default to kPure, so a body whose result can change
// between calls must pass others explicitly.
template <ScalarBody Body>
constexpr FunctionEntry scalar(const char* name, int arity, int flags = kPure) {
  return {name, arity, flags, &sqlite_entry<Body>, nullptr};
}

// For bodies of the CheckBody type, which need passing_entry in place of sqlite_entry. There is no
// flags parameter, so such a function is always registered as deterministic.
template <CheckBody Body>
constexpr FunctionEntry passing(const char* name, int arity) {
  return {name, arity, kPure, &passing_entry<Body>, nullptr};
}

// Takes both callbacks from the one class, which keeps the step and the final that share a running
// state from being mixed up.
template <class Agg>
constexpr FunctionEntry aggregate(const char* name, int arity) {
  // The step goes into the scalar slot; the non-null final makes register_sql_functions pass it as
  // xStep.
  return {name, arity, kPure, &aggregate_step_entry<Agg>, &aggregate_final_entry<Agg>};
}

// The registration order is part of the connection's contract.
constexpr FunctionEntry kFunctions[] = {
    scalar<value_to_json_text>("zarn_value_to_json_text", 1),
    scalar<value_to_display_text>("zarn_value_to_display_text", 1),
    scalar<cypher_sort_key_of>("zarn_cypher_sort_key", 1),
    scalar<cypher_to_boolean>("zarn_cypher_to_boolean", 1),
    scalar<cypher_to_integer>("zarn_cypher_to_integer", 1),
    scalar<cypher_to_float>("zarn_cypher_to_float", 1),
    scalar<cypher_to_string>("zarn_cypher_to_string", 1),
    scalar<cypher_labels_node_id>("zarn_cypher_labels_node_id", 1),
    scalar<cypher_type_edge_id>("zarn_cypher_type_edge_id", 1),
    scalar<cypher_graph_entity_kind>("zarn_cypher_graph_entity_kind", 1),
    scalar<cypher_graph_entity_id>("zarn_cypher_graph_entity_id", 1),
    scalar<cypher_eq>("zarn_cypher_eq", 2),
    scalar<cypher_ne>("zarn_cypher_ne", 2),
    scalar<cypher_in_list>("zarn_cypher_in_list", 2),
    scalar<cypher_ordered<OrderOp::Lt>>("zarn_cypher_lt", 2),
    scalar<cypher_ordered<OrderOp::Lte>>("zarn_cypher_lte", 2),
    scalar<cypher_ordered<OrderOp::Gt>>("zarn_cypher_gt", 2),
    scalar<cypher_ordered<OrderOp::Gte>>("zarn_cypher_gte", 2),
    scalar<cypher_plus>("zarn_cypher_plus", 2),
    scalar<cypher_plus_chain>("zarn_cypher_plus_chain", kAnyArgs),
    scalar<cypher_sub>("zarn_cypher_sub", 2),
    scalar<cypher_mul>("zarn_cypher_mul", 2),
    scalar<cypher_div>("zarn_cypher_div", 2),
    scalar<cypher_mod>("zarn_cypher_mod", 2),
    scalar<cypher_pow>("zarn_cypher_pow", 2),
    scalar<cypher_sqrt>("zarn_cypher_sqrt", 1),
    scalar<cypher_abs>("zarn_cypher_abs", 1),
    scalar<cypher_ceil>("zarn_cypher_ceil", 1),
    scalar<cypher_round>("zarn_cypher_round", 1),
    scalar<cypher_round>("zarn_cypher_round", 2),
    scalar<cypher_vector_similarity_cosine>("zarn_cypher_vector_similarity_cosine", 2),
    scalar<cypher_canonical_property_value>("zarn_cypher_canonical_property_value", 1),
    scalar<cypher_storable_property_value>("zarn_cypher_storable_property_value", 1),
    scalar<cypher_type_error>("zarn_cypher_type_error", 1, kFailing),
    scalar<cypher_numeric_aggregand>("zarn_cypher_numeric_aggregand", 2),
    passing<cypher_check_argument>("zarn_cypher_checked_argument", 3),
    scalar<cypher_substring>("zarn_cypher_substring", 2),
    scalar<cypher_substring>("zarn_cypher_substring", 3),
    scalar<cypher_list_slice>("zarn_cypher_list_slice", 5),
    scalar<cypher_size>("zarn_cypher_size", 1),
    scalar<cypher_list_predicate<ListPredicate::All>>("zarn_cypher_all", 1),
    scalar<cypher_list_predicate<ListPredicate::Any>>("zarn_cypher_any", 1),
    scalar<cypher_list_predicate<ListPredicate::Single>>("zarn_cypher_single", 1),
    scalar<cypher_reverse>("zarn_cypher_reverse", 1),
    scalar<cypher_temporal_arith<TemporalArith::Add>>("zarn_cypher_temporal_add", 2),
    scalar<cypher_temporal_arith<TemporalArith::Sub>>("zarn_cypher_temporal_sub", 2),
    scalar<cypher_temporal_arith<TemporalArith::Mul>>("zarn_cypher_temporal_mul", 2),
    scalar<cypher_temporal_arith<TemporalArith::Div>>("zarn_cypher_temporal_div", 2),
    scalar<cypher_temporal_component>("zarn_cypher_temporal_component", 2),
    scalar<cypher_realtime_millis>("zarn_cypher_realtime_millis", 0, kClock),
    scalar<cypher_temporal_current>("zarn_cypher_temporal_current", kAnyArgs, kClock),
    scalar<cypher_temporal_from_string>("zarn_cypher_temporal_from_string", 2),
    scalar<cypher_temporal_from_map>("zarn_cypher_temporal_from_map", kAnyArgs),
    scalar<cypher_temporal_truncate>("zarn_cypher_temporal_truncate", kAnyArgs),
    scalar<cypher_duration_between>("zarn_cypher_duration_between", 3),
    scalar<cypher_datetime_fromepoch>("zarn_cypher_datetime_fromepoch", 2),
    scalar<cypher_datetime_fromepochmillis>("zarn_cypher_datetime_fromepochmillis", 1),
    scalar<cypher_bool<KleeneOp::And>>("zarn_cypher_bool_and", 2),
    scalar<cypher_bool<KleeneOp::Or>>("zarn_cypher_bool_or", 2),
    scalar<cypher_bool<KleeneOp::Xor>>("zarn_cypher_bool_xor", 2),
    scalar<cypher_bool_not>("zarn_cypher_bool_not", 1),
    scalar<cypher_to_upper>("zarn_cypher_to_upper", 1),
    scalar<cypher_to_lower>("zarn_cypher_to_lower", 1),
    scalar<cypher_trim>("zarn_cypher_trim", 1),
    scalar<cypher_ltrim>("zarn_cypher_ltrim", 1),
    scalar<cypher_rtrim>("zarn_cypher_rtrim", 1),
    scalar<cypher_replace>("zarn_cypher_replace", 3),
    scalar<cypher_left>("zarn_cypher_left", 2),
    scalar<cypher_right>("zarn_cypher_right", 2),
    scalar<cypher_length>("zarn_cypher_length", 1),
    scalar<cypher_math<MathFunction::Floor>>("zarn_cypher_floor", 1),
    scalar<cypher_math<MathFunction::Exp>>("zarn_cypher_exp", 1),
    scalar<cypher_math<MathFunction::Log>>("zarn_cypher_log", 1),
    scalar<cypher_math<MathFunction::Log10>>("zarn_cypher_log10", 1),
    scalar<cypher_math<MathFunction::E>>("zarn_cypher_e", 0),
    scalar<cypher_math<MathFunction::Pi>>("zarn_cypher_pi", 0),
    scalar<cypher_math<MathFunction::Sin>>("zarn_cypher_sin", 1),
    scalar<cypher_math<MathFunction::Cos>>("zarn_cypher_cos", 1),
    scalar<cypher_math<MathFunction::Tan>>("zarn_cypher_tan", 1),
    scalar<cypher_math<MathFunction::Cot>>("zarn_cypher_cot", 1),
    scalar<cypher_math<MathFunction::Asin>>("zarn_cypher_asin", 1),
    scalar<cypher_math<MathFunction::Acos>>("zarn_cypher_acos", 1),
    scalar<cypher_math<MathFunction::Atan>>("zarn_cypher_atan", 1),
    scalar<cypher_math<MathFunction::Atan2>>("zarn_cypher_atan2", 2),
    scalar<cypher_math<MathFunction::Haversin>>("zarn_cypher_haversin", 1),
    scalar<cypher_math<MathFunction::Degrees>>("zarn_cypher_degrees", 1),
    scalar<cypher_math<MathFunction::Radians>>("zarn_cypher_radians", 1),
    scalar<cypher_convert_or_null<ConversionTarget::String>>("zarn_cypher_to_string_or_null", 1),
    scalar<cypher_convert_or_null<ConversionTarget::Integer>>("zarn_cypher_to_integer_or_null", 1),
    scalar<cypher_convert_or_null<ConversionTarget::Float>>("zarn_cypher_to_float_or_null", 1),
    scalar<cypher_convert_or_null<ConversionTarget::Boolean>>("zarn_cypher_to_boolean_or_null", 1),
    scalar<cypher_random_uuid>("zarn_cypher_random_uuid", 0, kClock),
    scalar<json_element_value>("zarn_json_element_value", 1),
    scalar<cypher_path_elements<PathElementKind::Node>>("zarn_cypher_path_nodes", 1),
    scalar<cypher_path_elements<PathElementKind::Relationship>>("zarn_cypher_path_relationships", 1),
    scalar<held_entity_keys>("zarn_held_entity_keys", 2),
    scalar<held_entities_now>("zarn_held_entities_now", 3),
    // Reads a table, but gives the same value for the same arguments while
    // the statement runs, as generated columns require.
    {"zarn_held_row_value", 3, kPure, &held_row_value_entry, nullptr},
    aggregate<MinMaxAggregate<false>>("zarn_cypher_min", 1),
    aggregate<MinMaxAggregate<true>>("zarn_cypher_max", 1),
    aggregate<CollectAggregate>("zarn_cypher_collect", 1),
    aggregate<CollectDistinctAggregate>("zarn_cypher_collect_distinct", 1),
    aggregate<PercentileAggregate<false>>("zarn_cypher_percentile_disc", 2),
    aggregate<PercentileAggregate<true>>("zarn_cypher_percentile_cont", 2),
};

// Adding or removing a row without changing the constants in registration.h stops the build. At
// present the table must have 98 + 6 = 104 rows. A row counts once for each argument count, so
// zarn_cypher_round counts twice.
static_assert(std::size(kFunctions) == kScalarRegistrations + kAggregateRegistrations);

}  // namespace

// Meant to run while the connection has no statements in progress: SQLite answers SQLITE_BUSY when
// an existing function is redefined under a running statement, and that would surface here as an
// exception.
void register_sql_functions(sqlite3* db) {
  // The cache and the index are installed before any function is registered. Nothing here takes
  // them away again if a later row fails, so a connection that made this call throw is only partly
  // set up.
  install_decoded_list_cache(db);
  install_list_membership_index(db);
  for (const FunctionEntry& f : kFunctions) {
    // SQLite wants either xFunc alone, or xStep and xFinal together, and reports misuse for other
    // mixes. The same pointer therefore goes into a different position for scalars and for
    // aggregates, with null in the unused ones.
    const int rc =
        f.final == nullptr
            ? sqlite3_create_function_v2(db, f.name, f.arity, f.flags, nullptr, f.scalar, nullptr,
                                         nullptr, nullptr)
            : sqlite3_create_function_v2(db, f.name, f.arity, f.flags, nullptr, nullptr, f.scalar,
                                         f.final, nullptr);
    if (rc != SQLITE_OK) {
      // Read straight after the failure, because the next call on the connection may replace the
      // message. If there is none, the generic text for the result code is used.
      const char* message = sqlite3_errmsg(db);
      throw sqlite_error(rc, message != nullptr ? message : sqlite3_errstr(rc));
    }
  }
}

}  // namespace zarn::types
