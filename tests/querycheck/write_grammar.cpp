#include "write_grammar.h"

#include <algorithm>
#include <regex>

#include "expression_grammar.h"
#include "graph_vocabulary.h"
#include "ordered_concat.h"
#include "query_grammar.h"

namespace querycheck {
namespace {

// The name a write statement gives the nodes it collects and unwinds again.
constexpr const char* kWriteCollectedList = "xs";

// A property map of stored literals: any kind the store takes, lists and
// temporal values included.
std::string literal_map(RandomSource& random, const std::vector<PropertyKey>& keys, int max_entries) {
  const int entries = random.between(0, max_entries);
  std::string text;
  std::vector<std::string> used;
  for (int i = 0; i < entries; ++i) {
    const PropertyKey& key = random.pick(keys);
    if (std::find(used.begin(), used.end(), key.key) != used.end()) continue;
    used.push_back(key.key);
    const std::string value = random.pick(key.pool);
    text += seq({text.empty() ? "" : ", ", key.key, ": ", value});
  }
  return text.empty() ? "" : " {" + text + "}";
}

// A pool literal as JSON, or empty for a literal JSON cannot carry (a call
// such as date(...)). The pools' texts hold no quotes or escapes.
std::string json_of_literal(const std::string& literal) {
  if (literal.find('(') != std::string::npos) return "";
  std::string json = literal;
  for (char& c : json) {
    if (c == '\'') c = '"';
  }
  return json;
}

// Row maps {k: ..., v: ...} as a Cypher list literal and as JSON (empty when
// a value has no JSON form).
struct RowMaps {
  std::string cypher;
  std::string json;
};

RowMaps row_maps(RandomSource& random, const std::vector<std::string>& k_pool, const std::vector<std::string>& v_pool) {
  RowMaps rows;
  bool json_ok = true;
  const int count = random.between(1, 3);
  for (int i = 0; i < count; ++i) {
    const std::string k = random.pick(k_pool);
    const std::string v = random.pick(v_pool);
    rows.cypher += seq({i > 0 ? ", " : "", "{k: ", k, ", v: ", v, "}"});
    const std::string jk = json_of_literal(k), jv = json_of_literal(v);
    json_ok = json_ok && !jk.empty() && !jv.empty();
    rows.json += seq({i > 0 ? ", " : "", "{\"k\": ", jk, ", \"v\": ", jv, "}"});
  }
  rows.cypher = "[" + rows.cypher + "]";
  rows.json = json_ok ? "[" + rows.json + "]" : "";
  return rows;
}

std::string labels_text(RandomSource& random) {
  std::string text;
  const int count = random.pick(std::vector<int>{0, 1, 1, 2});
  for (int i = 0; i < count; ++i) text += ":" + random.pick(node_labels());
  return text;
}

std::vector<std::string> nodes_of(const Scope& scope) {
  std::vector<std::string> names;
  for (const Variable& v : scope) {
    if (v.kind == VarKind::Node && !v.nullable) names.push_back(v.name);
  }
  return names;
}

// A type the store takes for a property.
Type storable_type(RandomSource& random) {
  return random.pick(std::vector<Type>{Type::Int, Type::Int, Type::Float, Type::Text, Type::Text, Type::Bool,
                                       Type::NumberList, Type::TextList, Type::Date, Type::DateTime, Type::LocalTime,
                                       Type::Duration});
}

// A conversion of a whole node, relationship or path (toString(n)): a type
// error in RETURN, and so in a property map; empty when none is in scope.
std::string entity_conversion(RandomSource& random, const Scope& scope) {
  std::vector<std::string> names;
  for (const Variable& v : scope) {
    if (v.kind == VarKind::Node || v.kind == VarKind::Relationship || v.kind == VarKind::Path) names.push_back(v.name);
  }
  if (names.empty()) return "";
  const std::string function = random.pick({"toString(", "toInteger(", "toFloat(", "toBoolean("});
  return function + random.pick(names) + ")";
}

WriteStatement plain_write(Query query) {
  WriteStatement statement;
  statement.query = std::move(query);
  return statement;
}

std::vector<std::string> relationships_of(const Scope& scope) {
  std::vector<std::string> names;
  for (const Variable& v : scope) {
    if (v.kind == VarKind::Relationship && !v.nullable) names.push_back(v.name);
  }
  return names;
}

class WriteBuilder {
 public:
  explicit WriteBuilder(RandomSource& random) : random_(random), grammar_(random) {}

