#!/usr/bin/env bash
# Prints the path of a working python3.12 interpreter, or explains why none
# was found. The pyenv shim on PATH may exist yet refuse to run, so every
# candidate is actually started before it is accepted.
set -u

try() {
    local candidate=$1
    [ -n "$candidate" ] || return 1
    local out
    out=$("$candidate" -c 'import sys; print(sys.executable) if sys.version_info[:2] == (3, 12) else sys.exit(1)' 2>/dev/null) || return 1
    [ -n "$out" ] && [ -x "$out" ] || return 1
    echo "$out"
}

if [ -n "${KS_PYTHON:-}" ]; then
    try "$KS_PYTHON" && exit 0
    echo "KS_PYTHON=$KS_PYTHON is not a working Python 3.12 interpreter" >&2
    exit 1
fi

try "$(command -v python3.12 2>/dev/null)" && exit 0

for root in "${PYENV_ROOT:-}" "$HOME/.pyenv" /root/.pyenv /opt/pyenv; do
    [ -n "$root" ] && [ -d "$root/versions" ] || continue
    for candidate in $(ls -d "$root"/versions/3.12*/bin/python3.12 2>/dev/null | sort -rV); do
        try "$candidate" && exit 0
    done
done

echo "error: no working python3.12 found (looked on PATH and in the pyenv versions folders)." >&2
echo "Install Python 3.12 (for example 'pyenv install 3.12') or set KS_PYTHON to its path." >&2
exit 1
