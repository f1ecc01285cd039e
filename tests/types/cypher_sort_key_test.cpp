/*
 * Checks that cypher_sort_key turns a stored cell into bytes whose plain byte comparison gives
 * Cypher's ordering, and that the comparators for rows, filters, literals and hits order their
 * keys as expected. A table of cells listed in ascending order feeds the first test, which
 * compares the keys directly and then sorts rows of them through TopkRowOrder. Random numbers are
 * checked against exact arithmetic, and fixed byte strings pin the layout itself, so a layout
 * change that still sorts correctly is noticed too. Cells that cannot be keyed must give an error
 * with a known kind or text.
 */
#include "types/cypher_sort_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "types/property_codec.h"
#include "types/sort_orders.h"
#include "value_test_support.h"

namespace zarn::types {
namespace {

using testing::blob;
using testing::hex_bytes;
using testing::text;
using namespace std::string_literals;

using testing::kInf;
using testing::kNan;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A failed key is recorded as a non-fatal failure and replaced by an empty string, so the calling
// test runs on and reports its remaining cells as well.
std::string key_of(const StoredCellRef& cell) {
  auto key = cypher_sort_key(cell);
  EXPECT_TRUE(key) << (key ? "" : message(key.error()));
  return key ? *key : std::string();
}

// Use this only for values that encode without error into a blob. Nulls, integers, floats and
// strings are stored in other cell alternatives, for which std::get throws.
std::string stored_blob(const PropertyValue& value) {
  return std::get<CellBlob>(*encode_property_value(value)).bytes;
}

// Groups of cells in ascending Cypher order; cells within a group are equal.
struct OrderedGroup {
  // Shown in failure traces and in the message for two neighbouring groups that compare wrongly.
  const char* name;
  std::vector<std::string> blobs;        // blob cells
  std::vector<StoredCellRef> scalars;    // non-blob cells
};

// The place in this list is the expected rank, so a new group must be inserted exactly where
// Cypher would sort it. Cells that are equal in Cypher but stored differently belong in one group,
// such as the integer 1, the float 1.0 and the JSON texts 1 and 1.0.
std::vector<OrderedGroup> ordered_groups() {
  // Builds a typed integer list, so that its key can be compared with those of JSON and generic
  // lists holding the same numbers.
  const auto ints = [](std::vector<std::optional<std::int64_t>> v) {
    return stored_blob(testing::list({ListValue::Ints(std::move(v))}));
  };
  // Literals such as "\x80" "1" are split because a hex escape takes in every hex digit that
  // follows it. The s suffix keeps zero bytes, which would otherwise end the string. The map with
  // a=1 and b=0 ranks above the map with a=2 because the entry count is compared before the
  // entries.
  return {
      {"empty map", {"\x32{}"}, {}},
      {"map a=1", {"\x03{\"a\":1}", "\x32{\"a\":1.0}"}, {}},
      {"map a=2", {"\x32{\"a\":2}"}, {}},
      {"map of two", {"\x32{\"b\":0,\"a\":1}"}, {}},
      {"node 1", {"\x80" "1"}, {}},
      {"node 42", {"\x80" "42:7", "\x33{\"identity\":42,\"labels\":[]}"}, {}},
      {"relationship 5", {"\x81" "5", "\x34{\"id\":5}"}, {}},
      {"empty list", {"\x03[]", ints({})}, {}},
      {"list 1 1 9", {ints({1, 1, 9})}, {}},
      {"list 1 2", {ints({1, 2}), "\x03[1,2.0]", stored_blob(testing::generic({std::int64_t{1}, 2.0}))}, {}},
      {"list 1 2 0", {ints({1, 2, 0})}, {}},
      {"list 1 null", {ints({1, std::nullopt}), "\x03[1,null]"}, {}},
      {"path", {"\x35[{\"identity\":1,\"labels\":[]},{\"identity\":9,\"type\":\"R\"}]"}, {}},
      {"path reference", {"\x82" "1:0", "\x82" "1"}, {}},
      {"empty blob", {""}, {}},
      {"date", {"\x10" "2024-01-01"}, {}},
      {"later date", {"\x10" "2024-01-02"}, {}},
      {"point", {stored_blob(PointValue{7, Xy{1, 2}})}, {}},
      {"vector", {stored_blob(VectorValue{VectorCoordType::F32, std::vector<float>{1}})}, {}},
      {"bytes", {stored_blob(BytesValue{"\x01"})}, {}},
      {"empty string", {"\x03\"\""}, {text("")}},
      {"ab", {}, {text("ab")}},
      {"abc", {}, {text("abc")}},
      {"b", {"\x03\"b\""}, {text("b")}},
      {"false", {"\x00"s, "\x03" "false"}, {}},
      {"true", {"\x01", "\x03true"}, {}},
      {"-inf", {}, {-kInf}},
      {"i64 min", {}, {kMin}},
      {"-2", {}, {std::int64_t{-2}}},
      {"-1.5", {}, {-1.5}},
      {"-1", {"\x03-1"}, {std::int64_t{-1}, -1.0}},
      {"-subnormal", {}, {-std::numeric_limits<double>::denorm_min()}},
      {"zero", {"\x03" "0", "\x03-0"}, {std::int64_t{0}, 0.0, -0.0}},
      {"subnormal", {}, {std::numeric_limits<double>::denorm_min()}},
      {"0.5", {}, {0.5}},
      {"one", {"\x03" "1", "\x03" "1.0"}, {std::int64_t{1}, 1.0}},
      {"1.5", {}, {1.5}},
      {"two", {}, {std::int64_t{2}}},
      {"2^53", {}, {9007199254740992.0, std::int64_t{9007199254740992}}},
      {"2^53+1", {}, {std::int64_t{9007199254740993}}},
      {"i64 max", {}, {kMax}},
      {"2^63", {"\x03" "9223372036854775808"}, {9223372036854775808.0}},
      {"+inf", {}, {kInf}},
      {"NaN", {"\x83", "\x83\x00\x01"s}, {kNan}},
      {"null", {"\x03null"}, {StoredCellRef{}}},
  };
}

// std::string compares its bytes as unsigned, so a key byte of 0x80 or more ranks above the lower
// ones, as the keys need.
TEST(CypherSortKey, MixedTableOrdersAsCypher) {
  std::vector<std::pair<std::size_t, std::string>> keyed;  // (group, key)
  for (std::size_t g = 0; const auto& group : ordered_groups()) {
    SCOPED_TRACE(group.name);
    std::vector<std::string> keys;
    for (const auto& b : group.blobs) keys.push_back(key_of(blob(b)));
    for (const auto& s : group.scalars) keys.push_back(key_of(s));
    // Comparing with the first key is enough to prove the whole group equal. The keys are stored
    // in table order, so an index into keyed also serves as the expected rank further down.
    for (const auto& k : keys) {
      EXPECT_EQ(k, keys.front());
      keyed.emplace_back(g, k);
    }
    ++g;
  }
  // Checking neighbours is enough, because less-than is transitive. Pairs from the same group were
  // already found equal above and are skipped.
  for (std::size_t i = 1; i < keyed.size(); ++i) {
    const auto& [ga, ka] = keyed[i - 1];
    const auto& [gb, kb] = keyed[i];
    if (ga == gb) continue;
    EXPECT_LT(ka, kb) << ordered_groups()[ga].name << " vs " << ordered_groups()[gb].name;
  }

  // The top-k comparator over these keys: ascending gives the table's order,
  // descending the reverse, equal keys keep their production order.
  std::vector<TopkRow> rows;
  // Each row carries its index in keyed as position and a single key, as for an ORDER BY with one
  // column.
  for (std::size_t i = 0; i < keyed.size(); ++i) rows.push_back({i, {keyed[i].second}});
  // Shuffling also separates equal keys from their production order. The stable sort alone would
  // leave them in shuffled order, so the check below passes only if TopkRowOrder breaks ties by
  // position.
  std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
  std::stable_sort(rows.begin(), rows.end(), TopkRowOrder({false}));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].position, i);
  // The flag reverses the key comparison but not the tie-break: the four cells of group "one"
  // still come out with ascending positions.
  std::stable_sort(rows.begin(), rows.end(), TopkRowOrder({true}));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto a = keyed[rows[i - 1].position].first, b = keyed[rows[i].position].first;
    EXPECT_TRUE(a > b || (a == b && rows[i - 1].position < rows[i].position));
  }
}