  WriteStatement build() {
    switch (random_.between(0, 13)) {
      case 0: return create_literal();
      case 1: return unwind_create();
      case 2:
      case 3: return match_then(Action::Create);
      case 4: return merge_node();
      case 5: return match_then(random_.chance(50) ? Action::MergeRelationship : Action::MergeValue);
      case 6: return unwind_rows();
      case 7:
      case 8:
      case 9: return match_then(Action::SetProperty);
      case 10: return match_then(random_.chance(50) ? Action::SetOther : Action::Remove);
      default: return match_then(Action::Delete);
    }
  }

 private:
  enum class Action { Create, MergeRelationship, MergeValue, SetProperty, SetOther, Remove, Delete };

  // A pattern most graphs match many times: a node, or a relationship and
  // its two nodes, with at most a label.
  Clause wide_match() {
    const std::string label = random_.chance(30) ? ":" + random_.pick(node_labels()) : "";
    if (random_.chance(40)) return clause_of(ClauseKind::Match, "(w0" + label + ")", {{"w0", VarKind::Node, Type::Any, false}});
    return clause_of(ClauseKind::Match, seq({"(w0", label, ")-[w1]->(w2)"}),
                     {{"w0", VarKind::Node, Type::Any, false},
                      {"w1", VarKind::Relationship, Type::Any, false},
                      {"w2", VarKind::Node, Type::Any, false}});
  }

  // WITH every variable but `node`, and one value of `node` under its name.
  Clause shadowing_with(const Scope& scope, const std::string& node) {
    static const std::vector<std::pair<std::string, Type>> keys = {
        {"i", Type::Int}, {"i", Type::Int}, {"f", Type::Float}, {"s", Type::Text}, {"name", Type::Text}};
    const auto& [key, type] = random_.pick(keys);
    Clause shadow;
    shadow.kind = ClauseKind::With;
    for (const Variable& v : scope) {
      if (v.name == node) continue;
      shadow.items.push_back(projection_item(v.name, ""));
      shadow.scope_after.push_back(v);
    }
    shadow.items.push_back(projection_item(node + "." + key, node));
    shadow.scope_after.push_back({node, VarKind::Value, type, true});
    // A condition the value passes and the node would not, or the other way round.
    if (random_.chance(70)) {
      shadow.where.push_back(type == Type::Text ? node + random_.pick({" IS NOT NULL", " <> 'a'", " STARTS WITH 'n'"})
                                                : node + random_.pick({" > 0", " >= 1", " <> 2", " IS NOT NULL"}));
    }
    shadowed_ = node;
    return shadow;
  }

  // A value to store, computed from the row: now and then a conversion of a
  // whole entity, or the value a WITH named as a node.
  std::string stored_value(ExpressionGrammar& expressions, const Scope& scope) {
    if (!shadowed_.empty() && random_.chance(60)) return shadowed_;
    if (random_.chance(20)) {
      if (const std::string conversion = entity_conversion(random_, scope); !conversion.empty()) return conversion;
    }
    return expressions.value(storable_type(random_), 1);
  }

  // The statement, with its one written value noted for the writes.value oracle.
  WriteStatement with_written_value(WriteStatement statement, std::string value, WrittenBy by, std::size_t clause) {
    statement.written_value = strip_marks(value);
    statement.written_by = by;
    statement.write_clause = clause;
    return statement;
  }

  WriteStatement finish(Query query, const Scope& scope, bool allow_return = true) {
    if (allow_return && random_.chance(40)) {
      ExpressionGrammar expressions(random_, scope);
      Clause ret;
      ret.kind = ClauseKind::Return;
      if (random_.chance(40) || scope.empty()) {
        ret.items.push_back(projection_item("count(*)", "c", true));
      } else {
        ProjectionItem item = expressions.item(1);
        item.alias = "c0";
        ret.items.push_back(item);
      }
      query.clauses.push_back(ret);
    }
    return plain_write(std::move(query));
  }

