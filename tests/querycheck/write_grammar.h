#pragma once
// Random write statements: CREATE (literal, UNWIND-driven, after MATCH and
// WITH, values computed from the row, conversions of whole entities), MERGE
// of nodes and relationships (ON CREATE / ON MATCH SET, row-driven, values
// computed from the row), SET of properties, labels and maps, REMOVE, DELETE
// and DETACH DELETE, some followed by RETURN.

#include "query_model.h"
#include "random_source.h"

namespace querycheck {

// How the statement writes its value (see WriteStatement::written_value).
enum class WrittenBy { Nothing, CreateNode, CreateRelationship, Merge, Set };

struct WriteStatement {
  Query query;
  // For `SET x.key = e ... RETURN id(x) AS qid, x.key AS qgot, e AS qwant`:
  // the key (empty otherwise). The same statement and the next must see e.
  std::string readback_key;
  bool readback_on_relationship = false;
  // qid is the node's name, not its id: the engine gives no id() of a node
  // unwound from a list (the graph's nodes have distinct names).
  bool readback_by_name = false;
  // The one expression the write clause stores, in the clause at
  // `write_clause`: CreateNode makes one (:Q {k: value}) node per row.
  std::string written_value;
  std::size_t write_clause = 0;
  WrittenBy written_by = WrittenBy::Nothing;
};

WriteStatement random_write(RandomSource& random);

}  // namespace querycheck
