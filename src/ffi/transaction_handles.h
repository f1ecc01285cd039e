#pragma once
// Liveness of transaction handles, for exports outside ffi/transactions.cpp.

#include "zarn.h"

namespace zarn::ffi {

// Throws ZARN_ESTATE "tx already consumed" unless the handle is live.
void require_live_transaction(const zarn_tx* tx);

}  // namespace zarn::ffi
