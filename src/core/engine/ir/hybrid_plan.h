#pragma once
// The plan of one block of a read-write statement, as clause lowering hands
// it to the stages and the runtime, and the scope one block leaves to the
// next.
//
// Slots are resolved: a node slot indexes `node_names`, a relationship slot
// `edge_names`, a path index `paths`, a value column `value_vars`. Filters
// stored here are in the resolved form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/ir_filter.h"
#include "core/engine/ir/ir_projection.h"
#include "core/engine/ir/procedure_call_plan.h"
#include "core/engine/ir/var_classification.h"

namespace zarn::engine::ir {

// What one block leaves in scope for the next block of the statement.
struct CarriedScope {
  std::vector<std::string> node_slots;  // "" for a slot without a name
  std::vector<std::string> edge_slots;
  std::vector<std::string> value_vars;  // in value-column order
  NameSlots node_slot_map;              // non-empty entries of node_slots
  NameSlots edge_slot_map;
  NameSlots path_vars;  // path variable to path index
  // Row variable to the name of the bound row source it iterates.
  std::unordered_map<std::string, std::string> bind_sources;
  // A block so far made path values (path_making_blocks.h).
  bool values_may_hold_paths = false;
};

struct NodeBinding {
  std::vector<std::string> labels;  // sorted, without duplicates
  std::optional<ResolvedWhereIR> filter;
  Slot slot = 0;
};

// A relationship of exactly one hop between the node slots `left` (written
// before it) and `right` (written after it).
struct EdgeBinding {
  std::vector<std::string> types;  // as written
  std::optional<ResolvedWhereIR> filter;
  Slot slot = 0;
  Slot left = 0;
  Slot right = 0;
  // Empty patterns before this relationship's pattern: patterns that share
  // a group are matched together.
  std::uint32_t group = 0;
  IRDirection direction = IRDirection::Any;
};

// A relationship with a hop range. It has no relationship slot; `index` is
// its position among the block's variable-length relationships.
struct VarLenEdgeBinding {
  RangeSpec range;  // min always present
  std::vector<std::string> types;
  std::optional<std::string> name;
  std::optional<ResolvedWhereIR> filter;
  std::uint64_t index = 0;
  Slot left = 0;
  Slot right = 0;
  std::uint32_t group = 0;
  IRDirection direction = IRDirection::Any;
};

// A named path: its node slots and fixed-length relationship slots in
// written order; `var` is its index in the plan's `paths`. `step_segments`
// holds, per relationship in written order, the index of its
// variable-length pattern in the match's `varlen_edges` (none for a fixed
// one): the nodes around a step do not tell which it is where a node repeats.
struct PathBinding {
  std::vector<Slot> node_slots;
  std::vector<Slot> edge_slots;
  std::uint64_t var = 0;
  std::vector<std::optional<std::size_t>> step_segments;
};

// The WHERE after a WITH, symbolic.
struct ProjectionFilter {
  struct None {};
  using Variant = std::variant<None, IRExpr, WhereIR>;
  Variant node = None{};
};

// A lowered WITH or RETURN.
struct Projection {
  ProjectionFilter filter;
  std::optional<IRExpr> skip;
  std::optional<IRExpr> limit;
  std::vector<ReturnItem> items;  // output order, hidden "__ob_" keys included
  std::vector<std::pair<std::string, ql::SortOrder>> order_by;
  bool is_with = false;
  bool distinct = false;
  bool aggregating = false;
};

// One element of an UNWIND: the list (or range, or row-source name) and the
// value column of its alias.
struct UnwindSource {
  ResolvedIRExpr source;
  std::uint64_t column = 0;
};

struct DeleteTarget {
  struct Node { Slot slot; };
  struct Edge { Slot slot; };
  struct Path { std::uint64_t index; };
  struct Expr { ResolvedIRExpr expr; };
  std::variant<Node, Edge, Path, Expr> node;
};

struct DeleteWrite {
  std::vector<DeleteTarget> targets;
  bool detach = false;
};

// The identity of a node element of CREATE: a node that exists already (a
// node variable bound before the CREATE, or a value variable holding one), a
// named node the CREATE makes, or an unnamed one, numbered per block.
struct CreateNodeRef {
  struct Existing { std::string name; };
  struct New { std::string name; };
  struct Anonymous { std::uint32_t index = 0; };
  std::variant<Existing, New, Anonymous> node;
};

// Properties computed per row (and temporal constants), in written order;
// LiteralProps (ir_filter.h) hold those known while lowering.
using DynamicProps = std::vector<std::pair<std::string, ResolvedIRExpr>>;

// One node a CREATE makes. A variable written more than once in the same
// CREATE is one node: its labels and properties are merged.
struct CreateNodeSpec {
  std::vector<std::string> labels;  // first-seen order, no repeats
  LiteralProps literal_props;
  DynamicProps dynamic_props;
  std::optional<std::string> name;  // absent for an unnamed node
  CreateNodeRef node_ref;           // New or Anonymous
};

// One relationship a CREATE makes, from `from` to `to` (a left-pointing
// arrow is stored with its ends swapped).
struct CreateEdgeSpec {
  std::string type;
  CreateNodeRef from;
  CreateNodeRef to;
  std::optional<std::string> name;
  LiteralProps literal_props;
  DynamicProps dynamic_props;
};

struct CreateWrite {
  std::vector<CreateNodeSpec> nodes;
  std::vector<CreateEdgeSpec> edges;
};

// The node or relationship a SET or REMOVE item writes: the graph variable
// at `slot`, or, when `row` names a row value, the entity of this kind the
// value holds (a row whose value holds the other kind, or null, writes
// nothing).
struct SetEntity {
  Slot slot = 0;
  bool is_edge = false;
  std::string row;
};

using SetMapEntries = std::vector<std::pair<std::string, ResolvedIRExpr>>;

// One SET item (REMOVE of properties, and SET of a property to the null
// constant, are RemoveWrite).
struct SetWrite {
  struct Property {  // v.key = value
    SetEntity target;
    std::string key;
    ResolvedIRExpr value;
  };
  struct MapLiteral {  // v = {...} or v += {...}
    SetEntity target;
    SetMapEntries entries;
    bool replace = false;
  };
  // v = source or v += source: a row value holding a map (RowField) or the
  // properties of another graph variable (Graph Properties).
  struct MapFrom {
    SetEntity target;
    ResolvedIRExpr source;
    bool replace = false;
  };
  struct Labels {  // SET n:A:B
    SetEntity node;
    std::vector<std::string> labels;
  };
  std::variant<Property, MapLiteral, MapFrom, Labels> node;
  // Shared by the items of one SET clause: the position of the clause's
  // first write among the block's writes.
  std::size_t clause = 0;
};

// One REMOVE item; consecutive property removals of one entity are one
// write with their keys.
struct RemoveWrite {
  struct Properties {
    SetEntity target;
    std::vector<std::string> keys;  // sorted, without duplicates
  };
  struct Labels {  // REMOVE n:A:B
    SetEntity node;
    std::vector<std::string> labels;
  };
  std::variant<Properties, Labels> node;
  // Shared by the items of one SET or REMOVE clause, as for SetWrite.
  std::size_t clause = 0;
};

// One node of a MERGE hop: a node the rows bind already (its id read from
// the row), or one to find by labels and properties, made when none is
// found. `var` is its binds variable: the written name, or "__merge_{k}_n{i}"
// for an unnamed node.
struct MergeNode {
  std::string var;
  bool bound = false;
  std::vector<std::string> labels;  // sorted, without duplicates
  // The properties to match (and to give a made node), constants
  // included, in written order.
  DynamicProps props;
};

// The relationship of a MERGE hop, from `left` to `right` (a left-pointing
// arrow is stored with its ends swapped); an undirected one matches either
// way and is made from `left` to `right`.
struct MergeEdge {
  std::string type;
  std::optional<std::string> var;  // absent when unnamed
  DynamicProps props;
  bool undirected = false;
};

// A SET or REMOVE item of ON CREATE or ON MATCH.
using MergeAction = std::variant<SetWrite, RemoveWrite>;

// One hop of a MERGE pattern: a single node, or node-relationship-node. A
// longer pattern is one MergeWrite per hop, the middle nodes bound by the
// hop before. ON CREATE runs on the rows that made the hop, ON MATCH on the
// others (those of the last hop of a pattern).
// The named path of a MERGE pattern, carried by its last hop: its index
// among the block's paths and its elements by name in written order.
struct MergePath {
  std::uint64_t index = 0;
  std::vector<std::string> nodes;
  std::vector<std::string> edges;
  std::vector<IRDirection> directions;  // as written, one per relationship
};

struct MergeWrite {
  MergeNode left;
  std::optional<MergeEdge> edge;
  std::optional<MergeNode> right;  // present with `edge`
  std::vector<MergeAction> on_create;
  std::vector<MergeAction> on_match;
  std::optional<MergePath> path;
};

// One write of a block, in clause order.
using WriteOp = std::variant<CreateWrite, DeleteWrite, SetWrite, RemoveWrite, MergeWrite>;

// One OPTIONAL MATCH of a block: the rows it adds to each row of the block
// (or NULLs when there is none). Its elements are numbered in the block's
// slots: a variable the rows bind already keeps its slot and is listed in
// `correlated_nodes` / `correlated_edges`; the group's own variables, and
// its anonymous elements (named "__anon_n{slot}" / "__anon_r{slot}"), take
// slots after the block's. Only names written in the query correlate.
struct OptionalMatchPlan {
  std::vector<NodeBinding> nodes;
  std::vector<EdgeBinding> edges;
  std::vector<VarLenEdgeBinding> varlen_edges;  // indexes after the block's
  std::vector<PathBinding> paths;               // indexes after the block's
  std::vector<Slot> correlated_nodes;           // ascending
  std::vector<Slot> correlated_edges;           // ascending
  // The group's WHERE, over the block's slots and values: it decides
  // whether a match counts, so a row whose matches all fail it keeps NULLs.
  std::optional<ResolvedWhereIR> filter;
};

// Paired with a relationship variable in `bind_vars`: relationships have no
// node slot.
inline constexpr Slot kEdgeBindSlot = -1;

struct HybridPlan {
  std::optional<Projection> projection;
  NameSlots path_map;  // path variable to index in `paths`
  std::unordered_map<std::string, std::string> bind_sources;
  std::vector<std::string> node_names;  // per node slot; "" when unnamed
  std::vector<NodeBinding> nodes;
  std::vector<std::string> edge_names;  // per relationship slot
  std::vector<EdgeBinding> edges;
  std::vector<VarLenEdgeBinding> varlen_edges;
  // Variables the residual MATCH filter reads that the MATCH does not bind.
  std::vector<std::string> filter_vars;
  std::vector<PathBinding> paths;
  // Graph variables whose ids the later stages carry: (node slot, name), or
  // (kEdgeBindSlot, name) for a relationship.
  std::vector<std::pair<Slot, std::string>> bind_vars;
  std::vector<WriteOp> writes;
  std::vector<std::string> value_vars;  // in value-column order
  std::vector<UnwindSource> unwinds;
  // The leading `unwinds` the MATCH's WHERE comes after: a pattern there
  // may name the values they bind, not those of the UNWINDs that follow.
  std::size_t unwinds_before_where = 0;
  std::optional<ResolvedWhereIR> filter;  // the block's global filter
  std::vector<OptionalMatchPlan> optionals;  // after the MATCH, in clause order
  // The index query whose hits are the block's rows (a block of its own).
  std::vector<ProcedureCallPlan> procedure_calls;
  // This block or one before it made path values, so that an unmarked list
  // shaped as a path inside a value may be one (path_making_blocks.h).
  bool values_may_hold_paths = false;
};

// The scope the next block sees after `plan` was lowered with `scope`: the
// WITH items when the block ends in WITH, else the block's own variables
// (its path variables are not handed on).
CarriedScope hand_over_scope(const CarriedScope& scope, const HybridPlan& plan);

// The block's own variables, as a block after it sees them when the block
// has no projection: the node, relationship and value variables of `plan`
// and the path variables of `scope`, the scope `plan` was lowered with.
CarriedScope block_scope(const CarriedScope& scope, const HybridPlan& plan);

}  // namespace zarn::engine::ir
