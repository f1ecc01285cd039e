#pragma once
// The block segmenter: cuts a normalised clause list into the blocks of the
// staged read-write pipeline and enforces the clause order inside a block.
//
// A block is drivers that produce rows (MATCH patterns with their WHERE,
// OPTIONAL MATCH, UNWIND, one index procedure call), then writes, then an
// optional WITH or RETURN that projects the rows and ends the block. Two
// rewrites follow the cut: a RETURN's LIMIT is pushed in front of an
// OPTIONAL MATCH that a grouping WITH aggregates over, and a trailing RETURN
// is folded into a plain WITH block before it.

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "core/engine/segment_visitors.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine {

struct OptionalMatchPart {
  std::vector<ql::PathPattern> patterns;
  std::optional<ql::Expression> where_;
  friend bool operator==(const OptionalMatchPart&, const OptionalMatchPart&) = default;
};

namespace block_write {
struct Create {
  std::vector<ql::PathPattern> patterns;
  friend bool operator==(const Create&, const Create&) = default;
};
struct Merge {
  ql::MergeClause clause;
  friend bool operator==(const Merge&, const Merge&) = default;
};
struct Set {  // the items of one SET clause
  std::vector<ql::Expression> items;
  friend bool operator==(const Set&, const Set&) = default;
};
struct Delete {
  std::vector<ql::Expression> items;
  bool detach = false;
  friend bool operator==(const Delete&, const Delete&) = default;
};
}  // namespace block_write
using BlockWrite = std::variant<block_write::Create, block_write::Merge, block_write::Set, block_write::Delete>;

// An index procedure call: the full-text or the vector query clause.
using BlockCall = std::variant<ql::FulltextQueryNodesClause, ql::VectorQueryNodesClause>;

struct StatementBlock {
  std::vector<ql::PathPattern> patterns;  // of the block's MATCH clauses
  std::vector<OptionalMatchPart> optional_matches;
  std::vector<ql::UnwindClause> unwinds;
  std::vector<BlockCall> calls;  // at most one
  std::vector<BlockWrite> writes;  // source order
  std::optional<ql::Expression> where_;  // the condition on `patterns`
  // The leading `unwinds` the MATCH clauses' WHERE comes after: only the
  // names they bind are outer values there.
  std::size_t unwinds_before_where = 0;
  std::optional<ql::ReturnClause> return_clause;
  std::optional<ql::WithClause> with_clause;
  // Set on the WITH * the segmenter ends a block with: the names the clauses
  // after it may read. Its * passes on only the visible names among them
  // (none set: every visible name).
  std::optional<NameSet> star_passes_on;
  std::size_t clause_count = 0;  // input clauses the block consumed

  // No patterns, unwinds, calls, writes, RETURN or WITH (optional matches do
  // not count).
  bool empty() const noexcept;
  friend bool operator==(const StatementBlock&, const StatementBlock&) = default;
};

// Throws EngineError InvalidQuery with the message of the first clause out
// of order ("MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single
// block", ...) or of the first block without driver, writes or projection
// ("statement has no driver (MATCH/UNWIND/CALL) and no writes/return").
std::vector<StatementBlock> segment_statement(const std::vector<ql::Clause>& clauses);

// The two rewrites, exposed for the planners that cut blocks themselves.
std::vector<StatementBlock> push_limit_before_optional_match(std::vector<StatementBlock> blocks);
std::vector<StatementBlock> fold_trailing_returns(std::vector<StatementBlock> blocks);

}  // namespace zarn::engine
