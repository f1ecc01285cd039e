// List and map literals of any size: SQLite caps the arguments of one SQL
// function call, and a Cypher literal is not held to that cap in any clause,
// on either read route or in a block that writes. Lists of one type and of
// mixed types, of constants and of computed items, and maps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace large_literals_test {

using Cells = std::vector<std::string>;

constexpr int kItems = 2500;
constexpr int kEntries = 1200;

// [0, 1, ..., kItems - 1]; `mixed`: every even item a text; `computed`:
// item 0 is n.k.
std::string list_literal(bool mixed, bool computed = false) {
  std::string out = "[";
  for (int i = 0; i < kItems; ++i) {
    if (i > 0) out += ", ";
    if (i == 0 && computed) {
      out += "n.k";
    } else if (mixed && i % 2 == 0) {
      out += "'" + std::to_string(i) + "'";
    } else {
      out += std::to_string(i);
    }
  }
  return out + "]";
}

// {k0: 0, k1: 1, ...}; `computed`: k0 is n.k.
std::string map_literal(bool computed = false) {
  std::string out = "{";
  for (int i = 0; i < kEntries; ++i) {
    if (i > 0) out += ", ";
    out += "k" + std::to_string(i) + ": " + (i == 0 && computed ? std::string("n.k") : std::to_string(i));
  }
  return out + "}";
}

// L stands for the int list, M for the mixed list, C for the list computed
// over n, D for the map, E for the map computed over n.
std::string expanded(const char* statement) {
  std::string out;
  for (const char* c = statement; *c != '\0'; ++c) {
    switch (*c) {
      case 'L': out += list_literal(false); break;
      case 'M': out += list_literal(true); break;
      case 'C': out += list_literal(true, true); break;
      case 'D': out += map_literal(); break;
      case 'E': out += map_literal(true); break;
      default: out += *c;
    }
  }
  return out;
}

struct LiteralCase {
  const char* statement;  // lower case but for the placeholders
  Cells expected;
};

constexpr const char* kGraph = "CREATE (:p {k: 7}), (:p {k: 2499})";

const LiteralCase kReads[] = {
    {"return size(L), size(M), last(M), size(keys(D)), D.k1199", {"int:2500", "int:2500", "int:2499", "int:1200", "int:1199"}},
    {"return size([L, M]), [M][0][2], [[L]][0][0][7]", {"int:2", "text:2", "int:7"}},
    {"unwind range(1, 3) as x with x where x in L return x", {"int:1", "int:2", "int:3"}},
    {"unwind range(1, 3) as x with x where toString(x * 2) in M return x", {"int:1", "int:2", "int:3"}},
    {"unwind M as x return count(x)", {"int:2500"}},
    {"with D as m return m.k7, size(keys(m))", {"int:7", "int:1200"}},
    {"match (n:p) return n.k, size(M), n.k in L, C[0], E.k0, E.k1 order by n.k",
     {"int:7", "int:2500", "bool:true", "int:7", "int:7", "int:1", "int:2499", "int:2500", "bool:true", "int:2499",
      "int:2499", "int:1"}},
    {"match (n:p) where n.k in M return n.k", {"int:7", "int:2499"}},
    {"match (n:p) where toString(n.k + 1) in M return n.k", {"int:7"}},
    {"match (n:p) with n, C as c where size(c) = 2500 return n.k, c[0] order by n.k", {"int:7", "int:7", "int:2499", "int:2499"}},
};

std::string with_labels(std::string statement) {
  for (std::size_t at = statement.find(":p"); at != std::string::npos; at = statement.find(":p", at + 2)) {
    statement[at + 1] = 'P';
  }
  return statement;
}

TEST(LargeLiterals, ReadsOnBothRoutes) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << zarn_test::take(err);
  ASSERT_EQ(zarn_test::run_text(db, with_labels(kGraph).c_str()), "ok");
  for (const LiteralCase& c : kReads) {
    const std::string statement = with_labels(expanded(c.statement));
    EXPECT_EQ(zarn_test::cells_on_both_read_routes(db, statement.c_str()), c.expected) << c.statement;
  }
  zarn_close(db);
}