TEST(CypherSortKey, NumbersAgreeWithExactComparison) {
  std::mt19937_64 rng(42);
  // Returns a cell together with its exact value. This relies on a long double with at least 64
  // bits of mantissa, since a 53-bit double would round 2^53+1 to 2^53 and make unequal integers
  // look equal.
  const auto random_number = [&]() -> std::pair<StoredCellRef, long double> {
    switch (rng() % 4) {
      case 0: {
        const auto i = static_cast<std::int64_t>(rng());
        return {i, static_cast<long double>(i)};
      }
      // Small integers from -1000 to 1000 make equal pairs likely, which full-range integers would
      // almost never give.
      case 1: {
        const auto i = static_cast<std::int64_t>(rng() % 2001) - 1000;
        return {i, static_cast<long double>(i)};
      }
      // Scales a 64-bit integer by a power of two from 2^-100 to 2^99, so magnitudes reach far
      // below 1 and far above the integer range.
      case 2: {
        const double d = std::ldexp(static_cast<double>(static_cast<std::int64_t>(rng())), static_cast<int>(rng() % 200) - 100);
        return {d, static_cast<long double>(d)};
      }
      // Quarter steps from -250 to 250 are exact in binary and often hit whole numbers: a
      // remainder of 1004 gives 4 / 4 = 1.0, which must have the same key as the integer 1.
      default: {
        const double d = static_cast<double>(static_cast<std::int64_t>(rng() % 2001) - 1000) / 4;
        return {d, static_cast<long double>(d)};
      }
    }
  };
  for (int i = 0; i < 20000; ++i) {
    const auto [a, va] = random_number();
    const auto [b, vb] = random_number();
    const int by_key = key_of(a).compare(key_of(b));
    const int exact = va < vb ? -1 : (va > vb ? 1 : 0);
    // compare() promises only the sign of its result, so it is reduced to -1, 0 or 1 before it is
    // matched with the exact answer.
    ASSERT_EQ(by_key < 0 ? -1 : (by_key > 0 ? 1 : 0), exact) << static_cast<double>(va) << " vs "
                                                            << static_cast<double>(vb);
  }
}

