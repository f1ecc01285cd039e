#pragma once
// The variable-length relationships of the general read SELECT, one
// segment each: seg<k>_type (the pattern's type ids, matched by name),
// seg<k>_edges (each relationship once per direction the segment may walk
// it) and seg<k>_reach (src, dst, hops, ids, nodes, prior, used: one row per
// walk from the segment's left node to its right node, relationship ids and
// node ids in that order; the key of the walk a chained segment continues,
// else ''; the relationship ids of the chain up to the walk's end). A walk's
// key is prior || ids. k is the segment's position among the plan's
// variable-length relationships.
//
// An unchained segment with a maximum of at most five hops is unrolled, one
// join chain per hop count. A longer or open range walks recursively, one relationship
// per step, never one the walk already holds, and stops at
// kMaxReadVarLenHops, the bound the staged pipeline walks to as well.
//
// SQLite flattens an unrolled reach table into the main SELECT, one copy of
// the whole SELECT per join chain and direction (an undirected segment of
// one to three hops gives 14), and the copies of several segments multiply;
// it plans each copy anew. When the unrolled segments of a MATCH would give
// more than kMaxUnrolledWalkSelects copies, each of them walks recursively.

#include <cstdint>
#include <set>
#include <string>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/lower_match.h"

namespace zarn::sql::read {

inline constexpr std::int64_t kMaxUnrolledVarLenHops = 5;
inline constexpr std::int64_t kMaxReadVarLenHops = 64;
inline constexpr std::uint64_t kMaxUnrolledWalkSelects = 64;

// Whether segment i's reach table is recursive: no maximum, one above
// kMaxUnrolledVarLenHops, or unrolled segments of the MATCH that would give
// more than kMaxUnrolledWalkSelects copies of the main SELECT.
bool varlen_reach_is_recursive(const engine::ir::LoweredMatch& match, std::size_t i);
// Whether segment i continues segment i - 1: both of one group, the earlier
// one ending where this one starts. Its walks then go on from the earlier
// segment's walks, keyed by them (seg<k>_reach.prior), instead of being
// paired with them afterwards.
bool varlen_segment_is_chained(const engine::ir::LoweredMatch& match, std::size_t i);
// Whether the statement's WITH must be "WITH RECURSIVE": some segment is
// undirected, recursive or chained.
bool varlen_needs_recursive_keyword(const engine::ir::LoweredMatch& match);

// The three tables of every segment in plan order, separated by ",\n".
// Walks start at the left node's table: n<v>f for a node of filter_nodes,
// else n<v>; so do zero-hop rows. Throws the
// internal errors "varlen hop_predicate with NOT is not supported yet" and
// "varlen hop_predicate with OR is not supported yet in read emitter" for a
// hop filter that is not one conjunction.
void emit_segment_ctes(const ReadCatalog& catalog, std::string& out, const engine::ir::LoweredMatch& match,
                       const std::set<engine::ir::Slot>& filter_nodes);

}  // namespace zarn::sql::read
