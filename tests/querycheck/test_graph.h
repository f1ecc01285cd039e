#pragma once
// A graph as the checker builds it: nodes with labels and properties,
// relationships between them, each property value a Cypher literal. One
// CREATE text builds it, so a report can show the whole graph as one statement.

#include <string>
#include <vector>

namespace querycheck {

struct Property {
  std::string key;
  std::string literal;  // a Cypher literal or a call such as date('2020-01-01')
};

struct TestNode {
  std::vector<std::string> labels;
  std::vector<Property> properties;
};

struct TestRelationship {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string type;
  std::vector<Property> properties;
};

struct TestGraph {
  std::vector<TestNode> nodes;
  std::vector<TestRelationship> relationships;

  // One CREATE statement building the graph, nodes first, in order (the
  // engine gives ids in creation order); empty for an empty graph.
  std::string create_text() const;
  // The graph without node `index` and its relationships.
  TestGraph without_node(std::size_t index) const;
  TestGraph without_relationship(std::size_t index) const;
  std::size_t element_count() const { return nodes.size() + relationships.size(); }
};

}  // namespace querycheck
