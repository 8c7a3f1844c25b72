"""Compares the output of two builds of velmoran byte for byte.

usage: python3 tools/compare_builds.py OLD_BUILD_DIR NEW_BUILD_DIR

Each build directory is a tools/build.sh folder (its python/ subfolder holds the module).
Every Markdown input of the conformance suites, the benchmark inputs and the fuzz corpora is
converted by both builds, in each Markdown flavour, to HTML and to JSON; the script prints how
many conversions it compared and every input whose output (or error text) differs, and exits 1
when any does. Use it to show that a speed or memory change leaves every output as it was.
"""

import json
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent

WORKER = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import velmoran
inputs = json.load(open(sys.argv[2], encoding="utf-8"))
out = []
for text in inputs:
    for flavour in ("commonmark", "gfm", "markdown"):
        for to in ("html", "json"):
            try:
                out.append(velmoran.convert(text, flavour, to))
            except velmoran.ConversionError as e:
                out.append("error: " + str(e))
json.dump(out, open(sys.argv[3], "w", encoding="utf-8"))
"""


def gather_inputs() -> list:
    texts = []
    for suite in sorted((ROOT / "tests" / "data" / "conformance").glob("*/*.json")):
        texts += [e["markdown"] for e in json.loads(suite.read_text(encoding="utf-8"))]
    bench = ROOT / "bench" / "out" / "inputs"
    if not bench.is_dir():
        subprocess.run([sys.executable, str(ROOT / "bench" / "make_inputs.py")], check=True,
                       stdout=subprocess.DEVNULL)
    texts += [p.read_text(encoding="utf-8") for p in sorted(bench.glob("*.md"))]
    texts.append((ROOT / "bench" / "data" / "markdown-1mb.md").read_text(encoding="utf-8"))
    for folder in ("fuzz_markdown", "fuzz_mdparse"):
        for p in sorted((ROOT / "fuzz" / "corpus" / folder).iterdir()):
            data = p.read_bytes()[1:]  # the first byte picks the flavour or options
            try:
                texts.append(data.decode("utf-8"))
            except UnicodeDecodeError:
                pass
    return texts


def run(build: pathlib.Path, inputs_file: pathlib.Path, out_file: pathlib.Path) -> list:
    subprocess.run([sys.executable, "-c", WORKER, str(build / "python"), str(inputs_file),
                    str(out_file)], check=True)
    return json.loads(out_file.read_text(encoding="utf-8"))


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    old, new = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    texts = gather_inputs()
    work = ROOT / "build" / "compare"
    work.mkdir(parents=True, exist_ok=True)
    inputs_file = work / "inputs.json"
    inputs_file.write_text(json.dumps(texts), encoding="utf-8")
    a = run(old, inputs_file, work / "old.json")
    b = run(new, inputs_file, work / "new.json")
    per_input = len(a) // len(texts)
    differing = [i for i in range(len(texts))
                 if a[i * per_input:(i + 1) * per_input] != b[i * per_input:(i + 1) * per_input]]
    print(f"{len(a)} conversions of {len(texts)} inputs compared; {len(differing)} inputs differ")
    for i in differing[:20]:
        print(f"  input {i}: {texts[i][:60]!r}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
