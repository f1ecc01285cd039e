#pragma once
// What EXPLAIN shows of a statement, as text: the SQL of its steps, or the
// compact trace with SQLite's plans.

#include <cstdint>
#include <memory>
#include <string>

#include "owned_text.h"
#include "zarn.h"

namespace zarn_test {

// The SQL of every statement EXPLAIN lists for the text.
inline std::string explained_sql(zarn_db* db, const std::string& cypher) {
  char* err = nullptr;
  zarn_explain_trace* trace = nullptr;
  if (zarn_explain(db, cypher.c_str(), &trace, &err) != ZARN_OK) return "error: " + take(err);
  std::string out;
  for (size_t plan = 0; plan < zarn_explain_trace_plan_count(trace); ++plan) {
    for (size_t step = 0; step < zarn_explain_trace_step_count(trace, plan); ++step) {
      for (size_t s = 0; s < zarn_explain_trace_statement_count(trace, plan, step); ++s) {
        zarn_explain_statement_meta meta{};
        if (zarn_explain_trace_statement_meta(trace, plan, step, s, &meta) == 0 && meta.sql_ptr != nullptr)
          out.append(meta.sql_ptr, meta.sql_len).append("\n");
      }
    }
  }
  zarn_explain_trace_close(trace);
  return out;
}

// The compact EXPLAIN text of a statement: its SQL and SQLite's plan.
inline std::string compact_explain(zarn_db* db, const char* cypher) {
  zarn_explain_trace* raw = nullptr;
  char* err = nullptr;
  if (zarn_explain(db, cypher, &raw, &err) != ZARN_OK) return "error: " + take(err);
  std::unique_ptr<zarn_explain_trace, decltype(&zarn_explain_trace_close)> trace(raw, zarn_explain_trace_close);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  if (zarn_explain_trace_compact_malloc(trace.get(), &ptr, &len, &err) != ZARN_OK) return take(err);
  std::string out(reinterpret_cast<const char*>(ptr), len);
  zarn_free(ptr, len);
  return out;
}

}  // namespace zarn_test