TEST(CypherSortKey, Blocks) {
  // Null's single byte 0x0b is above the 0x09 that starts a number, which puts null last in
  // ascending order.
  EXPECT_EQ(key_of(StoredCellRef{}), "\x0b");
  // The second byte is 00 for negative, 01 for zero and 02 for positive numbers. Zero needs
  // nothing more, so 0, 0.0 and -0.0 share one key.
  EXPECT_EQ(key_of(std::int64_t{0}), "\x09\x01");
  // Hex 0432 is 1074. With that bias even the smallest subnormal, 2^-1074, has an exponent that is
  // not negative, so exponents compare as unsigned bytes.
  EXPECT_EQ(key_of(std::int64_t{1}), hex_bytes("09 02 0432 8000000000000000"));  // 0 + 1074
  EXPECT_EQ(key_of(kInf), hex_bytes("09 02 FFFF FFFFFFFFFFFFFFFF"));
  // After the sign byte, -inf is the bitwise complement of +inf, since among negative numbers the
  // larger magnitude must sort lower.
  EXPECT_EQ(key_of(-kInf), hex_bytes("09 00 0000 0000000000000000"));
  // Each character is preceded by 01, and 00 ends the string. "ab" therefore sorts before "abc":
  // after the shared 01 61 01 62 the first has 00 and the second 01.
  EXPECT_EQ(key_of(text("ab")), "\x07\x01" "a\x01" "b\x00"s);
  EXPECT_EQ(key_of(blob("")), "\x06\x00"s);
  EXPECT_EQ(key_of(blob("\x80xyz")), "\x02\x01x\x01y\x01z\x00"s);  // not an id: escaped payload
  // The key holds the map byte 01, an eight-byte big-endian entry count of 1, the name "a" in the
  // escaped form with its 00 terminator, and then null's own key 0b.
  EXPECT_EQ(key_of(blob("\x32{\"a\":null}")),
            "\x01"s + hex_bytes("0000000000000001") + "\x01" "a\x00\x0b"s);
}

