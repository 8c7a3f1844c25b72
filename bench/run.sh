#!/usr/bin/env bash
# Installs the benchmark peers, builds velmoran (optimised) and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
VEL_WITH_BENCH=1 bash tools/setup.sh
for m in markdown_it:markdown-it-py linkify_it:linkify-it-py mistune:mistune markdown:Markdown \
         mdformat:mdformat mdformat_gfm:mdformat-gfm mammoth:mammoth odf:odfpy ebooklib:ebooklib; do
  "$PY" -c "import ${m%%:*}" 2>/dev/null || "$PY" -m pip install -q "${m#*:}"
done
"$PY" -c "import selectolax" 2>/dev/null || "$PY" -m pip install -q selectolax
for m in html2text:html2text markdownify:markdownify; do
  "$PY" -c "import ${m%%:*}" 2>/dev/null || "$PY" -m pip install -q "${m#*:}"
done
bash tools/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DVEL_TESTS=OFF -DVEL_BENCH=ON
PYTHONPATH="$PWD/build-bench/python" "$PY" bench/run.py "$@"
sizes=1,4,16
[[ " $* " == *" --quick "* ]] && sizes=1,4
echo
echo "pathological shapes (time per MB should stay flat; memory and output within targets):"
PYTHONPATH="$PWD/build-bench/python" "$PY" bench/pathological.py --sizes "$sizes" \
  $([[ " $* " == *" --quick "* ]] && echo --quick)
echo
echo "html-parse (our HTML parser beside lexbor and gumbo, parse only):"
PYTHONPATH="$PWD/build-bench/python" "$PY" bench/html_parse.py build-bench $([[ " $* " == *" --quick "* ]] && echo --quick)
echo
echo "html-json and html-gfm (the HTML reader; HTML to gfm beside html2text and markdownify):"
PYTHONPATH="$PWD/build-bench/python" "$PY" bench/html_read.py build-bench $([[ " $* " == *" --quick "* ]] && echo --quick)
