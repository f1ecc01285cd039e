#pragma once
// The hand-written side of the writes: each write of kWrites as the SQL an
// expert would run per call, prepared once and bound per call, with the
// label group, relationship type and key ids resolved to constants when
// the writer opens. The graph-shape counts are kept exact as Zarn keeps
// them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workload.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn_bench {

class SqlWriter {
 public:
  // Opens the file Zarn loaded (its persons, KNOWS and keys present) and
  // prepares the statements; throws std::runtime_error.
  explicit SqlWriter(const std::string& path);
  ~SqlWriter();
  SqlWriter(const SqlWriter&) = delete;
  SqlWriter& operator=(const SqlWriter&) = delete;

  void begin();
  // Write `index` of kWrites with the arguments of the Cypher call.
  void write(std::size_t index, const WriteArgs& args);
  void commit();

  // The graph-shape counts of Person and KNOWS that differ from the stored
  // rows, one line each; empty when they agree.
  std::vector<std::string> shape_count_differences();

 private:
  void create_person(const WriteArgs& args);
  void create_knows(const WriteArgs& args);
  void set_score(const WriteArgs& args);
  // The node ids of the Persons whose id is `id`.
  std::vector<std::int64_t> persons_with_id(std::int64_t id);

  sqlite3* db_ = nullptr;
  std::string persons_;  // the label groups holding Person, as "2, 5"
  std::int64_t person_ = 0;
  std::int64_t knows_ = 0;
  std::int64_t since_ = 0;
  enum Statement : std::size_t {
    kFindPerson,
    kInsertNode,
    kInsertPersonProperties,
    kCountPerson,
    kCountPersonProperties,
    kInsertEdge,
    kInsertSince,
    kCountKnows,
    kCountSince,
    kUpdateScore,
    kStatementCount
  };
  std::array<sqlite3_stmt*, kStatementCount> statements_{};
};

}  // namespace zarn_bench
