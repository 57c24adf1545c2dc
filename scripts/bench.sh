#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its throughput.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh" plain >/dev/null
PYTHON=$("$ROOT/scripts/find-python.sh")
for exe in "$ROOT"/build/bench/*/*_bench; do
    [ -x "$exe" ] && "$exe"
done
for script in "$ROOT"/bench/*.py; do
    [ -f "$script" ] && PYTHONPATH="$ROOT/build/python" "$PYTHON" "$script"
done
