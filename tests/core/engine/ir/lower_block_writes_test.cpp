// CREATE, SET, REMOVE and DELETE clauses of a block lowered from real
// analysed queries,
// against a block whose MATCH binds n, m (nodes), r (relationship), p (path)
// and whose UNWINDs bind x and xs (values).
#include "core/engine/ir/lower_block_writes.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/slot_naming.h"
#include "ql/analyzer/analyzed_parse.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir::lower_block_writes_test {

// Write clauses given as Cypher text are parsed, cut into blocks and lowered, and the resulting
// write operations are printed in a compact notation that the case tables spell out. lowered
// drives this: it builds the slot tables by hand, calls lower_block_writes, prints each operation
// through write_text and appends the names the writes read. A refused query yields its error
// message in place of the plan, so one table can hold both outcomes. The other text helpers each
// print one part of an operation and are shared between CREATE, SET, REMOVE and MERGE.
std::string node_ref_text(const CreateNodeRef& ref) {
  if (const auto* existing = std::get_if<CreateNodeRef::Existing>(&ref.node)) return "Existing(" + existing->name + ")";
  if (const auto* created = std::get_if<CreateNodeRef::New>(&ref.node)) return "New(" + created->name + ")";
  return "Anon(" + std::to_string(std::get<CreateNodeRef::Anonymous>(ref.node).index) + ")";
}

// The sign shows when a value is known: = marks a constant settled during lowering, := an
// expression kept for later. Literals are printed first, so the text does not show how the two
// kinds were interleaved in the query.
std::string props_text(const LiteralProps& literals, const DynamicProps& dynamics) {
  std::string text;
  for (const auto& [key, value] : literals) text += " " + key + "=" + ql::debug_prim_v(value);
  for (const auto& [key, value] : dynamics) text += " " + key + ":=" + debug_text(value);
  return text;
}

// An entity is addressed either by slot or through a row value. With a row name the slot is left
// out, so row x and a node give Row(x).Node() with empty brackets.
std::string entity_text(const SetEntity& entity) {
  const std::string kind = entity.is_edge ? "Edge(" : "Node(";
  return entity.row.empty() ? kind + std::to_string(entity.slot) + ")" : "Row(" + entity.row + ")." + kind + ")";
}

// Names keep the order of the vector, so sorting or removal of duplicates seen in the expected
// texts was done by the lowering. No names give an empty string.
std::string names_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += ":" + name;
  return text;
}

std::string set_text(const SetWrite& write) {
  if (const auto* p = std::get_if<SetWrite::Property>(&write.node)) {
    return "set " + entity_text(p->target) + "." + p->key + " = " + debug_text(p->value) + "\n";
  }
  if (const auto* m = std::get_if<SetWrite::MapLiteral>(&write.node)) {
    // The replace flag is the difference between = and +=. Entries are separated by spaces without
    // commas, as in { a: Const(IntV(1)) b: Const(NullV) }.
    std::string text = "set " + entity_text(m->target) + (m->replace ? " = {" : " += {");
    for (const auto& [key, value] : m->entries) text += " " + key + ": " + debug_text(value);
    return text + " }\n";
  }
  if (const auto* m = std::get_if<SetWrite::MapFrom>(&write.node)) {
    return "set " + entity_text(m->target) + (m->replace ? " = " : " += ") + debug_text(m->source) + "\n";
  }
  // Labels is taken as the one alternative left; std::get throws if the write holds something
  // else.
  const auto& labels = std::get<SetWrite::Labels>(write.node);
  return "set " + entity_text(labels.node) + names_text(labels.labels) + "\n";
}

std::string remove_text(const RemoveWrite& write) {
  if (const auto* p = std::get_if<RemoveWrite::Properties>(&write.node)) {
    std::string text = "remove " + entity_text(p->target);
    for (const std::string& key : p->keys) text += " ." + key;
    return text + "\n";
  }
  const auto& labels = std::get<RemoveWrite::Labels>(write.node);
  return "remove " + entity_text(labels.node) + names_text(labels.labels) + "\n";
}

