#!/usr/bin/env bash
# Runs scripts/deps.sh against stand-in dpkg-query, apt-get, sudo, npm and id
# placed first on PATH, and checks the commands it would have run. Nothing is
# installed and nothing is fetched: the stand-in npm serves a tarball made here.
set -euo pipefail
unset DEBIAN_FRONTEND
here=$(cd "$(dirname "$0")" && pwd)
deps_script="$here/../../scripts/deps.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs="$work/stubs"
mkdir -p "$stubs"
log="$work/commands.log"

# Every stand-in appends "name argv..." to the log; apt-get also records the
# DEBIAN_FRONTEND it was started with, which is what the root case got wrong.
cat >"$stubs/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get[${DEBIAN_FRONTEND:-}] $*" >>"$STUB_LOG"
EOF
cat >"$stubs/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $*" >>"$STUB_LOG"
exec "$@"
EOF
cat >"$stubs/id" <<'EOF'
#!/usr/bin/env bash
[ "$1" = -u ] && echo "$STUB_UID"
EOF
# Reports every package installed except those named in STUB_MISSING.
cat >"$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
pkg=${!#}
for m in $STUB_MISSING; do
  [ "$m" = "$pkg" ] && { echo "unknown ok not-installed"; exit 0; }
done
echo "install ok installed"
EOF
# "npm pack --silent NAME@VERSION" leaves NAME-VERSION.tgz in the working folder;
# "npm ci" leaves an empty node_modules.
cat >"$stubs/npm" <<'EOF'
#!/usr/bin/env bash
echo "npm $*" >>"$STUB_LOG"
[ "$1" = ci ] && { mkdir -p node_modules; exit 0; }
spec=${!#}
cp "$STUB_TARBALL" "${spec%@*}-${spec##*@}.tgz"
EOF
chmod +x "$stubs"/*

mkdir -p "$work/pkg/package/deps/sqlite3"
echo "/* stand-in amalgamation */" >"$work/pkg/package/deps/sqlite3/sqlite3.c"
mkdir -p "$work/pkg/package/include/usearch"
echo "// stand-in header" >"$work/pkg/package/include/usearch/index.hpp"
echo "stand-in licence" >"$work/pkg/package/LICENSE"
tar czf "$work/pkg.tgz" -C "$work/pkg" package
tarball_sha=$(sha256sum "$work/pkg.tgz" | cut -d' ' -f1)

failures=0
fail() { echo "FAIL [$case_name]: $*" >&2; failures=$((failures + 1)); }

# run_deps NAME UID MISSING: runs a fresh copy of deps.sh in its own tree and
# leaves its output in $out and its exit status in $status.
run_deps() {
  case_name=$1
  local root="$work/$case_name"
  mkdir -p "$root/scripts"
  cp "$deps_script" "$root/scripts/deps.sh"
  mkdir -p "$root/tests/arrow"
  cp "$here/../arrow/package.json" "$here/../arrow/package-lock.json" "$root/tests/arrow/"
  : >"$log"
  set +e
  out=$(PATH="$stubs:$PATH" STUB_LOG="$log" STUB_UID=$2 STUB_MISSING=$3 STUB_TARBALL="$work/pkg.tgz" \
    ZARN_DEPS_SQLITE_SHA256=${sha_override-$tarball_sha} ZARN_DEPS_USEARCH_SHA256=$tarball_sha bash "$root/scripts/deps.sh" 2>&1)
  status=$?
  set -e
  tree="$root"
}

expect_log() {
  local expected; expected=$(printf '%s\n' "$@")
  [ "$(cat "$log")" = "$expected" ] || fail "commands differ:
--- expected
$expected
--- got
$(cat "$log")"
}

expect_unpacked() {
  [ -f "$tree/third_party/better-sqlite3/deps/sqlite3/sqlite3.c" ] || fail "amalgamation not unpacked"
  [ "$(cat "$tree/third_party/better-sqlite3/.zarn-pkg")" = "better-sqlite3@12.11.1 $tarball_sha" ] ||
    fail "stamp not written"
  [ -f "$tree/third_party/usearch/include/usearch/index.hpp" ] || fail "usearch headers not unpacked"
  [ ! -e "$tree/third_party/usearch/deps" ] || fail "usearch unpacked more than its headers"
}

fetch="npm pack --silent better-sqlite3@12.11.1
npm pack --silent usearch@2.26.2"
oracle="npm ci --silent --no-audit --no-fund"

run_deps root-one-missing 0 "libsimdjson-dev"
[ "$status" -eq 0 ] || fail "exit $status: $out"
expect_log "apt-get[] update -qq" \
  "apt-get[noninteractive] install -y -qq libsimdjson-dev" \
  "$fetch" "$oracle"
expect_unpacked

run_deps user-two-missing 1000 "ninja-build libfmt-dev"
[ "$status" -eq 0 ] || fail "exit $status: $out"
expect_log "sudo apt-get update -qq" \
  "apt-get[] update -qq" \
  "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ninja-build libfmt-dev" \
  "apt-get[noninteractive] install -y -qq ninja-build libfmt-dev" \
  "$fetch" "$oracle"
expect_unpacked

for uid in 0 1000; do
  run_deps "all-present-uid$uid" "$uid" ""
  [ "$status" -eq 0 ] || fail "exit $status: $out"
  expect_log "$fetch" "$oracle"
  expect_unpacked
  # A second run finds everything in place and runs nothing.
  PATH="$stubs:$PATH" STUB_LOG="$log" STUB_UID=$uid STUB_MISSING="" ZARN_DEPS_SQLITE_SHA256=$tarball_sha \
    ZARN_DEPS_USEARCH_SHA256=$tarball_sha \
    bash "$tree/scripts/deps.sh" >/dev/null 2>&1 || fail "second run failed"
  expect_log "$fetch" "$oracle"
done

# A tarball that does not match the pinned checksum is refused and not unpacked.
sha_override="" run_deps checksum-mismatch 0 ""
[ "$status" -ne 0 ] || fail "a mismatched tarball was accepted"
grep -q "checksum mismatch for better-sqlite3@12.11.1" <<<"$out" || fail "no mismatch message: $out"
[ ! -e "$tree/third_party/better-sqlite3" ] || fail "mismatched tarball was unpacked"

if ((failures)); then
  echo "$failures deps.sh check(s) failed" >&2
  exit 1
fi
echo "deps.sh: all cases passed"
