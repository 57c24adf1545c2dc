#!/usr/bin/env bash
# Builds what is needed and runs the example of the main road.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh" plain >/dev/null
PYTHONPATH="$ROOT/build/python" exec "$("$ROOT/scripts/find-python.sh")" "$ROOT/examples/main_road.py"