// MERGE properties have no literal form, so constants print with := too: {k: 1} becomes
// k:=Const(IntV(1)).
std::string merge_node_text(const MergeNode& node) {
  return (node.bound ? "Bound(" : "New(") + node.var + ")" + names_text(node.labels) + props_text({}, node.props);
}

std::string merge_text(const MergeWrite& merge) {
  std::string text = "merge " + merge_node_text(merge.left);
  // A MERGE of a single node has no edge. The right node is read under this test alone, so an edge
  // must come with a right node.
  if (merge.edge) {
    // A relationship without a name prints nothing before the colon, as in -[:T]->.
    text += " -[" + merge.edge->var.value_or("") + ":" + merge.edge->type + props_text({}, merge.edge->props) +
            (merge.edge->undirected ? "]- " : "]-> ") + merge_node_text(*merge.right);
  }
  text += "\n";
  // The path is printed on a line of its own after the hop that carries it, with its index in the
  // path slots.
  if (merge.path) {
    text += "  path " + std::to_string(merge.path->index) + ":";
    for (std::size_t i = 0; i < merge.path->nodes.size(); ++i) {
      text += " " + merge.path->nodes[i];
      // A path has one more node than it has edges, so the last node is printed with no edge after
      // it.
      if (i < merge.path->edges.size()) text += " " + merge.path->edges[i];
    }
    text += "\n";
  }
  // The pairs hold pointers to the two action lists, which avoids copying them. ON CREATE items
  // come out before ON MATCH items, whatever order the query used.
  for (const auto& [actions, head] : {std::pair{&merge.on_create, "  on create "}, std::pair{&merge.on_match, "  on match "}}) {
    for (const MergeAction& action : *actions) {
      const auto* set = std::get_if<SetWrite>(&action);
      // set_text and remove_text end their text with a line break, so none is added here.
      text += head + (set != nullptr ? set_text(*set) : remove_text(std::get<RemoveWrite>(action)));
    }
  }
  return text;
}

// One line per created node and relationship, per SET or REMOVE item, per
// DELETE, per MERGE hop (and its ON CREATE / ON MATCH items).
std::string write_text(const WriteOp& write) {
  if (const auto* set = std::get_if<SetWrite>(&write)) return set_text(*set);
  if (const auto* remove = std::get_if<RemoveWrite>(&write)) return remove_text(*remove);
  if (const auto* merge = std::get_if<MergeWrite>(&write)) return merge_text(*merge);
  std::string text;
  if (const auto* create = std::get_if<CreateWrite>(&write)) {
    for (const CreateNodeSpec& node : create->nodes) {
      text += "node " + node_ref_text(node.node_ref);
      for (const std::string& label : node.labels) text += ":" + label;
      text += props_text(node.literal_props, node.dynamic_props) + "\n";
    }
    for (const CreateEdgeSpec& edge : create->edges) {
      text += "edge " + node_ref_text(edge.from) + "-" + edge.type + "->" + node_ref_text(edge.to) +
              props_text(edge.literal_props, edge.dynamic_props) + "\n";
    }
    return text;
  }
  // The other four kinds have returned by now, so what remains must be a DELETE.
  const auto& remove = std::get<DeleteWrite>(write);
  text = remove.detach ? "detach delete" : "delete";
  for (const DeleteTarget& target : remove.targets) {
    if (const auto* node = std::get_if<DeleteTarget::Node>(&target.node)) {
      text += " Node(" + std::to_string(node->slot) + ")";
    } else if (const auto* edge = std::get_if<DeleteTarget::Edge>(&target.node)) {
      text += " Edge(" + std::to_string(edge->slot) + ")";
    } else if (const auto* path = std::get_if<DeleteTarget::Path>(&target.node)) {
      text += " Path(" + std::to_string(path->index) + ")";
    } else {
      // A target that is not a node, relationship or path variable is kept as an expression, e.g.
      // head(xs) as Head(Var(1)).
      text += " " + debug_text(std::get<DeleteTarget::Expr>(target.node).expr);
    }
  }
  return text + "\n";
}

