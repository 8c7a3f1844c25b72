#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: GoogleTest through ctest and
# pytest against the built module, first in a plain build and then in one built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
bash tools/setup.sh

run_suite() {
  local dir=$1 preload=$2
  shift 2
  # The fuzz targets are built with a replay main, so ctest replays their corpora too.
  bash tools/build.sh "$dir" -DVEL_FUZZ_REPLAY=ON "$@"
  # --no-tests=error: a build that registered no GoogleTest suite must fail the run.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
  # Exit code 5 means pytest found no test, which must fail the run too. The test files run
  # side by side, one process per core; the tests of one file stay in one process, so a
  # file's shared fixtures (one LibreOffice run for all its packages) run once.
  env PYTHONPATH="$PWD/$dir/python" ${preload:+LD_PRELOAD=$preload} \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$PY" -m pytest -q -p no:cacheprovider -n "$(nproc)" --dist loadfile tests
}

# The plain pass builds as the Python package is built (Release: optimised, no debug
# information, which takes a third off its compile time); the sanitizer pass keeps debug
# information for its reports.
run_suite build "" -DCMAKE_BUILD_TYPE=Release
if [[ "${VEL_SKIP_SANITIZE:-0}" != 1 ]]; then
  # The interpreter itself is not instrumented, so the sanitizer runtime is preloaded.
  asan=$(g++ -print-file-name=libasan.so)
  ubsan=$(g++ -print-file-name=libubsan.so)
  # The test over real documents runs once, in the plain pass: its conversions and the
  # programs that read their outputs would double the run under the sanitizers.
  VEL_SKIP_REAL_DOCUMENTS=1 run_suite build-sanitize "$asan:$ubsan" -DVEL_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug
fi
