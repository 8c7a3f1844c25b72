#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 under ASan+UBSan and runs each for the given
# number of seconds (default 60), all in parallel, growing a scratch corpus in fuzz/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
VEL_WITH_FUZZ=1 bash tools/setup.sh
CC=clang-14 CXX=clang++-14 bash tools/build.sh build-fuzz -DVEL_FUZZ=ON -DVEL_SANITIZE=ON \
  -DVEL_TESTS=OFF -DVEL_PYTHON=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=$(cd fuzz && ls -d corpus/*/ | xargs -n1 basename)
# Every corpus folder gets its line; the run fails when a target was not built or failed.
failed=0
pids=()
for t in $targets; do
  if [[ ! -x build-fuzz/fuzz/$t ]]; then
    echo "$t: not built"
    failed=1
    continue
  fi
  mkdir -p "fuzz/out/$t/corpus"
  dict=""
  [[ -f fuzz/$t.dict ]] && dict="-dict=../../$t.dict"
  # A target that finds a crash exits non-zero: its status is kept, not left to set -e, so
  # every target reports, and a crash names the file libFuzzer wrote it to; the status is
  # then the background job's own.
  (cd "fuzz/out/$t"
   status=0
   "../../../build-fuzz/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
     -max_len=65536 $dict corpus "../../corpus/$t" >log.txt 2>&1 || status=$?
   runs=$(grep -E 'stat::number_of_executed_units' log.txt | tail -1 || true)
   crash=$(grep -oE 'Test unit written to [^ ]+' log.txt | tail -1 | sed 's/^Test unit written to //' || true)
   echo "$t: exit $status; ${runs:-no stats}${crash:+; crash: fuzz/out/$t/${crash#./}}"
   exit "$status") &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
