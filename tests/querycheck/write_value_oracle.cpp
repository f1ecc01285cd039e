#include "write_value_oracle.h"

#include <set>

#include "answer_compare.h"
#include "rewrite_oracles.h"
#include "route_oracle.h"
#include "write_oracle.h"

namespace querycheck {
namespace {

// The clauses before the write, then RETURN `result`.
Query read_before_write(const Query& query, std::size_t write_clause, const std::string& result) {
  Query read;
  read.rows_json = query.rows_json;
  read.clauses.assign(query.clauses.begin(), query.clauses.begin() + static_cast<std::ptrdiff_t>(write_clause));
  Clause ret;
  ret.kind = ClauseKind::Return;
  ret.items.push_back(projection_item(result, "qv"));
  read.clauses.push_back(ret);
  return read;
}

// The store keeps one kind of number per list: lists compare as the store
// keeps them.
Answer as_stored(Answer answer) {
  for (Row& row : answer.rows) {
    for (Cell& cell : row) {
      if (cell.typed.rfind('[', 0) == 0) cell.typed = cell.numeric = stored_list_text(cell.typed, cell.numeric);
    }
  }
  return answer;
}

// The rows once each, numbers compared as numbers.
Answer distinct_values(const Answer& answer) {
  Answer distinct = answer;
  distinct.rows.clear();
  std::set<std::string> seen;
  for (const Row& row : answer.rows) {
    if (seen.insert(row[0].numeric).second) distinct.rows.push_back(row);
  }
  return distinct;
}

// A value error (not a refusal, not an internal fault).
bool fails_on_a_value(const Answer& answer) {
  return !answer.ok && !is_refusal(answer) && !is_internal_fault(answer);
}

}  // namespace

std::optional<Probe> write_value_probe(RandomSource& random, const WriteStatement& statement) {
  if (statement.written_value.empty() || statement.written_by == WrittenBy::Nothing) return std::nullopt;
  const std::string value = statement.written_value;
  const std::size_t write_clause = statement.write_clause;
  const WrittenBy by = statement.written_by;
  const Route route = random.chance(50) ? Route::Default : Route::NoWriteShortcuts;
  return Probe{"writes.value", [value, write_clause, by, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 if (write_clause >= q.clauses.size() || write_clause == 0 ||
                     strip_marks(q.clauses[write_clause].body).find(value) == std::string::npos)
                   return std::nullopt;
                 const Query read = read_before_write(q, write_clause, value);
                 Answer values = fixture.reads().run(read.text(), route, q.rows_json);
                 std::unique_ptr<Database> db = fixture.fresh_copy();
                 const std::string write = q.text();
                 const Answer written = db->run(write, route, q.rows_json);
                 if (!written.ok || is_refusal(values)) return std::nullopt;
                 // The write may test the conditions in another order than the
                 // read did: the read in an order that answers gives the values.
                 Answer reordered;
                 if (some_condition_order_agrees(read, values, [&](const std::string& form) {
                       reordered = fixture.reads().run(form, route, q.rows_json);
                       return reordered.ok;
                     }))
                   values = reordered;
                 if (fails_on_a_value(values)) {
                   // The rows themselves must read: the value is what fails.
                   const Query rows = read_before_write(q, write_clause, "count(*)");
                   if (!fixture.reads().run(rows.text(), route, q.rows_json).ok) return std::nullopt;
                   return Finding{"writes.value", "the write stores a value whose RETURN fails", "", read.text(),
                                  route_name(route), values, write, route_name(route), written};
                 }
                 if ((by != WrittenBy::CreateNode && by != WrittenBy::Merge) || !values.ok) return std::nullopt;
                 const std::string stored_query =
                     by == WrittenBy::Merge ? "MATCH (q:Q) RETURN DISTINCT q.k AS qv" : "MATCH (q:Q) RETURN q.k AS qv";
                 const Answer stored = db->run(stored_query, route);
                 // MERGE makes one node per value: the read's values once each (as numbers,
                 // as equality takes them); a null value fails MERGE.
                 Answer read_values = as_stored(values);
                 if (by == WrittenBy::Merge) {
                   read_values = distinct_values(read_values);
                   for (const Row& row : read_values.rows) {
                     if (row[0].typed == "null") return std::nullopt;
                   }
                 }
                 const Comparison how{false, false, by == WrittenBy::Merge ? NumberMode::Numeric : NumberMode::Typed, {}};
                 if (auto finding = compare_pair("writes.value", read.text(), route_name(route), read_values,
                                                 stored_query, route_name(route), as_stored(stored), how)) {
                   finding->setup = write;
                   finding->detail = "the values stored differ from the values RETURN gives (" + finding->detail + ")";
                   return finding;
                 }
                 return std::nullopt;
               }};
}

}  // namespace querycheck
