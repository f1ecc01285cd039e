/*
 * Builds the Cypher text that creates, updates and deletes a set of indexed elements, picking the
 * node or the relationship form by kind_. The row statements unwind a literal list as `r`;
 * creation writes the key `i`, and the later statements find the same element again by that key.
 * Names, properties and rows are pasted in unchanged, so they must already be valid Cypher.
 */
#include "indexed_elements.h"

namespace querycheck {

ElementScope::ElementScope(ElementKind kind, std::string name, std::string property)
    : kind_(kind), name_(std::move(name)), property_(std::move(property)) {}

ElementScope ElementScope::random(RandomSource& random, std::string name, std::string property) {
  return ElementScope(random.chance(40) ? ElementKind::Relationship : ElementKind::Node, std::move(name),
                      std::move(property));
}

std::string ElementScope::index_target() const {
  return kind_ == ElementKind::Node ? "(n:" + name_ + ")" : "()-[n:" + name_ + "]-()";
}

std::string ElementScope::procedure(const std::string& family) const {
  return family + (kind_ == ElementKind::Node ? ".queryNodes" : ".queryRelationships");
}

const char* ElementScope::column() const { return kind_ == ElementKind::Node ? "node" : "relationship"; }

std::string ElementScope::describe() const {
  return (kind_ == ElementKind::Node ? "nodes :" : "relationships :") + name_;
}

std::string ElementScope::match(const std::string& map) const {
  return kind_ == ElementKind::Node ? "MATCH (n:" + name_ + map + ")" : "MATCH (s)-[n:" + name_ + map + "]->()";
}

std::string ElementScope::create_rows(const std::string& rows) const {
  const std::string element = name_ + " {i: r.i, " + property_ + ": r." + property_ + "}";
  if (kind_ == ElementKind::Node) return "UNWIND [" + rows + "] AS r CREATE (:" + element + ")";
  // The start node gets the property but no `i`, so for F and p the pattern is (:F {p: r.p})-[:F
  // {i: r.i, p: r.p}]->(:F).
  return "UNWIND [" + rows + "] AS r CREATE (:" + name_ + " {" + property_ + ": r." + property_ + "})-[:" + element +
         "]->(:" + name_ + ")";
}

std::string ElementScope::set_rows(const std::string& rows) const {
  return "UNWIND [" + rows + "] AS r " + match(" {i: r.i}") + " SET n." + property_ + " = r." + property_;
}

std::string ElementScope::remove_property_rows(const std::string& rows) const {
  // Only r.i is read here; whatever value the rows carry for the property is ignored.
  return "UNWIND [" + rows + "] AS r " + match(" {i: r.i}") + " REMOVE n." + property_;
}

std::string ElementScope::delete_keys(const std::string& keys, bool with_start) const {
  const std::string where = " WHERE n.i IN [" + keys + "] ";
  if (kind_ == ElementKind::Node) return match("") + where + "DETACH DELETE n";
  // The start node still has its relationship, so deleting it needs DETACH, which takes the
  // relationship along. Plain DELETE n leaves both end nodes in the graph.
  return match("") + where + (with_start ? "DETACH DELETE s" : "DELETE n");
}

}  // namespace querycheck
