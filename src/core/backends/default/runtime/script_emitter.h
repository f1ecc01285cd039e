#pragma once
// Emits the steps of a staged script's blocks in order over one temporary
// name counter: per block the dictionary ids, Stage 3 into the block's binds
// table, its existential subqueries, Stage 4 and Stage 5, the next block of
// a part seeded from what the block before handed over.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/script_blocks.h"
#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"

namespace zarn::runtime {

class ScriptEmitter {
 public:
  ScriptEmitter(const backend::Store& db, std::uint64_t first_number) : db_(db), counter_(first_number) {}

  void start_part() { seed_.reset(); }

  // The blocks of one part, in order. Throws the dictionary's and the
  // stages' errors, and InvalidQuery for a subquery whose RETURN gives no
  // single result stream.
  void emit_blocks(const std::vector<ScriptBlock>& blocks);

  std::vector<engine::Op> take_steps() { return std::move(steps_); }

 private:
  void emit_block(const ScriptBlock& block, bool last_of_part);
  void append(std::vector<engine::Op> steps);
  void emit_exists(const staged::StageOutput& outer, const ExistsPlan& exists);
  void fill_rows_table(std::vector<engine::Op> steps);

  const backend::Store& db_;
  std::uint64_t counter_;
  std::optional<staged::SeedTable> seed_;
  std::optional<std::string> deleted_edge_types_;
  std::vector<engine::Op> steps_;
  // In a subquery's emitter: the table its RETURN fills with outer row
  // numbers, and whether a block returned.
  std::optional<std::string> rows_table_;
  bool returned_ = false;
};

}  // namespace zarn::runtime
