#pragma once
// Applying the entities queued in zarn_fulltext_dirty to the full-text
// sidecars once a write is durable.

#include <string_view>

struct sqlite3;

namespace zarn::backend::fulltext {

// Returns at once when the queue is empty, without the write lock.
// Otherwise reads each kind's queue once, brings every index of that kind up to date
// with it (in place, or by a rebuild when the sidecar does not verify or a
// star index meets a new text property name), marks each updated index
// ONLINE, then deletes exactly the queue rows it read. All of it holds the
// database's write lock (WriteLockScope): no write can commit between
// reading an entity's text and deleting its queue row, so none is lost.
// A failure leaves the whole queue in place; the index whose update fails
// is marked FAILED with the failure's text, unless a writer of another
// process kept the sidecar locked throughout.
void drain_fulltext_dirty(sqlite3* db, std::string_view root);

// The drain of writes already durable (after a COMMIT, or at open for a
// writer that stopped before its drain): it never fails. A failure leaves
// the queue for the next drain, which retries.
void drain_fulltext_after_commit(sqlite3* db, std::string_view root) noexcept;

}  // namespace zarn::backend::fulltext
