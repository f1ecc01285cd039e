#pragma once
// The SQL a statement plans into grows with the statement, not faster: a
// plan holding more than kFixedSqlBytes plus kSqlBytesPerCharacter per
// character of the statement is a finding ("sql.size"). SQL that grows
// geometrically with nesting makes small queries take seconds.

#include "probe.h"

namespace querycheck {

inline constexpr long long kFixedSqlBytes = 256 * 1024;
inline constexpr long long kSqlBytesPerCharacter = 2048;

// The finding, or none when the plan is small enough or does not plan.
std::optional<Finding> check_sql_size(Database& db, const std::string& statement, long long& bytes);

Probe sql_size_probe();

}  // namespace querycheck
