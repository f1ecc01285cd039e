#pragma once
// The token cursor every rule receives (the parser input): the tokens being
// parsed, the position of the next one, the error state of this (sub-)input,
// the context value of the enclosing context-passing rule, and the run shared
// by every sub-input of one parse (nesting depth, sticky faults, memo table).
//
// A Cursor is a small value. Pieces that run a rule under another context or
// over a group's inner tokens build their own and copy the position back
// where the piece says so; the error state is shared by reference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "ql/lexer/token.h"
#include "ql/parser/kernel/parse_error.h"

namespace zarn::ql::parser {

class MemoStore;

// Nesting bounds of one run. Deep nesting fails with a NestingTooDeep error
// instead of overflowing the machine stack: at max_depth guarded entries, or
// earlier when less than min_stack_bytes of the thread's stack remain.
struct ParseLimits {
  std::size_t max_depth = 1000;
  std::size_t min_stack_bytes = 256 * 1024;
};

// State shared by all cursors of one parse run. Not thread-safe; one run per
// thread at a time.
class ParseRun {
 public:
  explicit ParseRun(ParseLimits limits = {});
  ~ParseRun();
  ParseRun(const ParseRun&) = delete;
  ParseRun& operator=(const ParseRun&) = delete;

  const ParseLimits& limits() const noexcept { return limits_; }
  std::size_t depth() const noexcept { return depth_; }

  // The first sticky fault of the run, if any. A run with a fault fails.
  // `at` is the token where it arose (null when unknown or at an input's end
  // with no token), converted to a top-level position by the run driver.
  struct Fault {
    ParseError error;
    const Token* at = nullptr;
  };
  const std::optional<Fault>& fault() const noexcept { return fault_; }
  bool aborted() const noexcept { return fault_.has_value(); }
  void set_fault(ParseError error, const Token* at);

  MemoStore& memo();

  // The closer paired with the opener at `opener` (an address inside
  // `tokens`), or null. The pairs of a token sequence are found in one scan,
  // on first use, and kept for the run.
  const Token* group_partner(std::span<const Token> tokens, const Token* opener);

 private:
  friend class DepthGuard;
  ParseLimits limits_;
  std::size_t depth_ = 0;
  std::optional<Fault> fault_;
  std::unique_ptr<MemoStore> memo_;
  std::unordered_map<const Token*, const Token*> partners_;
  std::unordered_set<const Token*> scanned_;  // first tokens of the sequences scanned
};

// The context value: a typed, non-owning reference to a value installed by an
// enclosing rule (a group id, a ready value). Empty outside any.
class ContextRef {
 public:
  ContextRef() noexcept = default;
  template <class T>
  static ContextRef of(const T& value) noexcept {
    return ContextRef(&value, &typeid(T));
  }
  bool empty() const noexcept { return ptr_ == nullptr; }
  // The value if the context holds a T, else null.
  template <class T>
  const T* get() const noexcept {
    return (type_ != nullptr && *type_ == typeid(T)) ? static_cast<const T*>(ptr_) : nullptr;
  }

 private:
  ContextRef(const void* ptr, const std::type_info* type) noexcept : ptr_(ptr), type_(type) {}
  const void* ptr_ = nullptr;
  const std::type_info* type_ = nullptr;
};

// Where to rewind to: the position and the length of the secondary list.
struct SavePoint {
  std::size_t pos = 0;
  std::size_t secondary = 0;
};

class Cursor {
 public:
  Cursor(std::span<const Token> tokens, ParseErrorState& errors, ParseRun& run,
         ContextRef context = {}) noexcept
      : tokens_(tokens), errors_(&errors), run_(&run), context_(context) {}

  // ---- tokens and position ----
  std::span<const Token> tokens() const noexcept { return tokens_; }
  std::size_t size() const noexcept { return tokens_.size(); }
  std::size_t pos() const noexcept { return pos_; }
  void set_pos(std::size_t pos) noexcept { pos_ = pos; }
  bool at_end() const noexcept { return pos_ >= tokens_.size(); }
  // The token at the cursor, or null at the end of input.
  const Token* peek() const noexcept { return at_end() ? nullptr : &tokens_[pos_]; }
  void advance() noexcept { ++pos_; }
  // Address of position p (p may be size(): one past the last token).
  const Token* address(std::size_t p) const noexcept { return tokens_.data() + p; }

  // The tokens from saved (inclusive) to the cursor. A saved position past
  // the cursor is an internal fault: the run is marked and the view is empty.
  std::span<const Token> slice_since(std::size_t saved);

  // ---- backtracking ----
  SavePoint save() const noexcept { return {pos_, errors_->secondary().size()}; }
  void rewind(SavePoint sp) noexcept {
    pos_ = sp.pos;
    errors_->rewind_errors(sp.secondary);
  }

  // ---- errors ----
  ParseErrorState& errors() const noexcept { return *errors_; }
  void add_alt_error(std::uint64_t position, ParseError error) { errors_->add_alt_error(position, std::move(error)); }
  // Records pattern against the token at the cursor (found = that token, span
  // (p, p + 1)), or against the end of input (no token, span (n, n)), at the
  // cursor's position.
  void add_alt_expected_found(ExpectedPatternKind pattern);
  // A fault of the front end: recorded as an InternalError in the slot at the
  // cursor and kept by the run, which then fails whatever else happens.
  void raise_internal(QueryErrorKind kind);

  // ---- run and context ----
  ParseRun& run() const noexcept { return *run_; }
  ContextRef context() const noexcept { return context_; }
  // A copy at the same position whose context is replaced.
  Cursor with_context(ContextRef context) const noexcept {
    Cursor copy = *this;
    copy.context_ = context;
    return copy;
  }

 private:
  std::span<const Token> tokens_;
  std::size_t pos_ = 0;
  ParseErrorState* errors_;
  ParseRun* run_;
  ContextRef context_;
};

// The older names of the same type.
using ParserInput = Cursor;

}  // namespace zarn::ql::parser
