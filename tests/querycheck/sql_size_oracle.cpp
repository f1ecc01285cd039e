/*
 * Compares the size of the SQL planned for a statement with a limit that is linear in the
 * statement's length.
 */
#include "sql_size_oracle.h"

namespace querycheck {
namespace {

Answer byte_count_answer(long long bytes) {
  Answer answer;
  answer.ok = true;
  answer.columns = {"sql_bytes"};
  answer.rows.push_back({Cell{std::to_string(bytes), std::to_string(bytes)}});
  return answer;
}

}  // namespace

std::optional<Finding> check_sql_size(Database& db, const std::string& statement, long long& bytes) {
  // Set before the first return, so the caller gets the size even without a finding.
  bytes = db.planned_sql_bytes(statement);
  // A statement of 100 bytes may plan into 262144 + 2048 * 100 = 466944 bytes.
  const long long limit = kFixedSqlBytes + kSqlBytesPerCharacter * static_cast<long long>(statement.size());
  if (bytes <= limit) return std::nullopt;
  return Finding{"sql.size", "the plan's SQL is larger than the statement warrants", "", statement,
                 "planned SQL bytes", byte_count_answer(bytes), "(the limit for a statement of this length)",
                 "limit", byte_count_answer(limit)};
}

Probe sql_size_probe() {
  return {"sql.size", [](Fixture& fixture, const Query& query) {
            long long bytes = 0;
            return check_sql_size(fixture.reads(), query.text(), bytes);
          }};
}

}  // namespace querycheck
