#!/usr/bin/env bash
# Builds everything and runs every test: once against the plain build, then
# once more against the AddressSanitizer + UBSan build; last, the tests of the
# vector kernels against their portable fallbacks (forced on this processor).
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

"$ROOT/scripts/build.sh" portable
PORTABLE_TESTS='^(cpp\.(json_core_test|json_string_test|serialization_core_test)|py\.common\.test_json_.*|py\.serialization\.test_json_differential)$'
(cd "$ROOT/build-portable" && ctest --output-on-failure -j "$JOBS" -R "$PORTABLE_TESTS")
