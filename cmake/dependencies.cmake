# Third-party code. Debian packages come from scripts/deps.sh; the SQLite
# amalgamation is unpacked by the same script into third_party/.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(simdjson REQUIRED)
find_package(date REQUIRED)
# Full-text sidecars: Xapian, found through its pkg-config file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XAPIAN REQUIRED IMPORTED_TARGET xapian-core)

set(ZARN_SQLITE_DIR ${PROJECT_SOURCE_DIR}/third_party/better-sqlite3/deps/sqlite3)
if(NOT EXISTS ${ZARN_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLite amalgamation missing: run scripts/deps.sh first")
endif()

# Compiled with our own options, not the npm package's build settings.
add_library(zarn_sqlite3 STATIC ${ZARN_SQLITE_DIR}/sqlite3.c)
target_include_directories(zarn_sqlite3 SYSTEM PUBLIC ${ZARN_SQLITE_DIR})
target_compile_definitions(zarn_sqlite3 PRIVATE
  SQLITE_THREADSAFE=2
  SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_STAT4
  SQLITE_ENABLE_EXPLAIN_COMMENTS
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_OMIT_DEPRECATED)
target_compile_options(zarn_sqlite3 PRIVATE -w)
target_link_libraries(zarn_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
if(ZARN_SANITIZE)
  # SQLite is large and not ours to check: uninstrumented, and optimised enough
  # that the tests run quickly without paying for -O2 on 250k lines.
  target_compile_options(zarn_sqlite3 PRIVATE -fno-sanitize=all -O1)
endif()

# USearch (vector sidecars) is header-only; scripts/deps.sh unpacks its headers.
set(ZARN_USEARCH_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/third_party/usearch/include)
if(NOT EXISTS ${ZARN_USEARCH_INCLUDE_DIR}/usearch/index_dense.hpp)
  message(FATAL_ERROR "USearch headers missing: run scripts/deps.sh first")
endif()
