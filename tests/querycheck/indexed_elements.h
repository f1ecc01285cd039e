#pragma once
// The elements a search index covers in the full-text and vector oracles:
// nodes of one label or relationships of one type, each with a key `i` and
// one indexed property. IndexedElements writes them through statements and
// keeps, for each live element, what the checker knows of its property, so
// that an oracle computes the expected hits from its own record.
//
// Relationships run from a node of the same name (a label, never indexed)
// that holds the property's first value too: a search of the relationships
// must not find it. They are deleted alone or with their start node.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "random_source.h"

namespace querycheck {

enum class ElementKind { Node, Relationship };

// How statements name the elements: `n` is each one.
class ElementScope {
 public:
  ElementScope(ElementKind kind, std::string name, std::string property);

  // Either kind, the same name and property.
  static ElementScope random(RandomSource& random, std::string name, std::string property);

  // "(n:F)" or "()-[n:F]-()", for CREATE ... INDEX ... FOR.
  std::string index_target() const;
  const std::string& property() const { return property_; }
  // The search procedure of `family` ("db.index.fulltext") for the kind.
  std::string procedure(const std::string& family) const;
  // The column the procedure yields: "node" or "relationship".
  const char* column() const;
  std::string describe() const;  // "nodes :F" or "relationships :F"

  // Statements over the rows `r` of a list literal, each {i: key, <property>: value}.
  std::string create_rows(const std::string& rows) const;
  std::string set_rows(const std::string& rows) const;
  std::string remove_property_rows(const std::string& rows) const;
  // Deletes the elements of the keys (a comma-separated list); relationships
  // through their start node when `with_start`.
  std::string delete_keys(const std::string& keys, bool with_start) const;

 private:
  // "MATCH (n:F<map>)" or "MATCH (s)-[n:F<map>]->()": s is the start node.
  std::string match(const std::string& map) const;

  ElementKind kind_;
  std::string name_;
  std::string property_;
};

// The live elements and the statements that made them. `Value` is what the
// checker records of a property value; a writer gives, for each element,
// {literal, value}: the Cypher literal written and its record.
template <class Value>
class IndexedElements {
 public:
  IndexedElements(RandomSource& random, ElementScope scope) : random_(random), scope_(std::move(scope)) {}

  const ElementScope& scope() const { return scope_; }

  template <class Writer>
  void create(int count, Writer write) {
    std::string rows;
    for (int n = 0; n < count; ++n) {
      auto [literal, value] = write();
      append_row(rows, next_, literal);
      live_[next_++] = std::move(value);
    }
    add(scope_.create_rows(rows));
  }

  // Gives some live elements a new value.
  template <class Writer>
  void rewrite(int count, Writer write) {
    std::string rows;
    for (const int key : pick(count)) {
      auto [literal, value] = write();
      append_row(rows, key, literal);
      live_[key] = std::move(value);
    }
    if (!rows.empty()) add(scope_.set_rows(rows));
  }

  // Removes the property of some live elements; `none` is the record of no value.
  void strip(int count, const Value& none) {
    std::string rows;
    for (const int key : pick(count)) {
      append_row(rows, key, "null");
      live_[key] = none;
    }
    if (!rows.empty()) add(scope_.remove_property_rows(rows));
  }

  void remove(int count) {
    std::string keys;
    for (const int key : pick(count)) {
      keys += (keys.empty() ? "" : ", ") + std::to_string(key);
      live_.erase(key);
    }
    if (!keys.empty()) add(scope_.delete_keys(keys, random_.chance(30)));
  }

  void add(std::string statement) { history_.push_back(std::move(statement)); }

  // Key -> record, ascending by key.
  const std::map<int, Value>& live() const { return live_; }
  std::vector<std::string> take_history() { return std::move(history_); }
  int next_key() const { return next_; }

 private:
  std::vector<int> pick(int count) { return pick_keys(random_, live_, count); }
  void append_row(std::string& rows, int key, const std::string& literal) const {
    rows += (rows.empty() ? "{i: " : ", {i: ") + std::to_string(key) + ", " + scope_.property() + ": " + literal + "}";
  }

  RandomSource& random_;
  ElementScope scope_;
  int next_ = 0;
  std::map<int, Value> live_;
  std::vector<std::string> history_;
};

}  // namespace querycheck
