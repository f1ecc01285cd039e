// Entity ids and kinds, size(), substring(), list slices, reverse(), the
// list predicates and the entities of a path value.

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

using ListEntityTest = SqlFunctionTest;

// Each call builds its entity with tagged(), so the leading tag byte decides how the rest is read.
// Tag 128 carries a bare decimal node id, and tag 51 carries JSON whose id is read from "identity"
// or "id". Tags 129 and 52 are the relationship counterparts, and labels and type each refuse the
// other's tag. A tag 3 or tag 50 object passes as an entity when its "__zarn$type" says so; the
// unmarked map {"a":1} raises the property access error. NULL passes through as NULL.
TEST_F(ListEntityTest, EntityIdsAndKinds) {
  // A refused kind is a TypeError, while a payload of the right tag that yields no id is an
  // ArgumentError: '{}' lacks identity and 'x' has no digits. The kind number is 1 for a node and
  // 2 for a relationship.
  expect_cases({
      {"zarn_cypher_labels_node_id(tagged(128, '7'))", "7"},
      {"zarn_cypher_labels_node_id(tagged(51, '{\"identity\":9}'))", "9"},
      {"zarn_cypher_labels_node_id(tagged(51, '{\"id\":4}'))", "4"},
      {"zarn_cypher_labels_node_id(tagged(3, '{\"__zarn$type\":\"node\",\"identity\":5}'))", "5"},
      {"zarn_cypher_labels_node_id(NULL)", "NULL"},
      {"zarn_cypher_labels_node_id(42)", "error: TypeError: InvalidArgumentValue: labels() expects a node or null"},
      {"zarn_cypher_labels_node_id('n')", "error: TypeError: InvalidArgumentValue: labels() expects a node or null"},
      {"zarn_cypher_labels_node_id(tagged(129, '7'))",
       "error: TypeError: InvalidArgumentValue: labels() expects a node or null"},
      {"zarn_cypher_labels_node_id(tagged(51, '{}'))", "error: ArgumentError: entity JSON payload is missing identity"},
      {"zarn_cypher_labels_node_id(tagged(128, 'x'))", "error: ArgumentError: invalid digit found in string"},
      {"zarn_cypher_type_edge_id(tagged(52, '{\"identity\":3}'))", "3"},
      {"zarn_cypher_type_edge_id(tagged(129, '12'))", "12"},
      {"zarn_cypher_type_edge_id(tagged(51, '{\"identity\":3}'))",
       "error: TypeError: InvalidArgumentValue: type() expects a relationship or null"},
      {"zarn_cypher_graph_entity_kind(tagged(52, '{\"identity\":3}'))", "2"},
      {"zarn_cypher_graph_entity_kind(tagged(128, '3'))", "1"},
      {"zarn_cypher_graph_entity_kind(tagged(50, '{\"a\":1}'))",
       "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null"},
      {"zarn_cypher_graph_entity_kind(1)",
       "error: TypeError: InvalidArgumentValue: property access expects a node, relationship, map, or null"},
      {"zarn_cypher_graph_entity_id(tagged(50, '{\"__zarn$type\":\"relationship\",\"id\":8}'))", "8"},
      {"zarn_cypher_graph_entity_id(NULL)", "NULL"},
  });
}

