/*
 * Implements the parts of the cursor that reach into shared state: the error slot, the run's fault
 * and group pairs, and the memo table. An internal fault goes both to the slot and to the run,
 * which keeps the first one it is given. Group pairs and the memo table are built on first use, so
 * a parse that needs neither doesn't pay for them.
 */
#include "ql/parser/kernel/cursor.h"

#include "ql/parser/kernel/packrat.h"

namespace zarn::ql::parser {

ParseRun::ParseRun(ParseLimits limits) : limits_(limits) {}
// Defined here because destroying the unique_ptr needs the complete MemoStore, which the header
// only declares.
ParseRun::~ParseRun() = default;

void ParseRun::set_fault(ParseError error, const Token* at) {
  if (!fault_) fault_ = Fault{std::move(error), at};
}

MemoStore& ParseRun::memo() {
  if (!memo_) memo_ = std::make_unique<MemoStore>();
  return *memo_;
}

const Token* ParseRun::group_partner(std::span<const Token> tokens, const Token* opener) {
  if (auto it = partners_.find(opener); it != partners_.end()) return it->second;
  // A sequence is known by the address of its first token. Once scanned, an opener without a
  // partner gives null at once instead of another scan.
  if (tokens.empty() || !scanned_.insert(tokens.data()).second) return nullptr;
  // Matched pairs share a group id; an opener waits for the closer of its id.
  std::unordered_map<std::uint32_t, const Token*> open;
  for (const Token& t : tokens) {
    if (t.kind() != TokenKind::Punctuation || t.group_id() == 0) continue;
    if (t.group_role() == GroupRole::Open) {
      open[t.group_id()] = &t;
    } else if (t.group_role() == GroupRole::Close) {
      if (auto it = open.find(t.group_id()); it != open.end()) partners_[it->second] = &t;
    }
  }
  auto it = partners_.find(opener);
  return it == partners_.end() ? nullptr : it->second;
}

std::span<const Token> Cursor::slice_since(std::size_t saved) {
  // The second test matters because set_pos and advance don't check bounds.
  if (saved > pos_ || pos_ > tokens_.size()) {
    raise_internal(QueryErrorKind::EncounteredInvalidGroupDuringParsing);
    return {};
  }
  return tokens_.subspan(saved, pos_ - saved);
}

void Cursor::add_alt_expected_found(ExpectedPatternKind pattern) {
  if (!errors_->accepts(pos_, false)) return;  // most failures lose: build nothing
  const Token* found = peek();
  const ErrorSpan span = found != nullptr ? ErrorSpan{pos_, pos_ + 1} : ErrorSpan{pos_, pos_};
  errors_->add_alt_expected_found(pos_, ExpectedPattern{pattern, Token()}, found, span);
}

void Cursor::raise_internal(QueryErrorKind kind) {
  errors_->add_alt_error(pos_, ParseError{InternalError{kind}});
  run_->set_fault(ParseError{InternalError{kind}}, nullptr);
}

MemoStore::EntryBase* MemoStore::find(const Key& key) const {
  // probe needs a non-empty table, as its mask is the size minus one. On a miss it stops at a free
  // slot, whose entry is null.
  if (slots_.empty()) return nullptr;
  return slots_[probe(key)].entry.get();
}

void MemoStore::put(const Key& key, std::unique_ptr<EntryBase> entry) {
  // Keeps the table at most half full, so probe always meets a free slot and ends. With 64 slots,
  // the 33rd entry doubles the table.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[probe(key)];
  if (!slot.entry) ++size_;
  slot.key = key;
  slot.entry = std::move(entry);
}

std::size_t MemoStore::probe(const Key& key) const noexcept {
  // Works as a modulus only because the size is a power of two: 64, then doubled.
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash(key) & mask;
  while (slots_[i].entry && !(slots_[i].key == key)) i = (i + 1) & mask;
  return i;
}

void MemoStore::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(old.empty() ? 64 : old.size() * 2);
  for (Slot& s : old) {
    // Each entry is probed again because the wider mask can change its slot; size_ stays the same.
    if (s.entry) slots_[probe(s.key)] = std::move(s);
  }
}

std::size_t MemoStore::hash(const Key& k) noexcept {
  // Equal hashes cost only extra steps, since probe compares the keys themselves.
  std::size_t h = std::hash<const void*>()(k.cell);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<const void*>()(k.base));
  mix(k.size);
  mix(k.pos);
  mix(static_cast<std::size_t>(k.mode));
  // Finalise: the low bits pick the slot.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace zarn::ql::parser
