// The expressions of ExpressionGrammar over nodes, relationships and paths
// held in values: in list and map literals, in lists bound by WITH, compared
// and tested as bare variables; property reads of held paths.

#include "expression_grammar.h"

#include "ordered_concat.h"

namespace querycheck {
namespace {

bool holds_graph_value(const Variable& v) {
  return v.kind == VarKind::Node || v.kind == VarKind::Relationship || v.kind == VarKind::Path;
}

}  // namespace

// The last form is built here because it needs a local of its own: for n and the local y0 it gives
// "[y0 IN [n] | y0][0]", which reads n back out of a list of one. The other forms are left to
// held_in_value().
std::string ExpressionGrammar::held(const std::string& name) {
  const int form = random_.between(0, kHeldForms);
  if (form < kHeldForms) return held_in_value(name, form);
  const std::string y = fresh_local();
  return seq({"[", y, " IN [", name, "] | ", y, "][0]"});
}

std::string ExpressionGrammar::ref(const std::string& name) { return random_.chance(6) ? held(name) : name; }

// Draws from the path variables and from the variables that are lists of paths. It returns "" when
// the scope has neither, so a caller must test the result before building on it. With lists but no
// plain path in scope, a list is taken without the roll.
std::string ExpressionGrammar::path_value() {
  std::vector<std::string> paths, lists;
  for (const Variable& v : scope_) {
    if (v.kind == VarKind::Path) paths.push_back(v.name);
    if (v.kind == VarKind::Value && v.type == Type::PathList) lists.push_back(v.name);
  }
  if (!lists.empty() && (paths.empty() || random_.chance(40))) {
    const std::string ps = random_.pick(lists);
    // The four forms read the first or the last element, which are the same path in a list built
    // by graph_list().
    switch (random_.between(0, 3)) {
      case 0: return ps + "[0]";
      case 1: return ps + "[-1]";
      case 2: return "head(" + ps + ")";
      default: return "last(" + ps + ")";
    }
  }
  if (paths.empty()) return "";
  const std::string p = random_.pick(paths);
  return random_.chance(25) ? held(p) : p;
}

std::string ExpressionGrammar::held_path_value() {
  const std::string p = path_value();
  // Any other form than a bare name already reads the path out of a value.
  if (p.empty() || p.find_first_of("[(") != std::string::npos) return p;
  return held(p);
}

std::string ExpressionGrammar::held_path_property() {
  const std::string p = held_path_value();
  if (p.empty()) return "";
  switch (random_.between(0, 3)) {
    case 0: return seq({p, ".", random_.pick({"name", "i"})});
    case 1: return seq({p, "['name']"});
    case 2: return seq({"properties(", p, ").i"});
    default: return seq({"keys(", p, ")[0]"});
  }
}

std::string ExpressionGrammar::graph_variable(bool allow_nullable) {
  std::vector<std::string> names;
  for (const Variable& v : scope_) {
    if (holds_graph_value(v) && (allow_nullable || !v.nullable)) names.push_back(v.name);
  }
  return names.empty() ? "" : random_.pick(names);
}

std::string ExpressionGrammar::entity_predicate() {
  const std::string v = graph_variable(true);
  if (v.empty()) return "true";
  // Only a name was drawn, so its kind is looked up again: both sides of a comparison must be of
  // one kind.
  VarKind kind = VarKind::Node;
  for (const Variable& s : scope_) {
    if (s.name == v) kind = s.kind;
  }
  switch (random_.between(0, 5)) {
    case 0:
    case 1: return seq({ref(v), random_.pick({" IS NULL", " IS NOT NULL"})});
    case 2:
    case 3: {
      // w is drawn by the same kind from the same scope, so it can be v itself.
      const std::string w = entity_of(kind);
      return seq({ref(v), random_.pick({" = ", " <> "}), ref(w)});
    }
    case 4:
      if (kind == VarKind::Node) {
        if (const std::string p = path_value(); !p.empty() && random_.chance(60)) return seq({v, " IN nodes(", p, ")"});
        return seq({v, " IN [", entity_of(VarKind::Node), ", ", entity_of(VarKind::Node), "]"});
      }
      if (kind == VarKind::Relationship) {
        if (const std::string p = path_value(); !p.empty()) return seq({v, " IN relationships(", p, ")"});
      }
      // Reached by paths, and by relationships when no path is in scope.
      return seq({v, " IN [", v, "]"});
    default: return seq({"NOT (", ref(v), " = ", ref(entity_of(kind)), ")"});
  }
}

// The expression stays empty when no graph variable is in scope, and callers test for that. v and
// w are drawn separately and can differ in kind. The lists are typed NodeList even when they hold
// relationships or paths, a type variable_of() leaves out when asked for Any.
ProjectionItem ExpressionGrammar::graph_container() {
  ProjectionItem item;
  const std::string v = graph_variable(true);
  if (v.empty()) return item;
  const std::string w = graph_variable(true);
  switch (random_.between(0, 4)) {
    case 0: item.expression = "[" + v + "]"; item.type = Type::NodeList; break;
    case 1: item.expression = seq({"[", v, ", ", w, "]"}); item.type = Type::NodeList; break;
    case 2: item.expression = seq({"[", v, ", null]"}); item.type = Type::NodeList; break;
    case 3: item.expression = seq({"{k: ", v, "}"}); item.type = Type::Map; break;
    default: item.expression = seq({"{k: ", v, ", j: ", w, "}"}); item.type = Type::Map; break;
  }
  return item;
}

// Nullable variables are left out here. On false neither output has been touched.
bool ExpressionGrammar::graph_list(ProjectionItem& item, VarKind& kind) {
  const std::string v = graph_variable(false);
  if (v.empty()) return false;
  VarKind held_kind = VarKind::Node;
  for (const Variable& s : scope_) {
    if (s.name == v) held_kind = s.kind;
  }
  // The same variable once or twice: every element is the same value, so
  // head(), last() and any index name it whatever the order.
  item.expression = random_.chance(50) ? "[" + v + "]" : seq({"[", v, ", ", v, "]"});
  // The type or kind set here decides who finds the list later: path_value() looks for PathList
  // values, entity_of() for the RelationshipList kind.
  switch (held_kind) {
    case VarKind::Path: item.type = Type::PathList; kind = VarKind::Value; break;
    case VarKind::Relationship: item.type = Type::Any; kind = VarKind::RelationshipList; break;
    default: item.type = Type::NodeList; kind = VarKind::Value; break;
  }
  return true;
}

// Falls back on a list of numbers when no relationship list is in scope or the roll goes against
// it.
std::string ExpressionGrammar::length_of_list() {
  if (const std::string r = entity_of(VarKind::RelationshipList); !r.empty() && random_.chance(50)) return "length(" + r + ")";
  return "length(" + list_operand(Type::NumberList) + ")";
}

}  // namespace querycheck
