// Node lookups by one property value (the index each storage class uses,
// numeric equality across integer and real, full text equality behind the
// 12-character prefix), literal cells and the `+` of binds columns.
#include "core/backends/default/runtime/property_lookups.h"

#include <gtest/gtest.h>

#include <string>

#include "base/sqlite_handle.h"
#include "core/database.h"
#include "ql/analyzer/analyzed_parse.h"
#include "types/sql_literal.h"

namespace zarn::runtime::property_lookups_test {

class PropertyLookupsTest : public ::testing::Test {
 protected:
  // Nodes 1, 2, 3, 5 and 6 reach label 1 through their group. Node 4 also stores 5 under key 7 but
  // lacks the label, so a lookup that ignored labels would return it. Nodes 3 and 5 share the 12
  // characters "abcdefghijkl" and differ after them, so a comparison of prefixes alone would
  // return both.
  void SetUp() override {
    // Group 2 holds label 1, group 3 labels 1 and 2; node 4 has no label.
    sqlite::exec_batch(db(), R"sql(
      INSERT INTO label_type(id, type) VALUES (1, 'L'), (2, 'M');
      INSERT INTO label_group(id, signature, labels_json) VALUES (2, '1', '["L"]'), (3, '1,2', '["L","M"]');
      INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 1, 0), (3, 2, 1);
      INSERT INTO key_dict(id, name) VALUES (7, 'k');
      INSERT INTO node(id, label_group_id) VALUES (1, 2), (2, 3), (3, 2), (4, 1), (5, 2), (6, 2);
      INSERT INTO node_property(node_id, key_id, value) VALUES
        (1, 7, 5.0), (2, 7, 5), (3, 7, 'abcdefghijklmnop'), (4, 7, 5), (5, 7, 'abcdefghijklXYZ'), (6, 7, X'01');
    )sql");
  }
  sqlite3* db() { return database_.connection(); }
  // Label 1 and key 7 are fixed, so the cases differ only in the value looked for. The fields used
  // for creating or writing nodes keep their defaults.
  NodeMergeSpec spec(types::StoredCell value) {
    NodeMergeSpec s;
    s.label_id = 1;
    s.key_id = 7;
    s.value = std::move(value);
    return s;
  }

  // GoogleTest builds a new fixture for each test, so rows changed in one test don't reach the
  // next. The member exists before SetUp runs, which db() relies on.
  Database database_ = Database::open_in_memory();
};

