#pragma once
// Nodes and relationships of walked paths as JSON objects with the members in
// the order the read SELECT writes them, so a path reads the same whichever
// route answered: {"identity","labels","properties","elementId"} and
// {"identity","start","end","type","properties","elementId"}. Inside lists
// objects lead with the kind marker. Each text is built once per run.

#include <cstdint>
#include <map>
#include <string>

struct sqlite3;

namespace zarn::runtime::native_varlen {

class WalkEntityJson {
 public:
  explicit WalkEntityJson(sqlite3* db) : db_(db) {}
  std::string node(std::int64_t id, bool marked);
  // Throws EngineError (Sqlite) for an id without a relationship row.
  std::string relationship(std::int64_t id, bool marked);

 private:
  sqlite3* db_;
  std::map<std::int64_t, std::string> nodes_;
  std::map<std::int64_t, std::string> relationships_;
};

}  // namespace zarn::runtime::native_varlen
