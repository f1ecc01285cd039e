#pragma once
// Where the bind exports land: the handle's registry or a transaction's.

#include "core/bind/host_binds.h"
#include "ffi/handles.h"

namespace zarn::ffi {

// A bind clears the source's name and the views over bound sources, which
// open result tables may read: they keep copies of their rows first.
inline bind::BindTarget handle_bind_target(zarn_db* db) {
  db->rep->live_tables().settle();
  return {db->rep->connection(), db->rep->bind_modules(), db->rep->bound_sources(), false};
}

// Inside a transaction the bind must not land in a waiting stream's
// statement savepoint, which closing that stream would roll back.
inline bind::BindTarget tx_bind_target(zarn_tx* tx) {
  tx->rep->database().live_tables().settle();
  tx->rep->database().statement_hold().make_way();
  return {tx->rep->connection(), tx->rep->database().bind_modules(), tx->rep->bound_sources(), true};
}

}  // namespace zarn::ffi
