"""Converts examples/sample.md to every format velmoran writes.

One file per format goes to build/sample/ (or the folder given as the first argument),
named by format. Each package (DOCX, ODT, EPUB) and each other readable output is read
back through its own reader, to show that what was written can be read again. The script
prints one line per output: its format, its size and where it is.
"""

import json
import pathlib
import sys

import velmoran

here = pathlib.Path(__file__).resolve().parent
out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "build" / "sample"
out.mkdir(parents=True, exist_ok=True)
source = (here / "sample.md").read_text(encoding="utf-8")

# Every written format with its file name, which ends as its consumers expect.
TARGETS = [
    ("commonmark", "sample.commonmark.md"),
    ("gfm", "sample.gfm.md"),
    ("markdown", "sample.markdown.md"),
    ("html", "sample.html"),
    ("docx", "sample.docx"),
    ("odt", "sample.odt"),
    ("epub", "sample.epub"),
    ("ipynb", "sample.ipynb"),
    ("latex", "sample.tex"),
    ("rst", "sample.rst"),
    ("asciidoc", "sample.adoc"),
    ("plain", "sample.txt"),
    ("json", "sample.json"),
]
readable = set(velmoran.read_formats())


def blocks_read_back(result, target):
    """The number of top-level blocks the format's own reader finds in result."""
    tree = json.loads(velmoran.convert(result, target, "json"))
    return len(tree["blocks"])


print("velmoran", velmoran.__version__)
print(f"{'format':<11}{'size':>8}  {'read back':<16}file")
for target, name in TARGETS:
    result = velmoran.convert(source, "markdown", target)
    path = out / name
    if isinstance(result, bytes):
        path.write_bytes(result)
        size = len(result)
    else:
        path.write_text(result, encoding="utf-8")
        size = len(result.encode("utf-8"))
    back = f"{blocks_read_back(result, target)} blocks" if target in readable else "-"
    print(f"{target:<11}{size:>8}  {back:<16}{path}")
