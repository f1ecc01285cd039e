#include "core/engine/segment.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/clause_reads.h"
#include "core/engine/segment_visitors.h"
#include "types/overload.h"

namespace zarn::engine {
namespace {

constexpr const char* kNoDriver = "statement has no driver (MATCH/UNWIND/CALL) and no writes/return";

ql::Expression conjunction_of(ql::Expression left, ql::Expression right) {
  return ql::Expression(ql::BooleanExpr{ql::BooleanOp::And, std::move(left), std::move(right)});
}

class BlockCutter {
 public:
  std::vector<StatementBlock> cut(const std::vector<ql::Clause>& clauses) {
    for (std::size_t i = 0; i < clauses.size(); ++i) {
      rest_ = std::span<const ql::Clause>(clauses).subspan(i);
      take(clauses[i]);
    }
    if (block_.clause_count > 0) finish();
    return std::move(blocks_);
  }

 private:
  void take(const ql::Clause& clause) {
    std::visit(
        types::Overload{
            [&](const ql::MatchClause& c) {
              refuse_after_write("MATCH cannot appear after CREATE/MERGE/SET/DELETE in a single block");
              // A block matches its MATCH patterns before its OPTIONAL MATCH
              // groups: a MATCH after one starts a block of its own, which
              // sees every variable so far.
              if (!block_.optional_matches.empty()) end_with_all_variables();
              // A block unwinds before it matches, too: a MATCH after an
              // UNWIND that reads a variable of an earlier MATCH starts a
              // block of its own, which the unwound rows drive.
              if (unwind_reads_match_) end_with_all_variables();
              if (block_.patterns.empty()) unwound_before_match_ = !block_.unwinds.empty();
              // An empty pattern parts the clauses: relationships must be
              // distinct only within one MATCH.
              if (!block_.patterns.empty()) block_.patterns.emplace_back();
              block_.patterns.insert(block_.patterns.end(), c.pattern.begin(), c.pattern.end());
              if (c.where_) {
                block_.where_ = block_.where_ ? conjunction_of(std::move(*block_.where_), c.where_->predicate)
                                              : c.where_->predicate;
                block_.unwinds_before_where = block_.unwinds.size();
              }
              ++block_.clause_count;
            },
            [&](const ql::OptionalMatchClause& c) {
              refuse_after_write("OPTIONAL MATCH cannot appear after CREATE/MERGE/SET in a single block");
              // A group's WHERE that reads a path an earlier group of the
              // block names starts a block of its own: its rows carry the path.
              if (c.match_.where_ && reads_optional_path(c.match_.where_->predicate)) end_with_all_variables();
              OptionalMatchPart part{c.match_.pattern, std::nullopt};
              if (c.match_.where_) part.where_ = c.match_.where_->predicate;
              block_.optional_matches.push_back(std::move(part));
              ++block_.clause_count;
            },
            [&](const ql::MandatoryMatchClause&) { ++block_.clause_count; },
            [&](const ql::UnwindClause& c) {
              refuse_after_write("UNWIND cannot appear after CREATE/MERGE/SET in a single block");
              // A block unwinds before it matches its OPTIONAL MATCH groups:
              // an UNWIND after one starts a block of its own.
              if (!block_.optional_matches.empty()) end_with_all_variables();
              // Rows unwound before a MATCH drive it, so an UNWIND after
              // it that reads its variables starts a block of its own,
              // which the matched rows drive.
              if (unwound_before_match_ && reads_pattern_variable(c.expr)) end_with_all_variables();
              unwind_reads_match_ = unwind_reads_match_ || reads_pattern_variable(c.expr);
              block_.unwinds.push_back(c);
              ++block_.clause_count;
            },
            [&](const ql::CreateClause& c) { write<block_write::Create>(c.patterns); },
            [&](const ql::MergeClause& c) { write<block_write::Merge>(c); },
            [&](const ql::SetClause& c) { write<block_write::Set>(c.items); },
            [&](const ql::DeleteClause& c) { write<block_write::Delete>(c.exprs, false); },
            [&](const ql::DetachDeleteClause& c) { write<block_write::Delete>(c.exprs, true); },
            [&](const ql::WithClause& c) {
              block_.with_clause = c;
              ++block_.clause_count;
              finish();
            },
            [&](const ql::ReturnClause& c) {
              block_.return_clause = c;
              ++block_.clause_count;
              finish();
            },
            [&](const ql::FulltextQueryNodesClause& c) { call(c); },
            [&](const ql::VectorQueryNodesClause& c) { call(c); },
        },
        clause);
  }