TEST_F(PropertyLookupsTest, FindsNodesOfTheLabelByValue) {
  struct Case {
    const char* name;
    types::StoredCell value;
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> cases{
      {"integer finds equal real", std::int64_t{5}, {1, 2}},
      {"real finds equal integer", 5.0, {1, 2}},
      {"full text, not the shared prefix", types::CellText{"abcdefghijklmnop"}, {3}},
      {"prefix alone", types::CellText{"abcdefghijkl"}, {}},
      {"text never equals a number", types::CellText{"5"}, {}},
      {"blob by its bytes", types::CellBlob{std::string(1, '\x01')}, {6}},
      {"null equals nothing", std::monostate{}, {}},
  };
  // Vectors compare in order as well as content, so a lookup that returned 2 before 1 would fail
  // here.
  for (const Case& c : cases) EXPECT_EQ(NodeLookup(spec(c.value)).find(db()), c.ids) << c.name;

  NodeMergeSpec unknown = spec(std::int64_t{5});
  // The property value still matches nodes 1 and 2, so only the label can empty the result.
  unknown.label_id = 9;  // the label is in no group
  EXPECT_TRUE(NodeLookup(unknown).find(db()).empty());
  unknown = spec(std::int64_t{5});
  // Without a key id no stored property can be meant, so the result is empty and not an error.
  unknown.key_id.reset();
  EXPECT_TRUE(NodeLookup(unknown).find(db()).empty());

  // The groups are read when the lookup runs: one made after it was built counts.
  const NodeLookup later(spec(std::int64_t{5}));
  // Group 4 didn't exist when the lookup was built. Node 7 is found only if group membership is
  // resolved inside find().
  sqlite::exec_batch(db(), R"sql(
    INSERT INTO label_group(id, signature, labels_json) VALUES (4, '1,3', '["L","N"]');
    INSERT INTO label_group_member(group_id, type_id, ordinal) VALUES (4, 1, 0);
    INSERT INTO node(id, label_group_id) VALUES (7, 4);
    INSERT INTO node_property(node_id, key_id, value) VALUES (7, 7, 5);
  )sql");
  EXPECT_EQ(later.find(db()), (std::vector<std::int64_t>{1, 2, 7}));
}

TEST_F(PropertyLookupsTest, LookupNamesTheIndexOfTheValueClass) {
  struct Case {
    types::StoredCell value;
    const char* index;
  };
  // INDEXED BY makes SQLite refuse to prepare the statement when the named index can't serve it,
  // so a wrong name or predicate shows as an error and not as a slow scan. Numbers and text each
  // have an index of their own, and blobs go through the one on key and node.
  const std::vector<Case> cases{{std::int64_t{1}, "INDEXED BY idx_np_key_num"},
                                {types::CellText{"x"}, "INDEXED BY idx_np_key_txt12"},
                                {types::CellBlob{"\x01"}, "INDEXED BY idx_np_keyid_node"}};
  for (const Case& c : cases) EXPECT_NE(node_lookup_sql(spec(c.value)).find(c.index), std::string::npos) << c.index;

  // A text index of the key is named and its key written as a number.
  sqlite::exec_batch(db(), "CREATE INDEX k_text ON node_property(value, node_id) WHERE key_id = 7 AND "
                           "typeof(value) = 'text';");
  NodeMergeSpec indexed = spec(types::CellText{"abcdefghijklmnop"});
  indexed.text_index = "k_text";
  const std::string sql = node_lookup_sql(indexed);
  // The index name is quoted as an identifier.
  EXPECT_NE(sql.find("INDEXED BY \"k_text\""), std::string::npos) << sql;
  // SQLite uses a partial index only when the query's conditions imply the index's WHERE. The
  // literal 7 lets it match `key_id = 7` when the statement is prepared.
  EXPECT_NE(sql.find("np.key_id = 7"), std::string::npos) << sql;
  // Running the query proves that SQLite accepts the named index. Node 5 shares the prefix and
  // must stay out.
  EXPECT_EQ(NodeLookup(indexed).find(db()), std::vector<std::int64_t>{3});
}

TEST_F(PropertyLookupsTest, EndpointValuesAreReadOncePerNode) {
  EndpointMemo memo;
  // With the first flag false the result is the node's own id, and no property is involved.
  EXPECT_EQ(endpoint_value(db(), false, true, 3, 7, memo), types::StoredCell{std::int64_t{3}});
  // The second flag is false here, so the cell is null although node 3 has text under key 7.
  EXPECT_EQ(endpoint_value(db(), true, false, 3, 7, memo), types::StoredCell{});
  EXPECT_EQ(endpoint_value(db(), true, true, 2, 7, memo), types::StoredCell{std::int64_t{5}});
  // The stored value changes behind the memo, and the next call must still give 5. A memo
  // therefore can't be kept across writes whose new values the caller has to see.
  sqlite::exec_batch(db(), "UPDATE node_property SET value = 9 WHERE node_id = 2");
  EXPECT_EQ(endpoint_value(db(), true, true, 2, 7, memo), types::StoredCell{std::int64_t{5}});  // memoised
  EXPECT_EQ(endpoint_value(db(), true, true, 99, 7, memo), types::StoredCell{});
  // A direct read reports an absent property as no value at all, while endpoint_value turns it
  // into a null cell.
  EXPECT_FALSE(read_node_property(db(), 99, 7));
}

TEST(PropertyLookupLiterals, LiteralCellsAndConcatenation) {
  // Two of the cases below expect an empty optional, so a parse failure is reported separately.
  // Otherwise a typo in the text would pass as "not a literal".
  const auto literal_of = [](const std::string& text) {
    auto statements = ql::parse_and_analyze("RETURN " + text + " AS v");
    if (!statements.has_value()) {
      ADD_FAILURE() << text;
      // The type is spelled out because both return statements of the lambda must deduce the same
      // one.
      return std::optional<types::StoredCell>();
    }
    const auto& ret = std::get<ql::ReturnClause>(std::get<ql::QueryStatement>(statements->front()).clauses.back());
    const auto& item = std::get<ql::Alias>(ret.exprs.front().node);
    return literal_stored_value(*item.expr);
  };
  EXPECT_EQ(literal_of("null"), types::StoredCell{});
  EXPECT_EQ(literal_of("true"), types::StoredCell{types::CellBlob{"\x01"}});
  // The length is given because a string built from "\0" would stop at the terminator and be
  // empty.
  EXPECT_EQ(literal_of("false"), types::StoredCell{types::CellBlob{std::string(1, '\0')}});
  EXPECT_EQ(literal_of("-4"), types::StoredCell{std::int64_t{-4}});
  EXPECT_EQ(literal_of("2.5"), types::StoredCell{2.5});
  EXPECT_EQ(literal_of("'it\\'s'"), types::StoredCell{types::CellText{"it's"}});
  EXPECT_FALSE(literal_of("[1, 2]"));
  EXPECT_FALSE(literal_of("toUpper('a')"));

  EXPECT_EQ(concat_parts_sql({ConcatColumn{"name"}}), "(\"b\".\"name\")");
  // Each kind of quote is doubled inside its own quoting: the column a"b becomes "a""b", and the
  // text -x' becomes '-x'''.
  const std::string two = concat_parts_sql({ConcatColumn{"a\"b"}, types::StoredCell{types::CellText{"-x'"}}});
  EXPECT_NE(two.find("\"b\".\"a\"\"b\""), std::string::npos) << two;
  EXPECT_NE(two.find("'-x'''"), std::string::npos) << two;
}

}  // namespace zarn::runtime::property_lookups_test
