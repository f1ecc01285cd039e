#pragma once
// Packrat memoisation. A rule whose outcome at a position is asked for again
// and again (an operand that several alternatives re-parse, so that nested
// maps or parentheses cost exponential time) can remember it per run:
//
//   inline constexpr MemoCell kPostfixCell{"postfix_expression"};
//   template <Mode M> Result<M, ParseExpr> postfix_expression(Cursor& in) {
//     return memoised(in, kPostfixCell, [](Cursor& c) { return postfix_body<M>(c); });
//   }
//
// The first call at a position runs the rule in isolation and stores its
// success, end position, output (emit mode; copied out on every hit, which
// for the parse tree shares its nodes), own slot error and appended
// secondary errors; later calls replay exactly that. An outcome whose reach
// (the tokens it consumed or failed at) stays within the cell's
// `cheap_reach` is not stored: running such a rule again costs about as
// much as replaying it, and a long list of short items (a data literal)
// would otherwise keep one entry per item.
// Replaying gives the same slot as running again, because the slot rule is
// associative. A replay does not re-check the nesting limit it was first
// computed under. REQUIRES: the rule depends only on the tokens and
// position, not on the context value; one MemoCell always memoises one
// copyable output type (a mismatch is an internal fault, not a crash).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "ql/parser/kernel/cursor.h"
#include "ql/parser/kernel/result.h"

namespace zarn::ql::parser {

// Identity of one memoised rule: compare by address; give each its own
// constant.
struct MemoCell {
  const char* name;
  // Outcomes that reach at most this many tokens from their start are not
  // stored (0: every outcome is).
  std::size_t cheap_reach = 0;
};

class MemoStore {
 public:
  struct Key {
    const MemoCell* cell;
    const Token* base;  // the input's first token and size: sub-inputs differ
    std::size_t size;
    std::size_t pos;
    Mode mode;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct EntryBase {
    virtual ~EntryBase() = default;
    const std::type_info* type = nullptr;
    std::size_t end = 0;
    std::optional<LocatedParseError> alt;
    std::vector<LocatedParseError> secondary;
  };
  template <class R>
  struct Entry : EntryBase {
    R result{};
  };

  // The stored entry, or null.
  EntryBase* find(const Key& key) const;
  void put(const Key& key, std::unique_ptr<EntryBase> entry);
  std::size_t size() const noexcept { return size_; }

 private:
  // Open addressing with linear probing over a power-of-two table, at most
  // half full: a run stores a few dozen entries and looks them up far more
  // often, so a flat table beats node-based buckets.
  struct Slot {
    Key key{};
    std::unique_ptr<EntryBase> entry;  // null: the slot is free
  };
  static std::size_t hash(const Key& k) noexcept;
  std::size_t probe(const Key& key) const noexcept;  // the key's slot, or the free one where it would go
  void grow();
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// How far past `start` a rule looked: to its end, or to the token of the
// furthest failure it recorded.
inline std::size_t reach(std::size_t start, std::size_t end, const std::optional<LocatedParseError>& own) noexcept {
  std::size_t furthest = end;
  if (own) furthest = std::max<std::size_t>(furthest, own->position + 1);
  return furthest > start ? furthest - start : 0;
}

template <Rule F>
ResultOf<F> memoised(Cursor& in, const MemoCell& cell, F&& rule) {
  using R = ResultOf<F>;
  MemoStore& store = in.run().memo();
  const MemoStore::Key key{&cell, in.tokens().data(), in.size(), in.pos(), mode_of<F>};
  if (MemoStore::EntryBase* found = store.find(key)) {
    if (*found->type != typeid(R)) {
      in.raise_internal(QueryErrorKind::SyntaxErrorRecoveryError);
      return R{};
    }
    auto& entry = static_cast<MemoStore::Entry<R>&>(*found);
    for (const LocatedParseError& e : entry.secondary) in.errors().add_secondary(e.position, e.error);
    if (entry.alt && in.errors().accepts(entry.alt->position, entry.alt->error.is_custom())) {
      in.add_alt_error(entry.alt->position, entry.alt->error);
    }
    in.set_pos(entry.end);
    return entry.result;
  }
  const std::size_t secondary_before = in.errors().secondary().size();
  std::optional<LocatedParseError> old = in.errors().take_alt();
  R r = rule(in);
  std::optional<LocatedParseError> own = in.errors().take_alt();
  in.errors().put_alt(std::move(old));
  if (!in.run().aborted() && reach(key.pos, in.pos(), own) > cell.cheap_reach) {
    auto entry = std::make_unique<MemoStore::Entry<R>>();
    entry->type = &typeid(R);
    entry->end = in.pos();
    entry->alt = own;
    const auto& secondary = in.errors().secondary();
    entry->secondary.assign(secondary.begin() + static_cast<std::ptrdiff_t>(std::min(secondary_before, secondary.size())),
                            secondary.end());
    entry->result = r;
    store.put(key, std::move(entry));
  }
  if (own) in.add_alt_error(own->position, std::move(own->error));
  return r;
}

}  // namespace zarn::ql::parser
