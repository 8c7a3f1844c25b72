"""Converts examples/sample.md to HTML and to the tree's JSON form.

The outputs go to build/sample/ (or the folder given as the first argument); the script
prints where they went and the start of the HTML.
"""

import pathlib
import sys

import velmoran

here = pathlib.Path(__file__).resolve().parent
out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "build" / "sample"
out.mkdir(parents=True, exist_ok=True)
source = (here / "sample.md").read_text(encoding="utf-8")

print("velmoran", velmoran.__version__)
for target, suffix in (("html", "html"), ("json", "json")):
    result = velmoran.convert(source, "markdown", target)
    path = out / f"sample.{suffix}"
    path.write_text(result, encoding="utf-8")
    print(f"markdown -> {target}: {len(result)} characters written to {path}")

print()
print((out / "sample.html").read_text(encoding="utf-8")[:600])