  void end_with_all_variables() {
    block_.with_clause = ql::WithClause{{ql::Expression(ql::VarE{"*"})}, false, std::nullopt, {}, std::nullopt,
                                        std::nullopt};
    // The clause being taken starts the rows' next block.
    block_.star_passes_on = names_clauses_read(rest_);
    finish();
  }

  // Whether e may read a variable (a named path too) the block's MATCH
  // patterns declare.
  bool reads_pattern_variable(const ql::Expression& e) const {
    if (block_.patterns.empty()) return false;
    NameSet read;
    if (!expr_free_variables(e, read, {})) return true;
    NameSet declared = pattern_variables(block_.patterns);
    for (const ql::PathPattern& path : block_.patterns) {
      if (path.var) declared.insert(*path.var);
    }
    return std::any_of(read.begin(), read.end(), [&declared](const std::string& name) { return declared.contains(name); });
  }

  // Whether e may read a path an OPTIONAL MATCH of the block names.
  bool reads_optional_path(const ql::Expression& e) const {
    NameSet paths;
    for (const OptionalMatchPart& group : block_.optional_matches) {
      for (const ql::PathPattern& path : group.patterns) {
        if (path.var) paths.insert(*path.var);
      }
    }
    if (paths.empty()) return false;
    NameSet read;
    if (!expr_free_variables(e, read, {})) return true;
    return std::any_of(read.begin(), read.end(), [&paths](const std::string& name) { return paths.contains(name); });
  }

  void refuse_after_write(const char* message) const {
    if (wrote_) throw invalid_query(message);
  }

  template <class Write, class... Fields>
  void write(const Fields&... fields) {
    block_.writes.emplace_back(Write{fields...});
    wrote_ = true;
    ++block_.clause_count;
  }

  // Every call forms a block of its own.
  void call(BlockCall c) {
    refuse_after_write("CALL cannot appear after CREATE/MERGE/SET/DELETE in a single block");
    if (!block_.empty()) finish();
    block_.calls.push_back(std::move(c));
    ++block_.clause_count;
    finish();
  }

  void finish() {
    if (block_.empty()) throw invalid_query(kNoDriver);
    blocks_.push_back(std::exchange(block_, StatementBlock{}));
    wrote_ = false;
    unwind_reads_match_ = false;
    unwound_before_match_ = false;
  }