// The writes of `clauses` (one or more write clauses), with the MATCH and
// UNWIND prefix when `row_driven`; the CREATE variables take the node slots
// after the bound ones, as the block walk gives them.
std::string lowered(const std::string& clauses, bool row_driven = true) {
  // The prefix and the slot tables filled in below describe the same variables and must be changed
  // together. The UNWIND lists just give x and xs a source.
  const std::string prefix = "MATCH p = (n)-[r]->(m) UNWIND [1] AS x UNWIND [[1]] AS xs ";
  auto statements = ql::parse_and_analyze(row_driven ? prefix + clauses : clauses);
  // The prefix "parse: " marks queries refused before lowering. The message is cut at its first
  // line break; if it has none, find returns npos and substr keeps the whole text.
  if (!statements) return "parse: " + statements.error().substr(0, statements.error().find('\n'));
  const auto blocks = segment_statement(std::get<ql::QueryStatement>(statements->front()).clauses);
  // Just the first block is lowered, so a case must fit into one block.
  const StatementBlock& block = blocks.front();
  // Each kind of variable is numbered from 0 in its own table, so n, r, p and x can share slot 0
  // without clashing.
  NameSlots nodes;
  NameSlots edges;
  NameSlots paths;
  NameSlots values;
  // These sets hold what the rows bind before the first write. A node that has a slot but is
  // missing here is one the write clauses introduce, which is the difference between Existing and
  // New in the output.
  std::set<std::string> bound_nodes;
  std::set<std::string> bound_edges;
  if (row_driven) {
    nodes = {{"n", 0}, {"m", 1}};
    edges = {{"r", 0}};
    paths = {{"p", 0}};
    values = {{"x", 0}, {"xs", 1}};
    bound_nodes = {"n", "m"};
    bound_edges = {"r"};
  }
  // One counter runs through the MERGE clauses of the block, so names generated for different
  // clauses stay apart.
  std::uint64_t merge_counter = 0;
  for (const BlockWrite& write : block.writes) {
    std::vector<ql::PathPattern> patterns;
    if (const auto* create = std::get_if<block_write::Create>(&write)) patterns = create->patterns;
    if (const auto* merge = std::get_if<block_write::Merge>(&write)) {
      // Unnamed nodes need names such as __merge_0_n1 before they can be given a slot. The
      // lowering below is handed the clause as written, and its output uses the same numbering
      // from 0.
      const ql::Clause named = clone_named_merge(ql::Clause(merge->clause), merge_counter);
      patterns.push_back(std::get<ql::MergeClause>(named).pattern);
      // A named MERGE path takes the next path index: after p at 0, q gets 1, hence "path 1" in
      // the expected texts.
      if (patterns.back().var) paths.emplace(*patterns.back().var, static_cast<Slot>(paths.size()));
    }
    for (const ql::PathPattern& pattern : patterns) {
      for (const ql::PatternAtom& atom : pattern.pattern) {
        const auto* node = std::get_if<ql::NodePattern>(&atom);
        // emplace does nothing for a name already present, so n keeps slot 0 when a clause
        // mentions it again, and the first new node after n and m gets slot 2.
        if (node != nullptr && node->var) nodes.emplace(*node->var, static_cast<Slot>(nodes.size()));
        const auto* rel = std::get_if<ql::RelationPattern>(&atom);
        if (rel != nullptr && rel->var) edges.emplace(*rel->var, static_cast<Slot>(edges.size()));
      }
    }
  }
  try {
    const BlockWrites writes = lower_block_writes(
        block.writes, BlockWriteScopes{nodes, edges, paths, values, bound_nodes, bound_edges});
    std::string text;
    for (const WriteOp& write : writes.writes) text += write_text(write);
    // The expected texts list these names in name order, not in order of use: a CREATE that
    // mentions n, then x, then m gives "reads m n x".
    text += "reads";
    for (const std::string& name : writes.referenced) text += " " + name;
    return text;
  } catch (const EngineError& e) {
    // The kind is checked here, so the refusal cases in the tables need to state nothing but the
    // message.
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return e.message();
  }
}

struct WriteCase {
  std::string clauses;
  // Either the printed writes followed by the reads line, or the message of the refusal.
  std::string expected;
};

