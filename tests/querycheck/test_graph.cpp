/*
 * Writes a graph as one CREATE statement and makes copies of it with one element less.
 * Relationships refer to nodes by their position in the node list, and the names n0, n1 and so on
 * come from the same positions.
 */
#include "test_graph.h"

namespace querycheck {
namespace {

std::string property_map_text(const std::vector<Property>& properties) {
  if (properties.empty()) return "";
  std::string text = " {";
  for (std::size_t i = 0; i < properties.size(); ++i) {
    if (i > 0) text += ", ";
    text += properties[i].key + ": " + properties[i].literal;
  }
  return text + "}";
}

std::string node_name(std::size_t index) { return "n" + std::to_string(index); }

}  // namespace

std::string TestGraph::create_text() const {
  std::string text;
  // The first part brings the CREATE and later ones a comma, so a graph without parts leaves the
  // text empty.
  auto add = [&](const std::string& part) { text += text.empty() ? "CREATE " + part : ", " + part; };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::string labels;
    for (const std::string& label : nodes[i].labels) labels += ":" + label;
    add("(" + node_name(i) + labels + property_map_text(nodes[i].properties) + ")");
  }
  for (const TestRelationship& rel : relationships) {
    add("(" + node_name(rel.from) + ")-[:" + rel.type + property_map_text(rel.properties) + "]->(" +
        node_name(rel.to) + ")");
  }
  return text;
}

TestGraph TestGraph::without_node(std::size_t index) const {
  TestGraph smaller;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i != index) smaller.nodes.push_back(nodes[i]);
  }
  for (TestRelationship rel : relationships) {
    if (rel.from == index || rel.to == index) continue;
    // Nodes behind the removed one move down a place: without node 1, a relationship from 3 to 0
    // runs from 2 to 0.
    if (rel.from > index) --rel.from;
    if (rel.to > index) --rel.to;
    smaller.relationships.push_back(rel);
  }
  return smaller;
}

TestGraph TestGraph::without_relationship(std::size_t index) const {
  TestGraph smaller = *this;
  // The index must be below the number of relationships.
  smaller.relationships.erase(smaller.relationships.begin() + static_cast<std::ptrdiff_t>(index));
  return smaller;
}

}  // namespace querycheck
