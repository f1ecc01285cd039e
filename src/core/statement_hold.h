#pragma once
// The statement that holds the connection between two calls of the host.
//
// A stream hands out a table half-way through its statement and waits for
// the host: it may still hold the transaction it began (outside a host
// transaction), its statement savepoint (inside one) or its EXPLAIN
// savepoint. Whatever starts next on the handle (another statement, a host
// transaction or savepoint, a bind inside a transaction) first asks that
// statement to let go. Otherwise the new work would land inside the held
// transaction or savepoint, and closing the waiting stream would take it
// along.
//
// Invariant: at most one statement holds the connection, the newest one to
// have taken it; every other stream of the handle holds nothing.

namespace zarn {

class HeldStatement {
 public:
  // Lets go so that other work can start. Reads stay readable (the tables
  // handed out keep copies of their rows); the work done so far stays.
  // Throws EngineError (Message), holding on, when letting go would commit
  // or lose work the host has not finished with.
  virtual void let_go() = 0;
  // The host transaction it runs in ends (committed when `committing`):
  // what it holds in it is released or undone. Never fails.
  virtual void end_with_transaction(bool committing) noexcept = 0;

 protected:
  ~HeldStatement() = default;
};

class StatementHold {
 public:
  void take(HeldStatement& statement) noexcept { holder_ = &statement; }
  void drop(const HeldStatement& statement) noexcept {
    if (holder_ == &statement) holder_ = nullptr;
  }

  // Asks the holder, unless it is `next` itself, to let go. Throws what the
  // holder throws; the holder then keeps its hold.
  void make_way(const HeldStatement* next = nullptr);
  // The host transaction ends; the holder lets go of what it holds in it.
  void end_transaction(bool committing) noexcept;

 private:
  HeldStatement* holder_ = nullptr;
};

}  // namespace zarn