// With no MATCH before them, created nodes start at slot 0. Declaring a node again merges its
// labels and accepts equal literals: (a:A), (a:B:A) gives one node with A and B, while x: 1
// against x: 2 is refused.
TEST(LowerBlockWrites, CreateWithoutRowDriver) {
  // A null property is dropped and 1 + 2 is folded to the literal 3, while lower('A') stays an
  // expression. An arrow pointing left is turned round, so (b)<-[:S]-(c) gives an edge from c to
  // b.
  const WriteCase cases[] = {
      {"CREATE (a:A {x: 1, y: null, z: 1 + 2})", "node New(a):A x=IntV(1) z=IntV(3)\nreads"},
      {"CREATE (a)-[:R]->(b)<-[:S {w: 2}]-(c)",
       "node New(a)\nnode New(b)\nnode New(c)\nedge New(a)-R->New(b)\nedge New(c)-S->New(b) w=IntV(2)\nreads"},
      {"CREATE (:A), (:B)-[:R]->(:C)",
       "node Anon(0):A\nnode Anon(1):B\nnode Anon(2):C\nedge Anon(1)-R->Anon(2)\nreads"},
      {"CREATE (a {x: 1}), (a {x: 1}), (a:A), (a:B:A)", "node New(a):A:B x=IntV(1)\nreads"},
      {"CREATE (:N {v: lower('A')})", "node Anon(0):N v:=Lower(Const(StringV(\"A\")))\nreads"},
      {"CREATE (:N {t: date('2024-01-02')})",
       "node Anon(0):N t:=PropertyConst(Date(DateValue { year: 2024, month: 1, day: 2 }))\nreads"},
      {"CREATE (a)-[r]->(b)", "parse: Error: NoSingleRelationshipType: a relationship in CREATE needs exactly one type"},
      {"CREATE (a)-[:R*2]->(b)", "CREATE does not support variable-length relationships"},
      {"CREATE (a)-[:R]-(b)", "CREATE only supports directed relationships (-> or <-)"},
      {"CREATE (a {x: 1}), (a {x: 2})", "CREATE repeats property 'x' with conflicting literal values"},
      // A later value reads a node made earlier in the clause: the block's
      // one row carries it.
      {"CREATE (a:N {v: 1}), (b:N {w: a.v})",
       "node New(a):N v=IntV(1)\nnode New(b):N w:=Graph(Prop { kind: Node, var: 0, key: \"v\" })\nreads a"},
  };
  for (const auto& [clauses, expected] : cases) EXPECT_EQ(lowered(clauses, false), expected) << clauses;
}

// n is bound by the rows, so it produces no node line and appears as Existing in the edge. A bare
// node variable used as a value, like m, is stored as its id.
TEST(LowerBlockWrites, CreateOverRows) {
  // Repeating a dynamic property is refused even when both expressions are the same, unlike equal
  // literals. The read of a.v uses slot 2 here, since n and m hold 0 and 1.
  const WriteCase cases[] = {
      {"CREATE (n)-[:R]->(a:A {v: x + 1, o: m, s: toLower(n.name)})",
       "node New(a):A v:=Binary(Add, Var(0), Const(IntV(1))) o:=Graph(NodeId { var: 1 }) "
       "s:=Lower(Graph(Prop { kind: Node, var: 0, key: \"name\" }))\n"
       "edge Existing(n)-R->New(a)\nreads m n x"},
      // A later value of the same clause reads a node the clause made.
      {"CREATE (a:N {v: 1}), (b:N {w: a.v})",
       "node New(a):N v=IntV(1)\nnode New(b):N w:=Graph(Prop { kind: Node, var: 2, key: \"v\" })\nreads a"},
      {"CREATE (a {x: 1}), (a {x: x})", "CREATE repeats property 'x' as both literal and dynamic on the same node"},
      {"CREATE (a {v: x}), (a {v: x})", "CREATE repeats dynamic property 'v' on the same node"},
      {"CREATE (:N {v: x = 1})", "unsupported dynamic expr: ComparisonOpE"},
      // A bound node is not declared again: its labels and properties would
      // otherwise be dropped without a word.
      {"CREATE (n:Extra {x: 1})", "CREATE cannot redeclare the bound variable 'n' with labels or properties"},
      {"CREATE (a)-[r:R]->(b)", "CREATE relationship variable 'r' is already bound"},
      // A node made by one CREATE is bound for the next.
      {"CREATE (a:A) CREATE (a)-[:R]->(:B)",
       "node New(a):A\nnode Anon(0):B\nedge Existing(a)-R->Anon(0)\nreads a"},
  };
  for (const auto& [clauses, expected] : cases) EXPECT_EQ(lowered(clauses), expected) << clauses;
}