const LiteralCase kWrites[] = {
    {"match (n:p {k: 7}) set n.a = M, n.b = L return size(n.a), n.b[2499]", {"int:2500", "int:2499"}},
    {"match (n:p {k: 7}) set n.a = C return n.a[0], n.a[1]", {"int:7", "int:1"}},
    {"match (n:p {k: 7}) set n += D return n.k1199, size(keys(n))", {"int:1199", "int:1201"}},
    {"match (n:p {k: 7}) with n, E as m set n.z = m.k0 + m.k1199 return n.z", {"int:1206"}},
    {"create (z:z {a: M}) return size(z.a), z.a[0]", {"int:2500", "text:0"}},
    {"match (n:p {k: 7}) create (z:z {a: C, b: L}) return z.a[0], z.b[1]", {"int:7", "int:1"}},
    {"merge (z:z {a: L}) return size(z.a)", {"int:2500"}},
    {"create (z:z) with z return size(M), size(keys(D)), M[2]", {"int:2500", "int:1200", "text:2"}},
    {"match (n:p {k: 7}) create (:z) with n, C as c, E as m return c[0], m.k0, size(c)", {"int:7", "int:7", "int:2500"}},
    {"unwind range(1, 2) as x match (n:p {k: 7}) where x in L create (:w {x: x}) return count(*)", {"int:2"}},
    {"create (z:z D) return size(keys(z)), z.k1199", {"int:1200", "int:1199"}},
    {"match (n:p {k: 7}) create (z:z E) return z.k0, size(keys(z))", {"int:7", "int:1200"}},
    {"match (n:p {k: 7}) create (n)-[r:q E]->(n) return r.k0, size(keys(r))", {"int:7", "int:1200"}},
};

TEST(LargeLiterals, WritesOnBothWriteRoutes) {
  for (const char* small_writes : {"on", "off"}) {
    for (const LiteralCase& c : kWrites) {
      zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, small_writes, with_labels(kGraph));
      const std::string statement = with_labels(expanded(c.statement));
      EXPECT_EQ(db.cells(statement), c.expected) << c.statement << " (small writes " << small_writes << ")";
    }
  }
}

// A pattern's property map above SQLite's limit of 500 terms of one
// compound SELECT: every property is stored and counted in the graph shape,
// on both write routes.
TEST(LargeLiterals, LargePropertyMapsKeepTheGraphShape) {
  const std::string setup = with_labels(kGraph);
  const std::string statements[] = {
      with_labels(expanded("create (:z D)")),
      with_labels(expanded("unwind range(1, 2) as x match (n:p {k: 7}) create (n)-[:q E]->(:z E)")),
  };
  for (const std::string& statement : statements) {
    zarn_test::expect_routes_agree({"large property map", setup.c_str(), statement.c_str(), nullptr});
    zarn_test::SwitchedDb db(zarn_test::kSmallWriteSwitch, "off", setup);
    ASSERT_EQ(db.run(statement), "ok");
    const Cells shape = db.cells("SHOW CURRENT GRAPH SHAPE");
    const Cells keys = db.cells("MATCH (z:z) UNWIND keys(z) AS k RETURN count(DISTINCT k)");
    EXPECT_EQ(keys, Cells{"int:1200"}) << statement.substr(0, 40);
    std::size_t shaped_keys = 0;
    for (const std::string& cell : shape) shaped_keys += cell.starts_with("text:k") ? 1 : 0;
    EXPECT_GE(shaped_keys, 1200u) << statement.substr(0, 40);
  }
}

// The same through the bulk writes of rows from a parameter.
TEST(LargeLiterals, LargePropertyMapsOfParameterRows) {
  std::string map = "{";
  for (int i = 0; i < kEntries; ++i) map += (i > 0 ? ", k" : "k") + std::to_string(i) + ": r.a";
  map += "}";
  const std::string statements[] = {
      "UNWIND $rows AS r CREATE (:Z " + map + ")",
      "UNWIND $rows AS r MATCH (a:P {k: r.a}), (b:P {k: r.a}) CREATE (a)-[:E " + map + "]->(b)",
  };
  constexpr const char* kSetup = "CREATE (:P {k: 1}), (:P {k: 2})";
  constexpr const char* kRows = R"([{"a": 1}, {"a": 2}])";
  for (const std::string& statement : statements) {
    zarn_test::expect_routes_agree({"rows with a large property map", kSetup, statement.c_str(), kRows});
    EXPECT_EQ(zarn_test::run_case("on", kSetup, statement.c_str(), kRows).status, "ok") << statement.substr(0, 60);
  }
}

}  // namespace large_literals_test
