/*
 * Generates statements around very large list or map literals and checks their answers on every
 * route. Each literal is built twice from the same elements, as Cypher and as JSON, so the
 * expected value comes from the JSON or from plain counting without asking the database. The
 * exception is a WHERE over graph nodes: that case carries a second statement with a short list,
 * and the probe runs both and compares their rows.
 */
#include "large_literal_oracle.h"

#include <set>

#include "answer_compare.h"
#include "canonical_json.h"

namespace querycheck {
namespace {

// One element: its Cypher literal, its JSON, and the integer it equals (for
// numbers equal to one, 3.0 among them) or none; `index` is the number its
// value is made of (the 2 of 2.5, [2] and 't2').
struct Element {
  std::string cypher;
  std::string json;
  std::optional<long long> number;
  bool null = false;
  long long index = 0;
};

Element element_of_kind(RandomSource& random, bool mixed, long long index) {
  const std::string n = std::to_string(index);
  // An unmixed literal holds plain integers only, each equal to its index.
  if (!mixed) return {n, n, index, false};
  switch (random.between(0, 6)) {
    case 0: return {n + ".0", n + ".0", index, false};
    // The suffix is added to the text, not to the number: index 2 gives 2.5, but index -1 gives
    // -1.5. Such a value equals no integer, so `number` stays empty.
    case 1: return {n + ".5", n + ".5", std::nullopt, false};
    case 2: return {"'t" + n + "'", "\"t" + n + "\"", std::nullopt, false};
    // The parity test also works below zero: -3 % 2 is -1 in C++, not 0, so -3 gives false.
    case 3: return {index % 2 == 0 ? "true" : "false", index % 2 == 0 ? "true" : "false", std::nullopt, false};
    case 4: return {"[" + n + "]", "[" + n + "]", std::nullopt, false};
    case 5: return random.chance(20) ? Element{"null", "null", std::nullopt, true} : Element{n, n, index, false};
    default: return {n, n, index, false};
  }
}

Element random_element(RandomSource& random, bool mixed, long long index) {
  Element element = element_of_kind(random, mixed, index);
  // The initialisers in element_of_kind stop before `index` and leave it at 0, so it is filled in
  // here for every kind.
  element.index = index;
  return element;
}

// The expected answer of a statement that returns one row with one column; the same text serves as
// both forms of the cell.
Answer one_value(const std::string& canonical) {
  Answer answer;
  answer.ok = true;
  answer.rows.push_back({Cell{canonical, canonical}});
  return answer;
}

struct LargeList {
  std::vector<Element> elements;
  std::string cypher;
  std::string json;
};

LargeList random_list(RandomSource& random) {
  LargeList list;
  const bool mixed = random.chance(50);
  const long long size = random.between(1001, 1400);
  // Moves the small numbers in and out of the list: offset -3 starts it at -3, while offset 2
  // starts it at 2, so that 1 and everything below is absent.
  const long long offset = random.between(-3, 2);
  for (long long i = 0; i < size; ++i) list.elements.push_back(random_element(random, mixed, i + offset));
  // Both texts are built in one pass over the same elements, so position k means the same element
  // in each.
  for (std::size_t i = 0; i < list.elements.size(); ++i) {
    list.cypher += (i > 0 ? ", " : "") + list.elements[i].cypher;
    list.json += (i > 0 ? "," : "") + list.elements[i].json;
  }
  list.cypher = "[" + list.cypher + "]";
  list.json = "[" + list.json + "]";
  return list;
}

// Wraps one random list in one of six statements. The first five get their expected answer from
// the elements; the last sets only `reference` and leaves `expected` untouched.
LargeLiteralCase list_case(RandomSource& random) {
  const LargeList list = random_list(random);
  LargeLiteralCase built;
  switch (random.between(0, 5)) {
    case 0:
      built.statement = "RETURN size(" + list.cypher + ") AS c";
      built.expected = one_value(std::to_string(list.elements.size()));
      break;
    case 1:
      built.statement = "RETURN " + list.cypher + " AS c";
      built.expected = one_value(canonical_json(list.json, NumberMode::Typed));
      break;
    case 2: {
      const std::size_t k = random.below(list.elements.size());
      // Cypher list indexes start at 0, as the vector's do, so k needs no shift.
      built.statement = "WITH " + list.cypher + " AS l RETURN l[" + std::to_string(k) + "] AS c";
      built.expected = one_value(canonical_json(list.elements[k].json, NumberMode::Typed));
      break;
    }
    case 3: {
      long long non_null = 0;
      // count(v) skips nulls, so a list of 1200 elements with 30 nulls must answer 1170.
      for (const Element& e : list.elements) non_null += e.null ? 0 : 1;
      built.statement = "UNWIND " + list.cypher + " AS v RETURN count(v) AS c";
      built.expected = one_value(std::to_string(non_null));
      break;
    }
    case 4: {
      // Membership of 1..5: a number found, or not found (null where the list holds null: no row either way).
      std::set<long long> numbers;
      for (const Element& e : list.elements) {
        // 3.0 is recorded as 3 because Cypher holds them equal, while 2.5, strings, booleans and
        // lists add nothing.
        if (e.number) numbers.insert(*e.number);
      }
      built.statement = "UNWIND range(-5, 5) AS x WITH x WHERE x IN " + list.cypher + " RETURN x";
      built.expected.ok = true;
      // Walks the same range as the statement, in the same order. An unmixed list with offset -3
      // gives the rows -3 to 5.
      for (long long x = -5; x <= 5; ++x) {
        if (numbers.count(x)) built.expected.rows.push_back({Cell{std::to_string(x), std::to_string(x)}});
      }
      break;
    }
    default: {
      // The graph's numbers lie in -1.5..3, its lists hold such numbers, and
      // n.x may be a boolean: the elements made of a number in -3..3, one
      // true and one false, and null say the same.
      std::string small;
      bool has_null = false;
      std::set<std::string> booleans;
      for (const Element& e : list.elements) {
        // Nulls are only noted here and appended once after the loop, since one null has the same
        // effect on IN as many.
        has_null = has_null || e.null;
        if (e.null) continue;
        const bool boolean = e.cypher == "true" || e.cypher == "false";
        // A boolean is kept the first time its value turns up, whatever its index, because its
        // index says nothing about what it equals. Other elements are kept by index, so index 2
        // keeps 2, 2.0, 2.5, 't2' or [2], and index 4 is dropped.
        if (boolean ? booleans.insert(e.cypher).second : e.index >= -3 && e.index <= 3) {
          small += (small.empty() ? "" : ", ") + e.cypher;
        }
      }
      if (has_null) small += small.empty() ? "null" : ", null";
      const std::string key = random.pick({"n.i", "n.f", "n.x"});
      built.statement = "MATCH (n) WHERE " + key + " IN " + list.cypher + " RETURN n.name AS c";
      built.reference = "MATCH (n) WHERE " + key + " IN [" + small + "] RETURN n.name AS c";
      break;
    }
  }
  return built;
}

// The map counterpart of list_case. Keys run from k0 to k(size-1) without repeats, so the number
// of keys equals `size`, and every expected answer is computed here with no reference statement.
LargeLiteralCase map_case(RandomSource& random) {
  const int size = random.between(501, 700);
  const bool mixed = random.chance(50);
  std::string cypher, json;
  std::vector<std::string> element_json;
  for (int i = 0; i < size; ++i) {
    const Element e = random_element(random, mixed, i);
    // The std::string around "k" is needed: the conditional yields a character pointer, and two
    // pointers cannot be added.
    cypher += (i > 0 ? ", " : "") + std::string("k") + std::to_string(i) + ": " + e.cypher;
    json += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + e.json;
    // Each entry's JSON is kept by position so that the lookup of a single key can be checked on
    // its own.
    element_json.push_back(e.json);
  }
  cypher = "{" + cypher + "}";
  json = "{" + json + "}";
  LargeLiteralCase built;
  switch (random.between(0, 2)) {
    case 0:
      built.statement = "RETURN size(keys(" + cypher + ")) AS c";
      built.expected = one_value(std::to_string(size));
      break;
    case 1: {
      const int k = random.between(0, size - 1);
      built.statement = "WITH " + cypher + " AS m RETURN m.k" + std::to_string(k) + " AS c";
      built.expected = one_value(canonical_json(element_json[static_cast<std::size_t>(k)], NumberMode::Typed));
      break;
    }
    default:
      built.statement = "RETURN " + cypher + " AS c";
      built.expected = one_value(canonical_json(json, NumberMode::Typed));
      break;
  }
  return built;
}

}  // namespace

LargeLiteralCase random_large_literal_case(RandomSource& random) {
  return random.chance(70) ? list_case(random) : map_case(random);
}

// The case is captured by value, so the probe owns its statement and can run after the caller's
// copy is gone. The query passed to the probe is not used.
Probe large_literal_probe(LargeLiteralCase literal_case) {
  return {"literals.large", [literal_case](Fixture& fixture, const Query&) -> std::optional<Finding> {
            for (const Route route : all_routes()) {
              Database& db = fixture.reads();
              const Answer answer = db.run(literal_case.statement, route);
              // Taken afresh on each route, because a reference statement replaces it with that
              // route's own answer.
              Answer expected = literal_case.expected;
              std::string expected_text = "(the value the checker computes)";
              if (!literal_case.reference.empty()) {
                expected = db.run(literal_case.reference, route);
                expected_text = literal_case.reference;
                // Without reference rows there is nothing to compare with, so the probe ends here
                // and does not try the remaining routes.
                if (!expected.ok) return std::nullopt;
              }
              if (auto finding = compare_pair("literals.large", literal_case.statement, route_name(route), answer,
                                              expected_text, route_name(route), expected, Comparison{})) {
                // A disagreement caused by an internal fault is filed under "internal" instead of
                // this oracle's name.
                if (is_internal_fault(answer)) finding->oracle = "internal";
                return finding;
              }
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
