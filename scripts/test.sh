#!/usr/bin/env bash
# Builds everything and runs every test: once against the plain build, then
# once more against the AddressSanitizer + UBSan build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=$(nproc)

"$ROOT/scripts/build.sh" plain
(cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS")

"$ROOT/scripts/build.sh" asan
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS")
