/*
 * Turns a clause list into one flat list of steps. The clauses are cut into parts and every block
 * is lowered before the emitter exists, so a lowering error ends the call before anything is
 * emitted. One emitter then takes the parts in order, and its collected steps lose the unread path
 * tables and are wrapped in a single transaction. The numbering of temporary tables starts from
 * what the connection's own temporary schema already holds.
 */
#include "core/backends/default/runtime/read_write_script.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/paging_with_split.h"
#include "core/backends/default/runtime/script_blocks.h"
#include "core/backends/default/runtime/script_emitter.h"
#include "core/backends/default/runtime/top_k_rewrite.h"
#include "core/backends/default/staged/unread_path_rows.h"
#include "core/engine/segment.h"

namespace zarn::runtime {
namespace {

namespace ir = engine::ir;
namespace op = engine::op;

// The clauses cut after every RETURN; clauses after the last one form the
// final part.
std::vector<std::vector<ql::Clause>> cut_script_parts(const std::vector<ql::Clause>& clauses) {
  std::vector<std::vector<ql::Clause>> parts;
  std::vector<ql::Clause> current;
  for (const ql::Clause& clause : clauses) {
    current.push_back(clause);
    // The exchange hands the finished part over and leaves `current` empty for the next one:
    // MATCH, RETURN, CREATE gives {MATCH, RETURN} here and {CREATE} after the loop.
    if (std::holds_alternative<ql::ReturnClause>(clause)) parts.push_back(std::exchange(current, {}));
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Every block of every part lowered, one carried scope per part.
std::vector<std::vector<ScriptBlock>> lower_script_parts(const backend::Store& db,
                                                        const std::vector<ql::Clause>& clauses) {
  const std::vector<std::vector<ql::Clause>> parts = cut_script_parts(clauses);
  if (parts.empty()) throw invalid_query("empty read-write script");
  std::vector<std::vector<ScriptBlock>> lowered;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // Both rewrites work on unlowered blocks, so they must precede lower_script_block; the top-k
    // rewrite sees the blocks as the paging split left them.
    std::vector<engine::StatementBlock> blocks = split_paging_withs(engine::segment_statement(parts[p]));
    apply_top_k_rewrite(blocks);
    if (blocks.empty()) {
      throw invalid_query(fmt::format("block #{} has no driver (MATCH/UNWIND) and no writes/return", p));
    }
    // Passed by reference from block to block, so each block sees what the one before carried on.
    // A new scope per part keeps names from crossing a RETURN.
    ir::CarriedScope scope;
    std::vector<ScriptBlock>& lowered_blocks = lowered.emplace_back();
    for (const engine::StatementBlock& block : blocks) {
      lowered_blocks.push_back(lower_script_block(block, db.functions, scope));
    }
  }
  return lowered;
}

// The n of `__binds_<n>`, or none when the prefix differs, no digits follow, another character is
// mixed in, or the number does not fit 64 bits.
std::optional<std::uint64_t> binds_number(std::string_view name) {
  constexpr std::string_view kPrefix = "__binds_";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

std::uint64_t first_temp_number(sqlite3* db) noexcept {
  sqlite3_stmt* raw = nullptr;
  // In LIKE an underscore matches any one character, so the listing can return names that merely
  // resemble the prefix; binds_number makes the exact test.
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM sqlite_temp_master\n"
                         "         WHERE type='table' AND name LIKE '__binds_%'",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return 1;
  }
  const sqlite::StmtHandle stmt(raw);
  std::uint64_t largest = 0;
  bool found = false;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (text == nullptr) continue;
    const auto n = binds_number({text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0))});
    // Compared as numbers, not as text: with `__binds_9` and `__binds_12` present the largest is
    // 12 and the result 13.
    if (n && (!found || *n > largest)) {
      largest = *n;
      found = true;
    }
  }
  // An error in mid-listing discards the partial maximum, and the largest 64-bit value is refused
  // because adding one would wrap to 0.
  if (rc != SQLITE_DONE || !found || largest == UINT64_MAX) return 1;
  return largest + 1;
}

void run_script_in_one_transaction(std::vector<engine::Op>& steps) {
  bool writes = false;
  // The erasing pass also records whether any block asked for a write transaction, since that
  // information is lost once the begin steps are gone.
  std::erase_if(steps, [&](const engine::Op& step) {
    if (std::holds_alternative<op::BeginImmediate>(step)) {
      writes = true;
      return true;
    }
    if (std::holds_alternative<op::BeginDeferred>(step)) return true;
    return std::holds_alternative<op::Commit>(step);
  });
  // Tested after the erasure, so a script made only of begin and commit steps also ends up empty.
  if (steps.empty()) return;
  steps.insert(steps.begin(), writes ? engine::Op{op::BeginImmediate{}} : engine::Op{op::BeginDeferred{}});
  steps.emplace_back(op::Commit{});
}

engine::StatementPlan plan_read_write_script(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  const std::vector<std::vector<ScriptBlock>> parts = lower_script_parts(db, clauses);
  ScriptEmitter emitter(db, first_temp_number(db.connection));
  for (const std::vector<ScriptBlock>& blocks : parts) {
    emitter.start_part();
    emitter.emit_blocks(blocks);
  }
  std::vector<engine::Op> steps = emitter.take_steps();
  staged::drop_unread_path_tables(steps);
  run_script_in_one_transaction(steps);
  return engine::StatementPlan{std::move(steps), false};
}

}  // namespace zarn::runtime