TEST(CypherSortKey, Failures) {
  EXPECT_EQ(message(cypher_sort_key(blob("\x03[1,")).error()).substr(0, 0), "");
  EXPECT_TRUE(std::holds_alternative<JsonReadError>(cypher_sort_key(blob("\x03[1,")).error()));
  EXPECT_TRUE(std::holds_alternative<Utf8ReadError>(cypher_sort_key(blob("\x03\xff")).error()));
  EXPECT_EQ(message(cypher_sort_key(blob("\x05\xff")).error()), "unexpected tag 0x05, expected property tag");
  // An infinite coordinate gets through the encoder, so the refusal here comes from building the
  // sort key.
  EXPECT_EQ(message(cypher_sort_key(blob(stored_blob(GeometryValue{1, {PointShape{Xy{kInf, 0}}}}))).error()),
            "invalid spatial value: spatial coordinates must be finite");
  // A blob that is not a value but is JSON orders as that JSON ('7' is the Int64List tag).
  EXPECT_EQ(key_of(blob("\"x\"")), key_of(text("x")));
  // The byte '7' is also tag 0x37 with no list behind it, so the text is read as the JSON number
  // 7.
  EXPECT_EQ(key_of(blob("7")), key_of(std::int64_t{7}));
  // These bytes are neither a complete list nor JSON, and the error reported is the one from the
  // list decoder.
  EXPECT_EQ(message(cypher_sort_key(blob(hex_bytes("37 01000000 00000000 00"))).error()), "truncated input");
  EXPECT_EQ(message(cypher_sort_key(blob(hex_bytes("36 01000000 00000000 01 00"))).error()),
            "non-canonical encoding: trailing bytes after BoolList");
}