  WriteStatement create_literal() {
    Query query;
    std::string body = seq({"(a", labels_text(random_), literal_map(random_, node_keys(), 4), ")"});
    if (random_.chance(60)) {
      body += seq({"-[:", random_.pick(relationship_types()), literal_map(random_, relationship_keys(), 2), "]->(b",
                   labels_text(random_), literal_map(random_, node_keys(), 3), ")"});
    }
    if (random_.chance(20)) body += seq({", (c", labels_text(random_), literal_map(random_, node_keys(), 3), ")"});
    Scope scope = {{"a", VarKind::Node, Type::Any, false}};
    query.clauses.push_back(clause_of(ClauseKind::Create, body, scope));
    return finish(query, scope);
  }

  // The rows of a row-driven write: a list literal, or the same rows bound
  // as the parameter $rows (the bulk shortcuts read parameter rows).
  void add_row_source(Query& query, const RowMaps& rows) {
    std::string source = rows.cypher;
    if (!rows.json.empty() && random_.chance(50)) {
      source = "$rows";
      query.rows_json = rows.json;
    }
    query.clauses.push_back(clause_of(ClauseKind::Unwind, source + " AS row", {{"row", VarKind::Value, Type::Map, false}}));
  }

  // UNWIND of row maps, then CREATE: the row-driven shortcuts.
  WriteStatement unwind_create() {
    Query query;
    const PropertyKey& key = random_.pick(node_keys());
    const PropertyKey& other = random_.pick(node_keys());
    add_row_source(query, row_maps(random_, key.pool, other.pool));
    std::string body = seq({"(n", labels_text(random_), " {", key.key, ": row.k", random_.chance(50) ? ", " + other.key + "2: row.v" : "", "})"});
    Scope scope = {{"row", VarKind::Value, Type::Map, false}, {"n", VarKind::Node, Type::Any, false}};
    query.clauses.push_back(clause_of(ClauseKind::Create, body, scope));
    return finish(query, scope);
  }

  WriteStatement merge_node() {
    Query query;
    const PropertyKey& key = random_.pick(node_keys());
    const std::string label = random_.pick(node_labels());
    std::string body = seq({"(n:", label, " {", key.key, ": ", random_.pick(key.pool), "})"});
    if (random_.chance(40)) body += seq({" ON CREATE SET n.created = ", random_.pick(literal_pool(ValueKind::Int))});
    if (random_.chance(40)) body += seq({" ON MATCH SET n.matched = ", random_.pick(literal_pool(ValueKind::Text))});
    Scope scope = {{"n", VarKind::Node, Type::Any, false}};
    query.clauses.push_back(clause_of(ClauseKind::Merge, body, scope));
    return finish(query, scope);
  }

  // UNWIND of row maps driving MERGE or MATCH ... SET: the bulk shapes.
  WriteStatement unwind_rows() {
    Query query;
    const PropertyKey& key = random_.pick(node_keys());
    add_row_source(query, row_maps(random_, key.pool, literal_pool(ValueKind::Int)));
    const std::string label = random_.pick(node_labels());
    Scope scope = {{"row", VarKind::Value, Type::Map, false}, {"n", VarKind::Node, Type::Any, false}};
    const std::string pattern = seq({"(n:", label, " {", key.key, ": row.k})"});
    if (random_.chance(50)) {
      query.clauses.push_back(clause_of(ClauseKind::Merge, pattern, scope));
    } else {
      query.clauses.push_back(clause_of(ClauseKind::Match, pattern, scope));
    }
    query.clauses.push_back(clause_of(ClauseKind::Set, "n.v = row.v", scope));
    return finish(query, scope);
  }