// Graph variables are deleted by slot or path index, other values by expression. A property access
// such as n.prop is refused during lowering, but x passes because a row value may hold a node or
// relationship.
TEST(LowerBlockWrites, DeleteTargets) {
  const WriteCase cases[] = {
      {"DELETE n, r", "delete Node(0) Edge(0)\nreads n r"},
      {"DETACH DELETE p, xs[0]", "detach delete Path(0) ListAccess(Var(1), Const(IntV(0)))\nreads p xs"},
      {"DELETE x", "delete Var(0)\nreads x"},
      {"DELETE n.prop", "DELETE/DETACH DELETE expects a node, relationship, or path-valued expression"},
      {"DELETE head(xs)", "delete Head(Var(1))\nreads xs"},
  };
  for (const auto& [clauses, expected] : cases) EXPECT_EQ(lowered(clauses), expected) << clauses;
}

// Slots tell nodes and relationships apart for n and r, but the kind of a row value is unknown
// during lowering. Setting x.k therefore gives two writes, one for a node and one for a
// relationship, while a label change on x gives just the node write.
TEST(LowerBlockWrites, SetAndRemoveItems) {
  // A null inside a map literal is kept as Const(NullV), where CREATE drops it. REMOVE n.b, n.a
  // comes out with sorted keys, .a before .b.
  const WriteCase cases[] = {
      {"SET n.x = 1, r.w = x, n:A:B", "set Node(0).x = Const(IntV(1))\nset Edge(0).w = Var(0)\nset Node(0):A:B\n"
                                     "reads n r x"},
      {"SET n.x = m.y + 1",
       "set Node(0).x = Binary(Add, Graph(Prop { kind: Node, var: 1, key: \"y\" }), Const(IntV(1)))\nreads m n"},
      // Removals of one entity in a row are one write, keys sorted once; a
      // removal written in a SET clause stays with that clause's items.
      {"REMOVE n.b, n.a SET n.b = null REMOVE m.a, n:A", "remove Node(0) .a .b\nremove Node(0) .b\n"
                                                          "remove Node(1) .a\nremove Node(0):A\nreads m n"},
      {"SET n = {a: 1, b: null}, r += {c: x}",
       "set Node(0) = { a: Const(IntV(1)) b: Const(NullV) }\nset Edge(0) += { c: Var(0) }\nreads n r x"},
      {"SET n = m, r += properties(n)",
       "set Node(0) = Graph(Properties { kind: Node, var: 1 })\n"
       "set Edge(0) += Graph(Properties { kind: Node, var: 0 })\nreads m n r"},
      {"SET n += x, x.k = x.k + 1",
       "set Node(0) += Var(0)\nset Row(x).Node().k = Binary(Add, RowField { alias: \"x\", field: \"k\" }, "
       "Const(IntV(1)))\nset Row(x).Edge().k = Binary(Add, RowField { alias: \"x\", field: \"k\" }, "
       "Const(IntV(1)))\nreads n x"},
      // A row value holds a node or a relationship: each kind is written where it holds one.
      {"SET x += {k: 1} REMOVE x:A", "set Row(x).Node() += { k: Const(IntV(1)) }\nset Row(x).Edge() += { k: "
                                     "Const(IntV(1)) }\nremove Row(x).Node():A\nreads x"},
      // A node a CREATE of the block makes can be written afterwards.
      {"CREATE (a:A) SET a.v = 1", "node New(a):A\nset Node(2).v = Const(IntV(1))\nreads a"},
      {"SET q.x = 1", "Unknown variable 'q' in SET"},
      {"SET n.x = m", "Bare graph variable 'm' not allowed as scalar SET RHS (use a property or id())"},
      {"SET r:A", "'r' is not a node variable"},
      {"SET n = m.x",
       "SET <var> map assignment currently requires a map literal, properties(<var>), or a graph variable; got GeneralOpE"},
  };
  for (const auto& [clauses, expected] : cases) EXPECT_EQ(lowered(clauses), expected) << clauses;
}