  std::vector<StatementBlock> blocks_;
  StatementBlock block_;
  std::span<const ql::Clause> rest_;  // the clause being taken and those after it
  bool wrote_ = false;
  // An UNWIND of the block reads a variable of its MATCH patterns.
  bool unwind_reads_match_ = false;
  // The block unwound rows before its first MATCH.
  bool unwound_before_match_ = false;
};

bool is_plain_with(const ql::WithClause& w) { return !w.distinct && !w.where_; }

// A WITH item that passes `name` through unchanged: the bare variable, or
// the variable aliased to its own name.
bool passes_through(const ql::Expression& item, const std::string& name) {
  if (const auto* var = std::get_if<ql::VarE>(&item.node)) return var->name != "*" && var->name == name;
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  if (alias == nullptr || alias->name != name) return false;
  const auto* aliased = std::get_if<ql::VarE>(&alias->expr->node);
  return aliased != nullptr && aliased->name == name;
}

std::optional<StatementBlock> limit_pushdown_head(const StatementBlock& a, const StatementBlock& b) {
  if (a.patterns.empty() || a.optional_matches.empty() || !a.writes.empty() || a.return_clause || !a.with_clause) {
    return std::nullopt;
  }
  const ql::WithClause& with = *a.with_clause;
  if (!is_plain_with(with) || !with.order_by.empty() || with.skip || with.limit) return std::nullopt;
  if (!b.patterns.empty() || !b.optional_matches.empty() || !b.unwinds.empty() || !b.writes.empty() ||
      b.with_clause || !b.return_clause) {
    return std::nullopt;
  }
  const ql::ReturnClause& ret = *b.return_clause;
  if (ret.distinct || !ret.order_by.empty() || ret.skip || !ret.limit) return std::nullopt;

  std::vector<ql::Expression> plain_items;
  for (const ql::Expression& item : with.exprs) {
    if (!expr_has_aggregate(item)) plain_items.push_back(item);
  }
  if (plain_items.empty() || plain_items.size() == with.exprs.size()) return std::nullopt;

  NameSet optional_vars;
  for (const OptionalMatchPart& part : a.optional_matches) optional_vars.merge(pattern_variables(part.patterns));
  for (const std::string& var : pattern_variables(a.patterns)) {
    if (!optional_vars.contains(var)) continue;
    const bool kept = std::any_of(plain_items.begin(), plain_items.end(),
                                  [&](const ql::Expression& item) { return passes_through(item, var); });
    if (!kept) return std::nullopt;
  }

  StatementBlock head;
  head.patterns = a.patterns;
  head.where_ = a.where_;
  head.unwinds = a.unwinds;
  head.unwinds_before_where = a.unwinds_before_where;
  head.with_clause = ql::WithClause{std::move(plain_items), false, std::nullopt, {}, std::nullopt, ret.limit};
  head.clause_count = a.clause_count;
  return head;
}

// The names a WITH projects: its bare variables (not "*") and its aliases.
NameSet projected_names(const ql::WithClause& with) {
  NameSet out;
  for (const ql::Expression& item : with.exprs) {
    if (const auto* var = std::get_if<ql::VarE>(&item.node)) {
      if (var->name != "*") out.insert(var->name);
    } else if (const auto* alias = std::get_if<ql::Alias>(&item.node)) {
      out.insert(alias->name);
    }
  }
  return out;
}

NameSet alias_names(const ql::WithClause& with) {
  NameSet out;
  for (const ql::Expression& item : with.exprs) {
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) out.insert(alias->name);
  }
  return out;
}

bool reads_only(const ql::Expression& e, const NameSet& projected) {
  NameSet free;
  if (!expr_free_variables(e, free, {})) return false;
  return std::all_of(free.begin(), free.end(), [&](const std::string& name) { return projected.contains(name); });
}

bool return_folds_into(const StatementBlock& a, const StatementBlock& b) {
  if (!a.with_clause || a.return_clause || !is_plain_with(*a.with_clause)) return false;
  if (!b.return_clause || b.with_clause || !b.patterns.empty() || !b.optional_matches.empty() ||
      !b.unwinds.empty() || !b.writes.empty()) {
    return false;
  }
  const ql::WithClause& with = *a.with_clause;
  const ql::ReturnClause& ret = *b.return_clause;
  for (const ql::Expression& item : with.exprs) {
    if (expr_has_aggregate(item)) return false;
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) {
      if (expr_references_name(*alias->expr, alias->name)) return false;
    }
  }
  const NameSet projected = projected_names(with);
  const NameSet aliases = alias_names(with);
  for (const ql::Expression& item : ret.exprs) {
    if (!reads_only(item, projected) || expr_uses_names_nested(item, aliases, true)) return false;
  }
  const NameSet entities = single_entity_variables(a.patterns);
  if (sort_key_reads_failing_alias_within(ret.order_by, with,
                                          [&entities](const std::string& var) { return entities.contains(var); })) {
    return false;
  }
  for (const ql::SortItem& key : ret.order_by) {
    if (!reads_only(key.expr, projected)) return false;
    for (const std::string& alias : aliases) {
      if (expr_references_name(key.expr, alias)) return false;
    }
  }
  return true;
}

}  // namespace

bool StatementBlock::empty() const noexcept {
  return patterns.empty() && unwinds.empty() && calls.empty() && writes.empty() && !return_clause && !with_clause;
}

std::vector<StatementBlock> push_limit_before_optional_match(std::vector<StatementBlock> blocks) {
  std::vector<StatementBlock> out;
  out.reserve(blocks.size() + 1);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::optional<StatementBlock> head;
    if (i + 1 < blocks.size()) head = limit_pushdown_head(blocks[i], blocks[i + 1]);
    if (!head) {
      out.push_back(std::move(blocks[i]));
      continue;
    }
    StatementBlock tail;
    tail.optional_matches = std::move(blocks[i].optional_matches);
    tail.with_clause = std::move(blocks[i].with_clause);
    out.push_back(std::move(*head));
    out.push_back(std::move(tail));
  }
  return out;
}

std::vector<StatementBlock> fold_trailing_returns(std::vector<StatementBlock> blocks) {
  std::vector<StatementBlock> out;
  out.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const bool folds = i + 1 < blocks.size() && return_folds_into(blocks[i], blocks[i + 1]);
    out.push_back(std::move(blocks[i]));
    if (!folds) continue;
    out.back().return_clause = std::move(blocks[i + 1].return_clause);
    out.back().clause_count += blocks[i + 1].clause_count;
    ++i;
  }
  return out;
}

std::vector<StatementBlock> segment_statement(const std::vector<ql::Clause>& clauses) {
  return fold_trailing_returns(push_limit_before_optional_match(BlockCutter().cut(clauses)));
}

}  // namespace zarn::engine
