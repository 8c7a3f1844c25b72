#!/usr/bin/env bash
# Installs what is missing, builds the module and runs a sample conversion.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
bash tools/setup.sh
bash tools/build.sh build
PYTHONPATH="$PWD/build/python" "$PY" examples/sample.py
