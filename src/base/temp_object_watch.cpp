#include "base/temp_object_watch.h"

#include <sqlite3.h>

#include <array>
#include <new>

namespace zarn::sqlite {
namespace {

constexpr const char* kWatchName = "zarn.temp_object_watch";

struct TempObjectWatch {
  std::uint64_t changes = 1;  // the first look of every reader cleans
  std::array<std::uint64_t, 2> cleaned_at{};
};

void free_watch(void* watch) { delete static_cast<TempObjectWatch*>(watch); }

TempObjectWatch* watch_of(sqlite3* db) noexcept {
  return static_cast<TempObjectWatch*>(sqlite3_get_clientdata(db, kWatchName));
}

}  // namespace

void watch_temp_objects(sqlite3* db) {
  if (watch_of(db) != nullptr) return;
  auto* watch = new TempObjectWatch;
  // SQLite frees the watch when setting it fails.
  if (sqlite3_set_clientdata(db, kWatchName, watch, free_watch) != SQLITE_OK) throw std::bad_alloc();
}

void note_temp_objects_changed(sqlite3* db) noexcept {
  if (TempObjectWatch* watch = watch_of(db)) ++watch->changes;
}

void clean_temp_objects_if_changed(sqlite3* db, TempObjectReader reader, void (*clean)(sqlite3*)) {
  TempObjectWatch* watch = watch_of(db);
  const auto slot = static_cast<std::size_t>(reader);
  if (watch != nullptr && watch->cleaned_at[slot] == watch->changes) return;
  // Counted before: what the clean itself prepares creates nothing.
  const std::uint64_t changes = watch != nullptr ? watch->changes : 0;
  clean(db);
  if (watch != nullptr) watch->cleaned_at[slot] = changes;
}

}  // namespace zarn::sqlite
