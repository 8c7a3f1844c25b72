#!/usr/bin/env bash
# Configures and builds velmoran into a build folder: tools/build.sh DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
PY=${PYTHON:-python3}
cmake -S . -B "$dir" -G Ninja -DVEL_WERROR=ON -DPython3_EXECUTABLE="$(command -v "$PY")" "$@" >/dev/null
cmake --build "$dir"
