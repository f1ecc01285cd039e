#pragma once
// The pattern pieces the delete, clear and literal write shortcuts accept,
// picked out of engine clauses. Each recogniser gives none for any other
// shape; none means "not this shortcut", never an error.

#include <optional>
#include <string>
#include <vector>

#include "ql/ast/syntax_tree.h"
#include "types/stored_cell.h"

namespace zarn::runtime::bulk {

// The node of a path made of one node atom, without a path variable.
const ql::NodePattern* lone_node_atom(const ql::PathPattern& path);

// The MATCH clause when it has no WHERE.
const ql::MatchClause* match_without_where(const ql::Clause& clause);

// Whether the DETACH DELETE deletes exactly the bare variable.
bool detach_deletes_only(const ql::DetachDeleteClause& detach, const std::string& variable);

// A property written with a constant value.
struct LiteralProperty {
  std::string key;
  types::StoredCell value;
};

// A node found by one labelled key property: a variable, exactly one label
// and exactly one property whose value is a constant scalar, not NULL.
struct LiteralNodeLookup {
  std::string variable;
  std::string label;
  LiteralProperty key;
};
std::optional<LiteralNodeLookup> literal_node_lookup(const ql::NodePattern& node);
// The same for a path made of that one node.
std::optional<LiteralNodeLookup> literal_path_lookup(const ql::PathPattern& path);

// A node to create: one node atom, any labels, every property constant.
struct LiteralNodeCreate {
  std::optional<std::string> variable;
  std::vector<std::string> labels;
  std::vector<LiteralProperty> properties;
};
std::optional<LiteralNodeCreate> literal_node_create(const ql::CreateClause& create);

// One relationship between two bound nodes: node, relationship, node with
// bare node variables, one type, fixed length and a direction; its
// properties constant (a MERGE takes none). `reverse` for a right-to-left
// arrow: the right node is the source.
struct LiteralRelationship {
  std::string left;
  std::string right;
  std::string type;
  bool reverse = false;
  std::vector<LiteralProperty> properties;
};
std::optional<LiteralRelationship> literal_relationship(const ql::PathPattern& path, bool merge);

// The SET items of clauses [first, end) as `variable.key = constant`; none
// when a clause there is not SET or an item is anything else.
std::optional<std::vector<LiteralProperty>> literal_set_items(const std::vector<ql::Clause>& clauses,
                                                              std::size_t first, const std::string& variable);

// The key of a `variable.key = <expression folding to NULL>` item.
std::optional<std::string> clear_item_key(const ql::Expression& item, const std::string& variable);

}  // namespace zarn::runtime::bulk