// The entities of one kind, in order and marked with it: a path payload, a
// path read back out of a list (its entities unmarked), or a list of marked
// entities; anything that is no array gives NULL.
TEST_F(ListEntityTest, PathElementsOfEachKind) {
  // The raw string includes its own single quotes, so it can be pasted into SQL as a finished text
  // literal. The entities carry no "__zarn$type", so the marks seen in the results must come from
  // the functions under test.
  constexpr std::string_view kPath =
      R"('[{"identity":1,"labels":["A"]},{"identity":7,"type":"R","start":1,"end":2},{"identity":2,"labels":[]}]')";
  // Tag 53 presents the array as a path payload, while the relationships query below presents the
  // same bytes under tag 3 as a list, so both forms of input are covered by one constant.
  const std::string nodes = "zarn_value_to_json_text(zarn_cypher_path_nodes(tagged(53, " + std::string(kPath) + ")))";
  const std::string rels =
      "zarn_value_to_json_text(zarn_cypher_path_relationships(tagged(3, " + std::string(kPath) + ")))";
  // Identity 7 is left out and nodes 1 and 2 keep their path order. The second node keeps its
  // empty labels array instead of losing the key.
  EXPECT_EQ(eval(nodes),
            R"('[{"__zarn$type":"node","identity":1,"labels":["A"]},{"__zarn$type":"node","identity":2,"labels":[]}]')");
  // Keys come back sorted with the mark first: the input order identity, type, start, end becomes
  // end, identity, start, type. A change in key order would break this comparison, since it is
  // made on text.
  EXPECT_EQ(eval(rels), R"('[{"__zarn$type":"relationship","end":2,"identity":7,"start":1,"type":"R"}]')");
  // Elements that do not count as the wanted kind are dropped without an error, here the number 1,
  // the map {"a":1} and an unmarked object without an identity. An empty list still gives '[]',
  // which callers can tell apart from the NULL given for an object, an integer or NULL.
  expect_cases({
      {R"(zarn_value_to_json_text(zarn_cypher_path_nodes(tagged(3, '[{"__zarn$type":"node","identity":3},1,{"a":1}]'))))",
       R"('[{"__zarn$type":"node","identity":3}]')"},
      {R"(zarn_value_to_json_text(zarn_cypher_path_relationships(tagged(3, '[{"__zarn$type":"relationship","identity":4},{"type":"R","start":1}]'))))",
       R"('[{"__zarn$type":"relationship","identity":4}]')"},
      {"zarn_value_to_json_text(zarn_cypher_path_nodes(tagged(3, '[]')))", "'[]'"},
      {"zarn_cypher_path_nodes(tagged(3, '{\"a\":1}'))", "NULL"},
      {"zarn_cypher_path_relationships(7)", "NULL"},
      {"zarn_cypher_path_nodes(NULL)", "NULL"},
  });
}

// Text is measured in characters, not bytes: 'héllo' has size 5 although UTF-8 stores it in 6
// bytes, and reversing 'añb' must keep the two bytes of ñ together.
TEST_F(ListEntityTest, SizeSubstringAndReverse) {
  // substring counts from zero, so start 1 with length 3 takes 'ell' from 'hello', and a start
  // past the end gives an empty string. The start is checked before a NULL string is passed
  // through: (NULL, -1) is an error while (NULL, 1) is NULL.
  expect_cases({
      {"zarn_cypher_size('héllo')", "5"},
      {"zarn_cypher_size(tagged(3, '[1,2,[3]]'))", "3"},
      {"zarn_cypher_size(tagged(3, '\"ab\"'))", "2"},
      {"zarn_cypher_size(12)", "NULL"},
      {"zarn_cypher_size(NULL)", "NULL"},
      {"zarn_cypher_substring('hello', 1, 3)", "'ell'"},
      {"zarn_cypher_substring('héllo', 1, 2)", "'él'"},
      {"zarn_cypher_substring('hello', 10)", "''"},
      {"zarn_cypher_substring(NULL, 1)", "NULL"},
      {"zarn_cypher_substring(NULL, -1)", "error: TypeError: substring() start argument must be non-negative"},
      {"zarn_cypher_substring('a', NULL)", "error: TypeError: substring() start argument cannot be null"},
      {"zarn_cypher_substring('a', 'x')", "error: TypeError: substring() start argument must be an integer"},
      {"zarn_cypher_substring('a', 0, -1)", "error: TypeError: substring() length argument must be non-negative"},
      {"zarn_cypher_substring(1, 0)", "error: TypeError: substring() first argument must be a string"},
      {"zarn_cypher_reverse('abc')", "'cba'"},
      {"zarn_cypher_reverse('añb')", "'bña'"},
      {"zarn_value_to_json_text(zarn_cypher_reverse(tagged(3, '[1,2,3]')))", "'[3,2,1]'"},
      {"zarn_cypher_reverse(5)", "NULL"},
  });
}

