#!/usr/bin/env bash
# Builds everything and runs every test: once against the plain build, then
# once more against the AddressSanitizer + UBSan build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=$(nproc)

# The tests also need the interop peers; the builds below then find
# everything else already set up.
"$ROOT/scripts/setup.sh" --with-test-peers
"$ROOT/scripts/build.sh" plain
(cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS")

"$ROOT/scripts/build.sh" asan
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS")
