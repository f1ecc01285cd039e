/*
 * Hands the connection on: make_way forgets the holder only after let_go succeeds, end_transaction
 * before its callback, which cannot fail.
 */
#include "core/statement_hold.h"

namespace zarn {

void StatementHold::make_way(const HeldStatement* next) {
  if (holder_ == nullptr || holder_ == next) return;
  holder_->let_go();
  holder_ = nullptr;
}

void StatementHold::end_transaction(bool committing) noexcept {
  if (holder_ == nullptr) return;
  HeldStatement* holder = holder_;
  holder_ = nullptr;
  holder->end_with_transaction(committing);
}

}  // namespace zarn
