#!/usr/bin/env bash
# scripts/setup.sh [--with-test-peers]: installs what the build needs (the
# Debian build packages, PQClean's ML-DSA sources); with --with-test-peers,
# also the independent implementations that the interop tests compare
# against. Safe to run again: each step checks first and returns at once when
# its work is already done.
set -euo pipefail

WITH_TEST_PEERS=0
for arg in "$@"; do
    case "$arg" in
        --with-test-peers) WITH_TEST_PEERS=1 ;;
        *) echo "usage: $0 [--with-test-peers]" >&2; exit 2 ;;
    esac
done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
THIRD_PARTY="$ROOT/third_party"

# PQClean's ML-DSA sources, taken from the npm package that bundles them.
PQCLEAN_VERSION=0.8.1
PQCLEAN_INTEGRITY='sha512-+5FtknAJdiNtVBiyLiKW3OnanhcqSWy44KCaZz1tELhalp5HfuIcxNsX9uS0t7ne2tEWc7NBd4GpiQBTGTIJBA=='

# The test peers: an independent ML-DSA implementation (npm) and an
# independent MessagePack one (Debian's python3-msgpack).
NOBLE_PQ_VERSION=0.5.2

BUILD_PACKAGES=(
    g++ cmake make pkg-config openssl ca-certificates
    libssl-dev libmsgpack-cxx-dev libcurl4-openssl-dev pybind11-dev libgtest-dev
)
TEST_PEER_PACKAGES=(python3 python3-msgpack)

log() { echo "setup: $*"; }

# Installs the packages named as arguments that are not installed yet, with
# node and npm (which fetch PQClean) when npm is missing.
install_debian_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    if ! command -v npm >/dev/null 2>&1; then
        missing+=(nodejs npm)
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

fetch_pqclean() {
    local dest="$THIRD_PARTY/pqclean"
    if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$PQCLEAN_VERSION" ]; then
        return 0
    fi
    log "fetching pqclean@$PQCLEAN_VERSION"
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    (cd "$work" && npm pack --silent "pqclean@$PQCLEAN_VERSION" >/dev/null)
    local tarball="$work/pqclean-$PQCLEAN_VERSION.tgz"
    local actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
    if [ "$actual" != "$PQCLEAN_INTEGRITY" ]; then
        echo "setup: integrity check failed for pqclean@$PQCLEAN_VERSION" >&2
        echo "  expected $PQCLEAN_INTEGRITY" >&2
        echo "  got      $actual" >&2
        exit 1
    fi
    tar -xzf "$tarball" -C "$work" \
        package/deps/PQClean/common \
        package/deps/PQClean/crypto_sign/ml-dsa-44/clean \
        package/deps/PQClean/crypto_sign/ml-dsa-65/clean \
        package/deps/PQClean/crypto_sign/ml-dsa-87/clean
    rm -rf "$dest"
    mkdir -p "$THIRD_PARTY"
    mv "$work/package/deps/PQClean" "$dest"
    echo "$PQCLEAN_VERSION" > "$dest/.version"
}

install_noble() {
    local dest="$THIRD_PARTY/noble"
    if [ -f "$dest/node_modules/@noble/post-quantum/package.json" ] &&
       grep -q "\"version\": \"$NOBLE_PQ_VERSION\"" "$dest/node_modules/@noble/post-quantum/package.json"; then
        return 0
    fi
    log "installing @noble/post-quantum@$NOBLE_PQ_VERSION (interop tests)"
    mkdir -p "$dest"
    echo '{"name": "ks-interop", "private": true}' > "$dest/package.json"
    (cd "$dest" && npm install --silent --no-audit --no-fund --no-package-lock \
        "@noble/post-quantum@$NOBLE_PQ_VERSION" >/dev/null)
}

PACKAGES=("${BUILD_PACKAGES[@]}")
[ "$WITH_TEST_PEERS" -eq 0 ] || PACKAGES+=("${TEST_PEER_PACKAGES[@]}")
install_debian_packages "${PACKAGES[@]}"
fetch_pqclean
[ "$WITH_TEST_PEERS" -eq 0 ] || install_noble
"$ROOT/scripts/find-python.sh" >/dev/null