// MERGE hops: which ends the rows bind, what is looked for, and where the
// ON CREATE / ON MATCH items go.
TEST(LowerBlockWrites, MergeHops) {
  // Hops are stored pointing right, so (n)<-[e:T]-(b) swaps its ends and b becomes the left node.
  // The path line still follows the written order: for (a)<-[:T]-(b) the hop runs from b to a, but
  // the path reads a, relationship, b. A chain becomes one hop per relationship, and its middle
  // node is New in the first and Bound in the second. A bound n may be an end of a hop, but not
  // stand alone or gain labels.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MERGE (a:B:A {k: 1, v: x})", "merge New(a):A:B k:=Const(IntV(1)) v:=Var(0)\nreads a x"},
      {"MERGE (n)<-[e:T {w: 2}]-(b)", "merge New(b) -[e:T w:=Const(IntV(2))]-> Bound(n)\nreads b n"},
      {"MERGE (n)-[:T]-(m)", "merge Bound(n) -[:T]- Bound(m)\nreads m n"},
      // The middle node of a chain: looked for by the first hop, bound in the second.
      {"MERGE (n)-[:T]->(:B)-[:U]->(c)",
       "merge Bound(n) -[:T]-> New(__merge_0_n1):B\nmerge Bound(__merge_0_n1) -[:U]-> New(c)\nreads __merge_0_n1 c n"},
      {"MERGE (a:A) ON CREATE SET a.c = 1 ON MATCH SET a.m = 2, a:L",
       "merge New(a):A\n  on create set Node(2).c = Const(IntV(1))\n  on match set Node(2).m = Const(IntV(2))\n"
       "  on match set Node(2):L\nreads a"},
      {"MERGE (a:A) MERGE (a)-[:T]->(n)", "merge New(a):A\nmerge Bound(a) -[:T]-> Bound(n)\nreads a n"},
      {"MERGE (n)-[:T]->(b)-[:U]-(c)", "MERGE multi-hop supports only single-hop right-directed relationships"},
      {"MERGE (n)", "Variable 'n' is already bound: MERGE cannot declare it again"},
      {"MERGE (n:L)-[:T]->(b)", "Variable 'n' is already bound: MERGE cannot declare it again"},
      {"MERGE (a)-[r:T]->(b)", "Variable 'r' is already bound: MERGE cannot declare it again"},
      {"MERGE (x)-[:T]->(b)", "merge Bound(x) -[:T]-> New(b)\nreads b x"},
      // A named path keeps its unnamed relationship's name: the rows carry it.
      {"MERGE q = (a)-[:T]->(b)-[:U]->(c)",
       "merge New(a) -[__merge_0_r0:T]-> New(b)\nmerge Bound(b) -[__merge_0_r1:U]-> New(c)\n  path 1: a __merge_0_r0 b "
       "__merge_0_r1 c\nreads a b c"},
      {"MERGE q = (a)<-[:T]-(b)", "merge New(b) -[__merge_0_r0:T]-> New(a)\n  path 1: a __merge_0_r0 b\nreads a b"},
      {"MERGE (a)-[:T*2]->(b)", "Variable-length MERGE not supported"},
      {"MERGE (a)-[:T|U]->(b)", "parse: Error: NoSingleRelationshipType: a relationship in MERGE needs exactly one type"},
  };
  // The default prefix is used, so each MERGE runs over rows that already bind n, m, r, p, x and
  // xs; the refusals of bound names depend on that.
  for (const auto& [clauses, expected] : cases) EXPECT_EQ(lowered(clauses), expected) << clauses;
}

}  // namespace zarn::engine::ir::lower_block_writes_test
