#pragma once
// The summary of a statement text that EXPLAIN reads: statement counts and
// whether the text reads, writes or both.

#include <cstdint>
#include <vector>

#include "core/engine/cypher_normalize.h"

namespace zarn::engine {

enum class AccessMode : std::uint8_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

struct ScriptSummary {
  std::uint64_t statement_count = 0;
  std::uint64_t explain_count = 0;
  std::uint64_t analyze_count = 0;  // EXPLAIN ANALYZE statements
  AccessMode access_mode = AccessMode::ReadOnly;
  friend bool operator==(const ScriptSummary&, const ScriptSummary&) = default;
};

// Equal modes stay; anything else combines to ReadWrite.
AccessMode combine_access_modes(AccessMode a, AccessMode b) noexcept;

// MERGE, or a read after a write or a write after a read, is ReadWrite; only
// reads (or nothing) ReadOnly; only writes (CREATE, SET, DELETE, DETACH
// DELETE) WriteOnly.
AccessMode clause_access_mode(const std::vector<ql::Clause>& clauses) noexcept;

// Queries and UNION by their clauses; EXPLAIN ReadOnly for a reading query,
// else ReadWrite; ANALYZE and commands WriteOnly, except SHOW CURRENT GRAPH
// SHAPE (ReadOnly); PRAGMA ReadWrite. An empty text is ReadOnly.
AccessMode statement_access_mode(const EngineStatement& statement) noexcept;
ScriptSummary statement_script_summary(const std::vector<EngineStatement>& statements);

}  // namespace zarn::engine
