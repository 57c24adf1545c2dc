#!/usr/bin/env bash
# scripts/build.sh [plain|asan|portable]: set up (idempotent), configure and build.
# plain -> build/, asan -> build-asan/ (AddressSanitizer + UBSan),
# portable -> build-portable/ (the portable fallback of every vector kernel,
# forced; only what the tests of those kernels need, PORTABLE_TESTS in test.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIND=${1:-plain}

"$ROOT/scripts/setup.sh"
PYTHON=$("$ROOT/scripts/find-python.sh")

TARGETS=()
case "$KIND" in
    plain) DIR="$ROOT/build"; EXTRA=() ;;
    asan) DIR="$ROOT/build-asan"; EXTRA=(-DKS_SANITIZE=ON) ;;
    portable)
        DIR="$ROOT/build-portable"; EXTRA=(-DKS_PORTABLE_ONLY=ON)
        TARGETS=(--target json_core_test json_string_test serialization_core_test json_text_tool json_reader_probe
                 json_writer_probe serialization) ;;
    *) echo "usage: $0 [plain|asan|portable]" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$DIR" -DPython_EXECUTABLE="$PYTHON" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${EXTRA[@]}" >/dev/null
cmake --build "$DIR" -j "$(nproc)" "${TARGETS[@]}"
