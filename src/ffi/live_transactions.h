#pragma once
// The check that a transaction handle is still live, for exports outside
// ffi/transactions.cpp that run inside a host transaction.

#include "zarn.h"

namespace zarn::ffi {

// Throws ZARN_ESTATE "tx already consumed" once the handle was committed,
// rolled back or closed.
void require_live(const zarn_tx* tx);

}  // namespace zarn::ffi