// The arguments after the list are start, end, and one flag for each that says whether the bound
// applies. A bound whose flag is off is ignored whatever it holds, and a bound that applies but is
// NULL or unreadable makes the whole result NULL.
TEST_F(ListEntityTest, Slices) {
  const char* list = "tagged(3, '[1,2,3,4]')";
  // The result goes through the JSON text function, so a NULL slice shows as the text 'null' here
  // and not as an SQL NULL.
  const auto slice = [&](const char* rest) {
    return "zarn_value_to_json_text(zarn_cypher_list_slice(" + std::string(list) + ", " + rest + "))";
  };
  // Negative bounds count from the end: -2 on four elements becomes index 2, giving [3,4]. The
  // NULL end is harmless because its flag is 0.
  EXPECT_EQ(eval(slice("-2, NULL, 1, 0")), "'[3,4]'");
  EXPECT_EQ(eval(slice("1, 1, 1, 1")), "'[]'");
  EXPECT_EQ(eval(slice("3, 1, 1, 1")), "'[]'");
  EXPECT_EQ(eval(slice("NULL, 2, 1, 1")), "'null'");
  // The start flag is 0, so 99 is ignored and the slice runs from the first element up to, but not
  // including, index 2.
  EXPECT_EQ(eval(slice("99, 2, 0, 1")), "'[1,2]'");
  // Bounds and flags are read loosely: the padded text ' 1 ' counts as 1, and both 'yes' and X'01'
  // switch a flag on.
  EXPECT_EQ(eval(slice("' 1 ', 3, 'yes', X'01'")), "'[2,3]'");
  // An end of -10 lies before the first element and is clamped, leaving an empty slice and not an
  // error.
  EXPECT_EQ(eval(slice("1.9, -10, 1, 1")), "'[]'");
  EXPECT_EQ(eval(slice("-10, 100, 1, 1")), "'[1,2,3,4]'");
  EXPECT_EQ(eval(slice("'x', 2, 1, 0")), "'null'");
  // The text '0' switches the start flag off. Were it taken as on, start 1 would give [2] instead
  // of [1,2].
  EXPECT_EQ(eval(slice("1, 2, '0', 1")), "'[1,2]'");
  // Without the JSON wrapper, an input that is no list shows directly as SQL NULL.
  EXPECT_EQ(eval("zarn_cypher_list_slice('abc', 0, 1, 1, 1)"), "NULL");
  EXPECT_EQ(eval("zarn_cypher_list_slice(NULL, 0, 1, 1, 1)"), "NULL");
}

// Booleans come back as the one-byte blobs X'01' and X'00', and the predicates follow three-valued
// logic: an unknown element makes the result NULL unless the other elements already settle it.
TEST_F(ListEntityTest, ListPredicates) {
  // One false settles all, one true settles any, and two trues settle single, so [true, true,
  // null] is false while [true, null] stays NULL. An element that is not a boolean counts as
  // unknown, as the 1 in [false, 1] shows. On an empty list all is true and the other two are
  // false.
  expect_cases({
      {"zarn_cypher_all(tagged(3, '[]'))", "X'01'"},
      {"zarn_cypher_any(tagged(3, '[]'))", "X'00'"},
      {"zarn_cypher_single(tagged(3, '[]'))", "X'00'"},
      {"zarn_cypher_all(tagged(3, '[true, null]'))", "NULL"},
      {"zarn_cypher_all(tagged(3, '[false, null]'))", "X'00'"},
      {"zarn_cypher_any(tagged(3, '[true, null]'))", "X'01'"},
      {"zarn_cypher_any(tagged(3, '[false, 1]'))", "NULL"},
      {"zarn_cypher_single(tagged(3, '[true, true, null]'))", "X'00'"},
      {"zarn_cypher_single(tagged(3, '[true, null]'))", "NULL"},
      {"zarn_cypher_single(tagged(3, '[false, true]'))", "X'01'"},
      {"zarn_cypher_all(X'36030000000000000007')", "X'01'"},
      {"zarn_cypher_all(NULL)", "NULL"},
      {"zarn_cypher_all(1)", "NULL"},
  });
}

