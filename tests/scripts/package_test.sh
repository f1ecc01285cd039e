#!/usr/bin/env bash
# Installs the library of a build tree into a temporary prefix and builds a
# small C host against it twice: through find_package(Zarn) and through
# pkg-config; both must run a query. Then configures a project that takes the
# source tree in with add_subdirectory: it links Zarn::zarn, and Zarn's tests
# and benchmarks are not part of it.
#   package_test.sh CMAKE SOURCE_DIR BUILD_DIR GENERATOR CC CXX LINK_CXX [HOST_FLAGS]
# With LINK_CXX ON the hosts link through the C++ driver CXX, as a sanitized
# library needs (its host carries the sanitizer runtimes); HOST_FLAGS go to
# every compile and link of a host (the sanitizer flags of such a tree).
set -euo pipefail
cmake_bin=$1 source=$2 build=$3 generator=$4 cc=$5 cxx=$6 link_cxx=$7
read -r -a host_flags <<<"${8:-}"
link_driver=$cc
[ "$link_cxx" = ON ] && link_driver=$cxx

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake_bin" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# What the prefix holds: the header, the library under its soname with the
# development link, and both package descriptions.
libdir=$(dirname "$(find "$prefix" -name 'libzarn.so' -print -quit)")
[ -f "$prefix/include/zarn.h" ] || fail "include/zarn.h is not installed"
[ -L "$libdir/libzarn.so" ] || fail "libzarn.so is not a link"
soname=$(readelf -d "$libdir/libzarn.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libzarn.so.0 ] || fail "soname is '$soname', not libzarn.so.0"
[ -L "$libdir/libzarn.so.0" ] || fail "the soname link libzarn.so.0 is missing"
[ -f "$libdir/pkgconfig/zarn.pc" ] || fail "zarn.pc is not installed"
[ -f "$libdir/cmake/Zarn/ZarnConfig.cmake" ] || fail "ZarnConfig.cmake is not installed"
[ -f "$libdir/cmake/Zarn/ZarnConfigVersion.cmake" ] || fail "ZarnConfigVersion.cmake is not installed"

mkdir -p "$work/host"
cat >"$work/host/host.c" <<'HOST'
#include <stdio.h>

#include <zarn.h>

int main(void) {
  zarn_db *db = NULL;
  zarn_table *table = NULL;
  uint8_t *json = NULL;
  size_t len = 0;
  int status = 1;
  if (zarn_open(":memory:", &db, NULL) == ZARN_OK &&
      zarn_exec_one(db, "UNWIND [3, 4] AS x RETURN x * x AS sq", &table, NULL) == ZARN_OK &&
      zarn_table_json_rows_malloc(table, 1, &json, &len, NULL) == ZARN_OK) {
    printf("%.*s\n", (int)len, (const char *)json);
    status = 0;
  }
  zarn_free(json, len);
  zarn_table_close(table);
  zarn_close(db);
  return status;
}
HOST
expected='[[9],[16]]'

# find_package(Zarn) with a version, linking Zarn::zarn.
cat >"$work/host/CMakeLists.txt" <<'HOST'
cmake_minimum_required(VERSION 3.25)
project(zarn_package_host C)
find_package(Zarn 0.1 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE Zarn::zarn)
if(HOST_LINK_CXX)
  enable_language(CXX)
  set_target_properties(host PROPERTIES LINKER_LANGUAGE CXX)
endif()
HOST
flags="${host_flags[*]}"
if "$cmake_bin" -S "$work/host" -B "$work/host-cmake" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DHOST_LINK_CXX="$link_cxx" \
     -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cmake.log" 2>&1 &&
   "$cmake_bin" --build "$work/host-cmake" >>"$work/cmake.log" 2>&1; then
  out=$("$work/host-cmake/host") || fail "the find_package host failed"
  [ "$out" = "$expected" ] || fail "the find_package host printed '$out'"
else
  cat "$work/cmake.log" >&2
  fail "the find_package host did not build"
fi

# pkg-config, from the installed zarn.pc alone.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
version=$(pkg-config --modversion zarn) || fail "pkg-config does not find zarn"
[ -n "$version" ] || fail "zarn.pc has no version"
read -r -a cflags <<<"$(pkg-config --cflags zarn)"
read -r -a libs <<<"$(pkg-config --libs zarn)"
if "$cc" "${host_flags[@]}" "${cflags[@]}" -c "$work/host/host.c" -o "$work/host.o" &&
   "$link_driver" "${host_flags[@]}" "$work/host.o" "${libs[@]}" -Wl,-rpath,"$libdir" -o "$work/host-pc"; then
  out=$("$work/host-pc") || fail "the pkg-config host failed"
  [ "$out" = "$expected" ] || fail "the pkg-config host printed '$out'"
else
  fail "the pkg-config host did not build"
fi

# add_subdirectory: configured only; the host's link to Zarn::zarn resolves to
# the library target, and no test or benchmark target exists.
mkdir -p "$work/parent"
cp "$work/host/host.c" "$work/parent/host.c"
cat >"$work/parent/CMakeLists.txt" <<HOST
cmake_minimum_required(VERSION 3.25)
project(zarn_parent C CXX)
add_subdirectory("$source" zarn)
add_executable(host host.c)
target_link_libraries(host PRIVATE Zarn::zarn)
HOST
if "$cmake_bin" -S "$work/parent" -B "$work/parent-build" -G "$generator" \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/parent.log" 2>&1; then
  targets=$("$cmake_bin" --build "$work/parent-build" --target help)
  grep -qE '(^|[^_])zarn(:|$)' <<<"$targets" || fail "add_subdirectory: no zarn target"
  grep -qE 'zarn_(host_tests|querycheck|graph_bench)' <<<"$targets" &&
    fail "add_subdirectory: tests or benchmarks are built by default"
else
  cat "$work/parent.log" >&2
  fail "a project taking Zarn in with add_subdirectory does not configure"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed to a prefix; a find_package host and a pkg-config host ran"