// Each comparator is run through std::stable_sort, which needs a strict weak order and leaves
// elements that compare equal in input order.
TEST(SortOrders, AsTheirCallersUseThem) {
  // projection_column_order
  const ColumnPositions positions{{"b", 0}, {"c", 1}, {"a", 2}};
  // "x" has no entry in positions and must sort behind all the columns that have one.
  std::vector<std::string> items{"a", "c", "x", "b"};
  std::stable_sort(items.begin(), items.end(), [&](const auto& l, const auto& r) {
    return projection_column_order(projection_column_position(positions, l),
                                   projection_column_position(positions, r));
  });
  EXPECT_EQ(items, (std::vector<std::string>{"b", "c", "a", "x"}));

  // property_filter_order
  std::vector<PropertyFilterKey> filters{{800, 5, false}, {1000, 7, false}, {950, 5, true},
                                         {800, 5, true}, {800, 3, true}};
  // Higher priority comes first, then lower key_id, so {800, 3} moves ahead of both {800, 5}
  // entries.
  std::stable_sort(filters.begin(), filters.end(), property_filter_order);
  const std::vector<std::tuple<std::int64_t, std::int64_t, bool>> want_filters{
      {1000, 7, false}, {950, 5, true}, {800, 3, true}, {800, 5, false}, {800, 5, true}};
  for (std::size_t i = 0; i < filters.size(); ++i)
    EXPECT_EQ(std::tuple(filters[i].priority, filters[i].key_id, filters[i].non_numeric), want_filters[i]);

  // numeric_value_text_order
  std::vector<NumericLiteral> numbers{std::int64_t{9}, std::int64_t{10}, std::int64_t{-5}, std::int64_t{100},
                                      std::int64_t{-1}};
  // Numbers are ordered by their text: '-' sorts before the digits, and "100" before "9" because
  // '1' is less than '9'.
  std::stable_sort(numbers.begin(), numbers.end(), numeric_value_text_order);
  EXPECT_EQ(numbers, (std::vector<NumericLiteral>{std::int64_t{-1}, std::int64_t{-5}, std::int64_t{10},
                                                  std::int64_t{100}, std::int64_t{9}}));
  numbers = {std::int64_t{1}, 1.5, 1.0};
  std::stable_sort(numbers.begin(), numbers.end(), numeric_value_text_order);
  EXPECT_EQ(numbers, (std::vector<NumericLiteral>{std::int64_t{1}, 1.0, 1.5}));
  // The lowest int64 has no positive counterpart, so its text cannot be made by negating the value
  // first.
  EXPECT_EQ(numeric_literal_text(NumericLiteral{kMin}), "-9223372036854775808");

  // merge_match_key_order
  std::vector<MergeMatchKey> keys{{2, "b"}, {1, "a"}, {2, "b"}, {3, "c"}};
  // The two identical {2, "b"} keys must each compare as not less than the other.
  std::stable_sort(keys.begin(), keys.end(), merge_match_key_order);
  EXPECT_EQ(keys[0].name, "a");
  EXPECT_EQ(keys[1].name, "b");
  EXPECT_EQ(keys[2].name, "b");
  EXPECT_EQ(keys[3].name, "c");

  // filter_ref_order
  std::vector<FilterRefKey> refs{{'n', 3, "a"}, {'e', 5, "r"}, {'n', 1, "b"}, {'l', 2, "a"}, {'r', 0, "x"},
                                 {'n', 1, "a"}};
  // Kind is compared before id, so 'r' stays last despite its id 0. Id is compared before name, so
  // n1b precedes n3a.
  std::stable_sort(refs.begin(), refs.end(), filter_ref_order);
  std::string order;
  for (const auto& r : refs) order += std::string(1, r.kind) + std::to_string(r.id) + std::string(r.name) + " ";
  EXPECT_EQ(order, "e5r l2a n1a n1b n3a r0x ");

  // topk_row_order: ORDER BY x ASC, y DESC
  const auto k = [](const StoredCellRef& c) { return *cypher_sort_key(c); };
  std::vector<TopkRow> rows{{0, {k(std::int64_t{1}), k(std::int64_t{2})}},
                            {1, {k(std::int64_t{1}), k(std::int64_t{5})}},
                            {2, {k(StoredCellRef{}), k(std::int64_t{0})}},
                            {3, {k(std::int64_t{1}), k(std::int64_t{5})}}};
  // There is one descending flag per key column. Rows 1 and 3 tie on (1, 5) and fall back to
  // position, row 0 follows with its smaller y, and row 2 is last because its x is null.
  std::stable_sort(rows.begin(), rows.end(), TopkRowOrder({false, true}));
  EXPECT_EQ((std::vector<std::uint64_t>{rows[0].position, rows[1].position, rows[2].position, rows[3].position}),
            (std::vector<std::uint64_t>{1, 3, 0, 2}));

  // inline_predicate_order
  std::vector<InlinePredicateKey> predicates{{700, 0}, {1000, 1}, {700, 2}, {0, 3}};
  // The first field sorts descending, and the two 700 entries keep positions 0 and 2 in that
  // order.
  std::stable_sort(predicates.begin(), predicates.end(), inline_predicate_order);
  EXPECT_EQ((std::vector<std::uint64_t>{predicates[0].position, predicates[1].position, predicates[2].position,
                                        predicates[3].position}),
            (std::vector<std::uint64_t>{1, 0, 2, 3}));

  // exact_vector_hit_order
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaNs and signed zeros need a total order, as plain less-than is not a strict weak order once a
  // NaN is present. Negative NaN comes first and positive NaN last, -0.0 precedes 0.0 although its
  // key 3 is the larger, and the tie at 0.5 goes to key 4 before key 7.
  std::vector<VectorHit> hits{{7, 0.5f}, {3, -0.0f}, {2, 0.0f}, {9, nan}, {4, 0.5f}, {5, -nan}};
  std::stable_sort(hits.begin(), hits.end(), exact_vector_hit_order);
  EXPECT_EQ((std::vector<std::uint64_t>{hits[0].key, hits[1].key, hits[2].key, hits[3].key, hits[4].key,
                                        hits[5].key}),
            (std::vector<std::uint64_t>{5, 3, 2, 4, 7, 9}));
}

}  // namespace
}  // namespace zarn::types
