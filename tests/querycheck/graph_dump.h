#pragma once
// What a database holds, read back through plain MATCH queries: a canonical
// dump of every node and relationship (ids, labels, types, properties), and
// the graph-shape counts of SHOW CURRENT GRAPH SHAPE against a recount.

#include <optional>
#include <string>

#include "probe.h"

namespace querycheck {

// Every node, then every relationship, in id order, as one answer.
Answer graph_dump(Database& db);

// The statements graph_dump runs, for reports.
std::string graph_dump_statements();

// A finding ("shape") when SHOW CURRENT GRAPH SHAPE's owner and present
// counts differ from a recount of the graph; `label` names the database.
std::optional<Finding> check_graph_shape(Database& db, const std::string& label);

}  // namespace querycheck