  WriteStatement match_then(Action action) {
    Query query;
    // Short patterns often: a write needs rows to write anything.
    Clause match = random_.chance(30) ? wide_match() : grammar_.match_clause({}, false, random_.chance(50) ? 1 : 4);
    Scope scope = match.scope_after;
    query.clauses.push_back(match);
    if (random_.chance(30)) {
      Clause with = grammar_.with_clause(scope);
      scope = with.scope_after;
      query.clauses.push_back(with);
    }
    // A node's name taken by one of its values (WITH n.x AS n): the write
    // reads the value, as a RETURN would.
    if (const std::vector<std::string> bound = nodes_of(scope); !bound.empty() && random_.chance(15)) {
      Clause shadow = shadowing_with(scope, random_.pick(bound));
      scope = shadow.scope_after;
      query.clauses.push_back(shadow);
    }
    // The entity written may come out of a list: collected and unwound again.
    bool unwound = false;
    if (const std::vector<std::string> bound = nodes_of(scope); !bound.empty() && random_.chance(25)) {
      unwound = true;
      const std::string x = random_.pick(bound);
      // Each row 25 times: a list of some hundred nodes, long enough that
      // a cost every unwound row pays for the whole list shows.
      if (random_.chance(30)) query.clauses.push_back(clause_of(ClauseKind::Unwind, "range(1, 25) AS wu", scope));
      Clause collect;
      collect.kind = ClauseKind::With;
      collect.items.push_back(projection_item("collect(" + x + ")", kWriteCollectedList, true));
      query.clauses.push_back(collect);
      scope = {{x, VarKind::Node, Type::Any, false}};
      query.clauses.push_back(clause_of(ClauseKind::Unwind, std::string(kWriteCollectedList) + " AS " + x, scope));
    }
    const std::vector<std::string> nodes = nodes_of(scope);
    const std::vector<std::string> rels = relationships_of(scope);
    ExpressionGrammar expressions(random_, scope);
    switch (action) {
      case Action::Create: {
        const std::size_t clause = query.clauses.size();
        if (nodes.empty() || random_.chance(40)) {
          const std::string value = stored_value(expressions, scope);
          query.clauses.push_back(clause_of(ClauseKind::Create, seq({"(:Q {k: ", value, "})"}), scope));
          return with_written_value(finish(query, scope), value, WrittenBy::CreateNode, clause);
        }
        const std::string a = random_.pick(nodes);
        const std::string b = random_.pick(nodes);
        const std::string w = random_.chance(80) ? expressions.value(Type::Int, 1) : stored_value(expressions, scope);
        query.clauses.push_back(clause_of(ClauseKind::Create,
                                          seq({"(", a, ")-[:", random_.pick(relationship_types()), " {w: ", w, "}]->(", b, ")"}), scope));
        return with_written_value(finish(query, scope), w, WrittenBy::CreateRelationship, clause);
      }
      case Action::MergeValue: {
        const std::size_t clause = query.clauses.size();
        const std::string value = stored_value(expressions, scope);
        std::string body = seq({"(q:Q {k: ", value, "})"});
        if (random_.chance(30)) body += " ON CREATE SET q.c = 1";
        query.clauses.push_back(clause_of(ClauseKind::Merge, body, scope));
        return with_written_value(finish(query, scope), value, WrittenBy::Merge, clause);
      }
      case Action::MergeRelationship: {
        if (nodes.empty()) return create_literal();
        const std::string a = random_.pick(nodes);
        const std::string b = random_.pick(nodes);
        std::string body = seq({"(", a, ")-[m:", random_.pick(relationship_types()), "]->(", b, ")"});
        if (random_.chance(50)) body += " ON CREATE SET m.w = " + random_.pick(literal_pool(ValueKind::Int));
        query.clauses.push_back(clause_of(ClauseKind::Merge, body, scope));
        return finish(query, scope);
      }
      case Action::SetProperty: return set_property(query, scope, nodes, rels, unwound);
      case Action::SetOther: {
        if (nodes.empty()) return create_literal();
        const std::string x = random_.pick(nodes);
        std::string body;
        switch (random_.between(0, 3)) {
          case 0: body = x + ":" + random_.pick(node_labels()); break;
          case 1: body = seq({x, " += {", random_.pick({"i", "s", "k"}), ": ", expressions.value(Type::Int, 1), "}"}); break;
          case 2: body = seq({x, " = {name: ", expressions.value(Type::Text, 1), ", i: ", expressions.value(Type::Int, 1), "}"}); break;
          default:
            if (rels.empty()) {
              body = x + ":" + random_.pick(node_labels());
            } else {
              body = seq({random_.pick(rels), ".w = ", expressions.value(Type::Int, 1)});
            }
        }
        query.clauses.push_back(clause_of(ClauseKind::Set, body, scope));
        return finish(query, scope);
      }
      case Action::Remove: {
        if (nodes.empty()) return create_literal();
        const std::string x = random_.pick(nodes);
        const std::string body = random_.chance(50) ? x + "." + random_.pick(node_keys()).key : x + ":" + random_.pick(node_labels());
        query.clauses.push_back(clause_of(ClauseKind::Remove, body, scope));
        return finish(query, scope);
      }
      case Action::Delete: {
        if (!rels.empty() && random_.chance(40)) {
          query.clauses.push_back(clause_of(ClauseKind::Delete, random_.pick(rels), scope));
        } else if (!nodes.empty()) {
          query.clauses.push_back(clause_of(ClauseKind::DetachDelete, random_.pick(nodes), scope));
        } else {
          return create_literal();
        }
        // The deleted entity may not be returned: count the rows.
        if (random_.chance(40)) {
          Clause ret;
          ret.kind = ClauseKind::Return;
          ret.items.push_back(projection_item("count(*)", "c", true));
          query.clauses.push_back(ret);
        }
        return plain_write(query);
      }
    }
    return create_literal();
  }

