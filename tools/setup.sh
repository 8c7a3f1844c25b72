#!/usr/bin/env bash
# Installs what building and testing velmoran needs, skipping what is already there.
# Safe to run again; needs root for apt-get (as on the project's machines).
set -euo pipefail

debs=(build-essential cmake ninja-build pkg-config python3-dev libdeflate-dev
      libgtest-dev libgmock-dev)
# The LaTeX writer's tests compile its output with lualatex.
debs+=(texlive-luatex texlive-latex-recommended)
# They read the text of the PDFs lualatex makes with poppler's pdftotext.
debs+=(poppler-utils)
# The DOCX writer's tests open its packages with LibreOffice.
debs+=(libreoffice-writer-nogui)
# The AsciiDoc writer's tests read its output back with Asciidoctor.
debs+=(asciidoctor)
# The Markdown writer's tests render its gfm and commonmark output with cmark-gfm, as GitHub
# reads it (the benchmark compares against it too).
debs+=(cmark-gfm)
# The ODT writer's tests open every package they write in LibreOffice.
debs+=(libreoffice-writer-nogui)
# The EPUB writer's tests check every book they write with epubcheck.
debs+=(epubcheck default-jre-headless)
# The test over real documents checks all its books in one Java process, started from a
# Java source file, which needs the compiler of the JDK.
debs+=(default-jdk-headless)
if [[ "${VEL_WITH_FUZZ:-0}" == 1 ]]; then debs+=(clang-14 libclang-rt-14-dev); fi
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PY=${PYTHON:-python3}
pips=()
"$PY" -c 'import pytest' 2>/dev/null || pips+=(pytest)
"$PY" -c 'import hypothesis' 2>/dev/null || pips+=(hypothesis)
# tools/test.sh runs the Python tests on every core.
"$PY" -c 'import xdist' 2>/dev/null || pips+=(pytest-xdist)
"$PY" -c 'import html5lib' 2>/dev/null || pips+=(html5lib)
"$PY" -c 'import docx' 2>/dev/null || pips+=(python-docx)
"$PY" -c 'import docutils' 2>/dev/null || pips+=(docutils)
# The notebook writer's tests validate its output with nbformat.
"$PY" -c 'import nbformat' 2>/dev/null || pips+=(nbformat)
# The test over real documents takes the words of Markdown inputs with markdown-it-py.
"$PY" -c 'import markdown_it' 2>/dev/null || pips+=(markdown-it-py)
"$PY" -c 'import scikit_build_core' 2>/dev/null || pips+=(scikit-build-core)
# The project needs CMake 3.25 or newer; Debian 12's is 3.25.1.
cmake_ok=$("$PY" - <<'PY'
import shutil, subprocess, re
exe = shutil.which("cmake")
if not exe:
    print(0)
else:
    out = subprocess.run([exe, "--version"], capture_output=True, text=True).stdout
    m = re.search(r"(\d+)\.(\d+)", out)
    print(int(bool(m) and (int(m[1]), int(m[2])) >= (3, 25)))
PY
)
[[ "$cmake_ok" == 1 ]] || pips+=(cmake)
if ((${#pips[@]})); then
  echo "setup: pip installing ${pips[*]}"
  "$PY" -m pip install -q "${pips[@]}"
fi
