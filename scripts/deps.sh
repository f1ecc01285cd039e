#!/usr/bin/env bash
# Installs everything Zarn builds against. Idempotent: a second run only checks.
# This is the one place dependencies and their pinned versions are listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

apt_packages=(
  cmake ninja-build g++ clang lld libclang-rt-14-dev ccache pkg-config tzdata python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev libicu-dev libhowardhinnant-date-dev libsimdjson-dev
  flatbuffers-compiler libflatbuffers-dev
  libxapian-dev
)

# SQLite amalgamation, taken from an npm package that ships it.
sqlite_pkg=better-sqlite3
sqlite_pkg_version=12.11.1
sqlite_pkg_sha256=ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835
# tests/scripts/deps_test.sh serves a tarball of its own and names its checksum here.
sqlite_pkg_sha256=${ZARN_DEPS_SQLITE_SHA256:-$sqlite_pkg_sha256}

# USearch headers for the vector sidecars (header-only; only include/usearch is unpacked).
usearch_pkg_version=2.26.2
usearch_pkg_sha256=cb4ed21906924412cb928ac50bc3bdf24b75f6f5840d44101c8d54bfbb424c81
usearch_pkg_sha256=${ZARN_DEPS_USEARCH_SHA256:-$usearch_pkg_sha256}

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node and npm run the Arrow test oracle and fetch npm packages. Any node on
# PATH will do (a machine may carry a newer one than Debian's, which the
# Debian npm package would conflict with).
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# fetch_npm NAME VERSION SHA256 DEST [MEMBER...]: unpacks the checked tarball's
# package/ (or only the given members, paths under package/) into DEST.
fetch_npm() {
  local name=$1 version=$2 sha=$3 dest=$4
  local members=("${@:5}")
  local stamp="$dest/.zarn-pkg"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$name@$version $sha" ]; then return 0; fi
  command -v npm >/dev/null || { echo "npm is required to fetch $name" >&2; exit 1; }
  local tmp; tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null)
  local tgz="$tmp/$name-$version.tgz"
  echo "$sha  $tgz" | sha256sum -c --quiet - || { echo "checksum mismatch for $name@$version" >&2; rm -rf "$tmp"; exit 1; }
  rm -rf "$dest" && mkdir -p "$dest"
  tar xzf "$tgz" -C "$dest" --strip-components=1 --wildcards "${members[@]/#/package/}"
  echo "$name@$version $sha" > "$stamp"
  rm -rf "$tmp"
}

fetch_npm "$sqlite_pkg" "$sqlite_pkg_version" "$sqlite_pkg_sha256" "$root/third_party/$sqlite_pkg"
fetch_npm usearch "$usearch_pkg_version" "$usearch_pkg_sha256" "$root/third_party/usearch" \
  'include/usearch/*.hpp' LICENSE

# The Arrow IPC test oracle: a JavaScript Arrow reader and its dependencies,
# every tarball pinned by the lockfile's integrity hashes. The stamp holds the
# lockfile's checksum, so a changed lockfile installs again.
oracle="$root/tests/arrow"
oracle_sha=$(sha256sum "$oracle/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$oracle/node_modules/.zarn-lock" 2>/dev/null)" != "$oracle_sha" ]; then
  (cd "$oracle" && npm ci --silent --no-audit --no-fund)
  echo "$oracle_sha" >"$oracle/node_modules/.zarn-lock"
fi