// The score is the cosine moved from -1..1 to 0..1 as (1 + cos) / 2, so equal directions give 1.0,
// opposite ones 0.0 and perpendicular ones 0.5.
TEST_F(ListEntityTest, CosineSimilarity) {
  // Vectors may come as JSON text, tagged lists or blobs, and the forms can be mixed in one call.
  // A zero vector is refused because its length of 0 leaves the cosine undefined, and the message
  // names the argument, a or b, that failed. NULL, or the JSON text 'null', gives NULL even when
  // the other side is the unusable text 'anything'.
  expect_cases({
      {"zarn_cypher_vector_similarity_cosine('[1,0]', '[1,0]')", "1.0"},
      {"zarn_cypher_vector_similarity_cosine('[1,0]', '[-1,0]')", "0.0"},
      {"zarn_cypher_vector_similarity_cosine('[1,0]', '[0,1]')", "0.5"},
      {"zarn_cypher_vector_similarity_cosine(tagged(3, '[1,0]'), tagged(3, '[0,1]'))", "0.5"},
      {"zarn_cypher_vector_similarity_cosine(X'37020000000000000001000000000000000000000000000000', '[1,0]')",
       "1.0"},
      {"zarn_cypher_vector_similarity_cosine(X'40120200000000000000F03F0000000000000000', '[0,1]')", "0.5"},
      {"zarn_cypher_vector_similarity_cosine('[0,1]', X'40120200000000000000F03F0000000000000000')", "0.5"},
      {"zarn_cypher_vector_similarity_cosine(X'3702000000010000000101000000000000000000000000000000', '[1,0]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument a is not a valid vector for this "
       "similarity function."},
      {"zarn_cypher_vector_similarity_cosine('[0,0]', '[1,1]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument a is not a valid vector for this "
       "similarity function."},
      {"zarn_cypher_vector_similarity_cosine('[1,1]', '[0,0]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument b is not a valid vector for this "
       "similarity function."},
      {"zarn_cypher_vector_similarity_cosine('[1,2,3]', '[1,2]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': The supplied vectors do not have the same "
       "number of dimensions."},
      {"zarn_cypher_vector_similarity_cosine('[1]', '[1,2]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': The supplied vectors do not have the same "
       "number of dimensions."},
      {"zarn_cypher_vector_similarity_cosine('[1,\"a\"]', '[1,2]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument a is not a valid vector for this "
       "similarity function."},
      {"zarn_cypher_vector_similarity_cosine(1, '[1,2]')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument a is not a valid vector for this "
       "similarity function."},
      {"zarn_cypher_vector_similarity_cosine('[1,2]', 'x')",
       "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument b is not a valid vector for this "
       "similarity function."},
      {"zarn_cypher_vector_similarity_cosine(NULL, 'anything')", "NULL"},
      {"zarn_cypher_vector_similarity_cosine('[1]', NULL)", "NULL"},
      {"zarn_cypher_vector_similarity_cosine('null', '[1]')", "NULL"},
  });
}

// The second argument is constant while x changes, so each row must be scored on its own x and
// nothing from an earlier row may leak into the next.
TEST_F(ListEntityTest, CosineKeepsTheQueryVectorAcrossRows) {
  exec("CREATE TABLE v(x); INSERT INTO v VALUES ('[1,0]'), ('[0,1]'), ('[-1,0]'), (NULL);");
  // group_concat skips NULLs, so coalesce turns the NULL row into 'n' to keep it visible. The
  // expected text also relies on the rows being scanned in insertion order.
  EXPECT_EQ(query("SELECT group_concat(coalesce(zarn_cypher_vector_similarity_cosine(x, '[1,0]'), 'n'), ' ') "
                  "FROM v"),
            "'1.0 0.5 0.0 n'");
  // count(*) needs the whole scan before it can return a row, so the bad constant vector surfaces
  // as an error on the first step.
  EXPECT_EQ(query("SELECT count(*) FROM v WHERE zarn_cypher_vector_similarity_cosine(x, '[0,0]') > 0"),
            "error: ArgumentError: Invalid input for 'vector.similarity.cosine()': Argument b is not a valid vector for "
            "this similarity function.");
}

}  // namespace
}  // namespace zarn::types::testing
