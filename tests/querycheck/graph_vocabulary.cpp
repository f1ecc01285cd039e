/*
 * Holds the fixed tables of names and Cypher literals that graphs and queries draw on. Each table
 * is a static local, built on first use, never changed and alive until the program ends, so
 * references and pointers into it stay valid. The key tables copy their pools from literal_pool,
 * and pick_literal draws from such a pool, now and then swapping in a 64-bit bound.
 */
#include "graph_vocabulary.h"

namespace querycheck {

// The order matters to the index checks, which put the first label and the first relationship type
// into their index commands.
const std::vector<std::string>& node_labels() {
  static const std::vector<std::string> labels = {"A", "B", "C"};
  return labels;
}

const std::vector<std::string>& relationship_types() {
  static const std::vector<std::string> types = {"R", "S", "T"};
  return types;
}

// The entries are Cypher source, quotes and constructor calls included, and go into statements as
// they stand. The first call builds the pools of all kinds, whichever is asked for.
const std::vector<std::string>& literal_pool(ValueKind kind) {
  static const std::vector<std::string> ints = {"0", "1", "2", "3", "-1"};
  static const std::vector<std::string> floats = {"0.5", "1.0", "2.0", "-1.5", "2.5", "0.0"};
  // Chosen to share prefixes and suffixes, and to include the empty text, a space and a pair that
  // differs only in case.
  static const std::vector<std::string> texts = {"''", "'a'", "'ab'", "'b'", "'ba'", "'abc'", "'B'", "'a b'"};
  static const std::vector<std::string> bools = {"true", "false"};
  static const std::vector<std::string> number_lists = {"[]",         "[1]",    "[1.0]",    "[1, 2]",
                                                        "[2, 1]",     "[1.0, 2.0]", "[1, 2.5]", "[0, 1, 2]"};
  static const std::vector<std::string> text_lists = {"[]", "['a']", "['a', 'b']", "['b']"};
  static const std::vector<std::string> dates = {"date('2020-01-01')", "date('2020-01-02')", "date('2021-06-30')",
                                                 "date('1999-12-31')"};
  // The second value has an offset: 11:30 at +01:00 is 10:30 UTC, half an hour after the first,
  // not an hour and a half.
  static const std::vector<std::string> datetimes = {"datetime('2020-01-01T10:00:00Z')",
                                                     "datetime('2020-01-01T11:30:00+01:00')",
                                                     "datetime('2021-06-30T23:59:59.5Z')"};
  static const std::vector<std::string> local_datetimes = {"localdatetime('2020-01-01T10:00:00')",
                                                           "localdatetime('2021-06-30T23:59:59.5')"};
  static const std::vector<std::string> local_times = {"localtime('12:00:00')", "localtime('08:30:15.5')",
                                                       "localtime('23:59')"};
  static const std::vector<std::string> durations = {"duration('P1D')", "duration('PT1H30M')",
                                                     "duration('P1M2DT3S')", "duration('P2Y')"};
  // Only 1 and 1.0 are equal here; '1', true and [1] look alike but are values of other types.
  static const std::vector<std::string> mixed = {"1", "1.0", "'1'", "true", "1.5", "[1]", "2"};
  // Without a default label, a compiler can warn when a new kind has no case; the return after the
  // switch serves values outside the enumeration.
  switch (kind) {
    case ValueKind::Int: return ints;
    case ValueKind::Float: return floats;
    case ValueKind::Text: return texts;
    case ValueKind::Bool: return bools;
    case ValueKind::NumberList: return number_lists;
    case ValueKind::TextList: return text_lists;
    case ValueKind::Date: return dates;
    case ValueKind::DateTime: return datetimes;
    case ValueKind::LocalDateTime: return local_datetimes;
    case ValueKind::LocalTime: return local_times;
    case ValueKind::Duration: return durations;
    case ValueKind::Mixed: return mixed;
  }
  return mixed;
}

const std::vector<std::string>& bound_integers() {
  // Twice 4611686018427387904 is 2^63, one more than the largest integer, while twice its negative
  // is exactly the least one and still fits. The form in parentheses reaches the least value
  // without a literal whose digits alone exceed the largest.
  static const std::vector<std::string> bounds = {"9223372036854775807",  "9223372036854775806",
                                                  "-9223372036854775807", "-9223372036854775808",
                                                  "(-9223372036854775807 - 1)", "4611686018427387904",
                                                  "-4611686018427387904"};
  return bounds;
}

std::string pick_literal(RandomSource& random, const std::vector<std::string>& pool, ValueKind kind, int bound_percent) {
  // The kind is tested first, so other kinds spend no random draw on the bounds. Mixed values do
  // not get bounds either, though their pool holds integers.
  if (kind == ValueKind::Int && random.chance(bound_percent)) return random.pick(bound_integers());
  return random.pick(pool);
}

const std::vector<PropertyKey>& node_keys() {
  static const std::vector<PropertyKey> keys = {
      {"i", ValueKind::Int, literal_pool(ValueKind::Int)},
      {"f", ValueKind::Float, literal_pool(ValueKind::Float)},
      {"s", ValueKind::Text, literal_pool(ValueKind::Text)},
      {"b", ValueKind::Bool, literal_pool(ValueKind::Bool)},
      {"l", ValueKind::NumberList, literal_pool(ValueKind::NumberList)},
      {"tl", ValueKind::TextList, literal_pool(ValueKind::TextList)},
      {"d", ValueKind::Date, literal_pool(ValueKind::Date)},
      {"dt", ValueKind::DateTime, literal_pool(ValueKind::DateTime)},
      {"ldt", ValueKind::LocalDateTime, literal_pool(ValueKind::LocalDateTime)},
      {"lt", ValueKind::LocalTime, literal_pool(ValueKind::LocalTime)},
      {"du", ValueKind::Duration, literal_pool(ValueKind::Duration)},
      {"x", ValueKind::Mixed, literal_pool(ValueKind::Mixed)},
  };
  return keys;
}

const std::vector<PropertyKey>& relationship_keys() {
  // The keys f, s and d also exist on nodes, with the same kinds, so a query text naming one of
  // them may mean either element; w belongs to relationships alone.
  static const std::vector<PropertyKey> keys = {
      {"w", ValueKind::Int, literal_pool(ValueKind::Int)},
      {"f", ValueKind::Float, literal_pool(ValueKind::Float)},
      {"s", ValueKind::Text, literal_pool(ValueKind::Text)},
      {"d", ValueKind::Date, literal_pool(ValueKind::Date)},
  };
  return keys;
}

std::vector<const PropertyKey*> keys_of_kind(ValueKind kind, bool relationship) {
  // The result is empty when no key has the kind, as with Bool on relationships, so a caller must
  // check before picking from it.
  std::vector<const PropertyKey*> found;
  // Both branches are references to static tables, so the loop walks the table itself. Were one of
  // them a copy, the pointers collected here would dangle after the loop.
  for (const PropertyKey& key : relationship ? relationship_keys() : node_keys()) {
    if (key.kind == kind) found.push_back(&key);
  }
  return found;
}

const std::vector<EqualLiterals>& equal_literal_pairs() {
  // The two sides of a pair must stay equal under Cypher's =, across number types and inside lists
  // as well; a pair that is merely close would make a correct database look wrong.
  static const std::vector<EqualLiterals> pairs = {
      {"1", "1.0"},
      {"2", "2.0"},
      {"0", "0.0"},
      {"[1]", "[1.0]"},
      {"[1, 2]", "[1.0, 2.0]"},
      {"date('2020-01-01')", "date({year: 2020, month: 1, day: 1})"},
      {"date('2021-06-30')", "date('20210630')"},
      {"localtime('12:00:00')", "localtime('12:00')"},
      {"localdatetime('2020-01-01T10:00:00')", "localdatetime({year: 2020, month: 1, day: 1, hour: 10})"},
      {"duration('P1D')", "duration({days: 1})"},
      {"datetime('2020-01-01T10:00:00Z')", "datetime({year: 2020, month: 1, day: 1, hour: 10, timezone: 'Z'})"},
  };
  return pairs;
}

}  // namespace querycheck
