#pragma once
// Rows of one statement by two routes: the read fast path and the staged
// script. A statement's rows are compared as sorted JSON texts (routes may
// order rows differently); EXPLAIN shows which route answered.

#include <algorithm>
#include <string>
#include <vector>

#include "explain_texts.h"
#include "owned_text.h"
#include "zarn.h"

namespace zarn_test {

// Every row as its JSON text, sorted (routes may order rows differently).
inline std::vector<std::string> sorted_rows(zarn_db* db, const std::string& cypher) {
  char* err = nullptr;
  zarn_table* table = nullptr;
  if (zarn_exec_one(db, cypher.c_str(), &table, &err) != ZARN_OK) return {"error: " + take(err)};
  uint8_t* ptr = nullptr;
  size_t len = 0;
  std::vector<std::string> rows;
  if (zarn_table_json_rows_malloc(table, 1, &ptr, &len, &err) == ZARN_OK) {
    const std::string json(reinterpret_cast<const char*>(ptr), len);
    zarn_free(ptr, len);
    // "[[...],[...]]": each row is one element of the outer array.
    int depth = 0;
    bool in_text = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
      const char c = json[i];
      if (in_text) {
        if (c == '\\') ++i;
        else if (c == '"') in_text = false;
      } else if (c == '"') {
        in_text = true;
      } else if (c == '[' || c == '{') {
        if (++depth == 2) start = i;
      } else if (c == ']' || c == '}') {
        if (depth-- == 2) rows.push_back(json.substr(start, i - start + 1));
      }
    }
  } else {
    rows.push_back("error: " + take(err));
  }
  zarn_table_close(table);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The same statement sent to the staged script: a list comprehension in its
// WHERE keeps it off the read fast path without changing its rows.
inline std::string staged_twin(std::string cypher) {
  const std::string force = "size([zz IN [1] | zz]) = 1";
  const auto ret = cypher.find(" RETURN ");
  const auto where = cypher.find(" WHERE ");
  if (where != std::string::npos && where < ret) {
    cypher.insert(ret, ") AND " + force);
    cypher.replace(where, 7, " WHERE (");
  } else {
    cypher.insert(ret, " WHERE " + force);
  }
  return cypher;
}

}  // namespace zarn_test
