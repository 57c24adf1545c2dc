#!/usr/bin/env bash
# scripts/build.sh [plain|asan]: set up (idempotent), configure and build.
# plain -> build/, asan -> build-asan/ (AddressSanitizer + UBSan).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIND=${1:-plain}

"$ROOT/scripts/setup.sh"
PYTHON=$("$ROOT/scripts/find-python.sh")

case "$KIND" in
    plain) DIR="$ROOT/build"; EXTRA=() ;;
    asan) DIR="$ROOT/build-asan"; EXTRA=(-DKS_SANITIZE=ON) ;;
    *) echo "usage: $0 [plain|asan]" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$DIR" -DPython_EXECUTABLE="$PYTHON" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${EXTRA[@]}" >/dev/null
cmake --build "$DIR" -j "$(nproc)"