  WriteStatement set_property(Query query, const Scope& scope, const std::vector<std::string>& nodes,
                              const std::vector<std::string>& rels, bool by_name) {
    const bool on_relationship = !rels.empty() && random_.chance(25);
    if (nodes.empty() && !on_relationship) return create_literal();
    const std::string x = on_relationship ? random_.pick(rels) : random_.pick(nodes);
    const std::string key = random_.pick({"i", "f", "s", "d", "l", "k", "k", "w"});
    // The value may read other keys, never the one written (of any variable:
    // a pattern's element may be the entity itself), so that the RETURN after
    // the SET sees the same value.
    const std::regex reads_key("\\." + key + "\\b");
    Scope own = {{x, on_relationship ? VarKind::Relationship : VarKind::Node, Type::Any, false}};
    ExpressionGrammar expressions(random_, own);
    std::string value;
    for (int attempt = 0; attempt < 5; ++attempt) {
      value = strip_marks(expressions.value(expressions.random_type() == Type::Map ? Type::Int : expressions.random_type(), 1));
      if (!std::regex_search(value, reads_key) && value.find("properties(") == std::string::npos &&
          value.find("keys(") == std::string::npos)
        break;
      value = "1";
    }
    // The collected list may still be read after its UNWIND: every unwound
    // row sees the whole list.
    if (by_name && random_.chance(25)) value = std::string("size(") + kWriteCollectedList + ")";
    const std::size_t clause = query.clauses.size();
    // A conversion of the whole entity fails in RETURN: the statement is
    // checked against that RETURN alone (writes.value), with no readback.
    if (const std::string conversion = entity_conversion(random_, own); random_.chance(12) && !conversion.empty()) {
      query.clauses.push_back(clause_of(ClauseKind::Set, seq({x, ".", key, " = ", conversion}), scope));
      return with_written_value(finish(query, scope, false), conversion, WrittenBy::Set, clause);
    }
    // A list holding the entity, built before the SET, shows it as written
    // (qheld against qnow), as the entity itself does.
    const bool held = random_.chance(30);
    if (held) {
      Clause hold = clause_of(ClauseKind::With, "", scope);
      hold.star = true;
      hold.items.push_back(projection_item("[" + x + "]", "qheld"));
      hold.scope_after.push_back({"qheld", VarKind::Value, Type::Any, false});
      query.clauses.push_back(hold);
    }
    query.clauses.push_back(clause_of(ClauseKind::Set, seq({x, ".", key, " = ", value}), scope));
    Clause ret;
    ret.kind = ClauseKind::Return;
    ret.items.push_back(projection_item(by_name ? x + ".name" : "id(" + x + ")", "qid"));
    ret.items.push_back(projection_item(x + "." + key, "qgot"));
    ret.items.push_back(projection_item(value, "qwant"));
    if (held) {
      ret.items.push_back(projection_item("qheld", "qheld"));
      ret.items.push_back(projection_item("[" + x + "]", "qnow"));
    }
    query.clauses.push_back(ret);
    WriteStatement statement = plain_write(query);
    statement.readback_key = key;
    statement.readback_on_relationship = on_relationship;
    statement.readback_by_name = by_name && !on_relationship;
    return with_written_value(statement, value, WrittenBy::Set, clause);
  }

  RandomSource& random_;
  QueryGrammar grammar_;
  std::string shadowed_;  // the name shadowing_with gave to a value, if any
};

}  // namespace

WriteStatement random_write(RandomSource& random) { return WriteBuilder(random).build(); }

}  // namespace querycheck
