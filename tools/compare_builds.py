"""Compares the output of two builds of velmoran byte for byte.

usage: python3 tools/compare_builds.py OLD_BUILD_DIR NEW_BUILD_DIR

Each build directory is a tools/build.sh folder (its python/ subfolder holds the module).
Every Markdown input of the conformance suites, the benchmark inputs and the fuzz corpora is
converted by both builds, in each Markdown flavour, to HTML and to JSON; the script prints how
many conversions it compared and every input whose output (or error text) differs, and exits 1
when any does. Use it to show that a speed or memory change leaves every output as it was.

The other inputs that reach the HTML writer are compared too: the benchmark inputs of every
format and the fuzz corpora of the readers (package corpora zipped as their fuzz targets do)
converted to HTML, and the Markdown benchmark inputs to EPUB (the writer's XHTML form). Last,
every reader's small inputs (the conformance examples as gfm, the reader corpora, the 1 MB
benchmark inputs) go to every writer, so that a change to the tree shows in any of them.
"""

import io
import json
import os
import pathlib
import pickle
import subprocess
import sys
import zipfile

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


def gather_inputs(build: pathlib.Path) -> list:
    texts = []
    for suite in sorted((ROOT / "tests" / "data" / "conformance").glob("*/*.json")):
        texts += [e["markdown"] for e in json.loads(suite.read_text(encoding="utf-8"))]
    bench = ROOT / "bench" / "out" / "inputs"
    if not bench.is_dir():
        # The benchmark's books are written by velmoran itself: by the old build, so that
        # the inputs do not depend on the change being compared.
        env = dict(os.environ, PYTHONPATH=str(build / "python"))
        subprocess.run([sys.executable, str(ROOT / "bench" / "make_inputs.py")], check=True,
                       stdout=subprocess.DEVNULL, env=env)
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


# Converts (data, from, to) jobs and records each output's SHA-1 or the error text.
PACKAGE_WORKER = r"""
import hashlib, pickle, sys
sys.path.insert(0, sys.argv[1])
import velmoran
out = []
for data, source, target in pickle.load(open(sys.argv[2], "rb")):
    try:
        result = velmoran.convert(data, source, target)
        if isinstance(result, str):
            result = result.encode("utf-8")
        out.append(hashlib.sha1(result).hexdigest())
    except velmoran.ConversionError as e:
        out.append("error: " + str(e))
pickle.dump(out, open(sys.argv[3], "wb"))
"""

# Format names by id, as the fuzz_convert target's first two bytes pick them.
FORMAT_IDS = ("commonmark", "gfm", "markdown", "html", "docx", "odt", "epub", "ipynb", "latex",
              "rst", "asciidoc", "json", "plain")


def zip_parts(data: bytes, part_name) -> bytes:
    """Zips the parts of data split at each byte 0x01 and named as in the fuzz targets;
    empty parts are left out, so that more of the packages read."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for i, part in enumerate(data.split(b"\x01")):
            if part:
                archive.writestr(part_name(i), part)
    return buffer.getvalue()


DOCX_PARTS = ("word/document.xml", "word/styles.xml", "word/numbering.xml",
              "word/footnotes.xml", "word/endnotes.xml", "word/_rels/document.xml.rels",
              "word/_rels/footnotes.xml.rels", "word/_rels/endnotes.xml.rels", "_rels/.rels")
PACKAGE_PART_NAMES = {
    "docx": lambda i: DOCX_PARTS[i] if i < len(DOCX_PARTS) else f"word/media/image{i}.png",
    "odt": lambda i: ("content.xml", "styles.xml")[i] if i < 2 else f"Pictures/{i}",
    "epub": lambda i: ("META-INF/container.xml" if i == 0 else "OEBPS/content.opf" if i == 1
                       else f"OEBPS/ch{i - 1}.xhtml" if i <= 3 else f"OEBPS/images/{i}"),
}


def gather_jobs() -> list:
    jobs = []
    suffixes = {".html": "html", ".docx": "docx", ".odt": "odt", ".epub": "epub",
                ".ipynb": "ipynb"}
    for p in sorted((ROOT / "bench" / "out" / "inputs").iterdir()):
        if p.suffix in suffixes:
            jobs.append((p.read_bytes(), suffixes[p.suffix], "html"))
        elif p.suffix == ".md":
            jobs.append((p.read_bytes(), "gfm", "epub"))
    corpus = ROOT / "fuzz" / "corpus"
    for p in sorted((corpus / "fuzz_convert").iterdir()):
        data = p.read_bytes()
        if len(data) >= 2:
            source = FORMAT_IDS[data[0] % len(FORMAT_IDS)]
            jobs.append((data[2:], source, "html"))
            if FORMAT_IDS[data[1] % len(FORMAT_IDS)] == "epub":
                jobs.append((data[2:], source, "epub"))
    for folder, source in (("fuzz_json", "json"), ("fuzz_html", "html"),
                           ("fuzz_ipynb", "ipynb")):
        for p in sorted((corpus / folder).iterdir()):
            jobs.append((p.read_bytes(), source, "html"))
    for source, part_name in PACKAGE_PART_NAMES.items():
        for p in sorted((corpus / f"fuzz_{source}").iterdir()):
            jobs.append((zip_parts(p.read_bytes(), part_name), source, "html"))
    return jobs


WRITERS = ("commonmark", "gfm", "markdown", "html", "docx", "odt", "epub", "ipynb", "latex",
           "rst", "asciidoc", "json", "plain")


def gather_writer_jobs() -> list:
    """Every reader's small inputs (conformance examples read as gfm, the reader corpora)
    converted to every writer, so that a change to the tree shows in any writer."""
    jobs = []
    sources = []
    for suite in sorted((ROOT / "tests" / "data" / "conformance").glob("*/*.json")):
        sources += [(e["markdown"].encode("utf-8"), "gfm")
                    for e in json.loads(suite.read_text(encoding="utf-8"))]
    corpus = ROOT / "fuzz" / "corpus"
    for folder, source in (("fuzz_json", "json"), ("fuzz_html", "html"),
                           ("fuzz_ipynb", "ipynb")):
        sources += [(p.read_bytes(), source) for p in sorted((corpus / folder).iterdir())]
    for source, part_name in PACKAGE_PART_NAMES.items():
        sources += [(zip_parts(p.read_bytes(), part_name), source)
                    for p in sorted((corpus / f"fuzz_{source}").iterdir())]
    for p in sorted((ROOT / "bench" / "out" / "inputs").iterdir()):
        if "10mb" not in p.name and p.suffix in (".md", ".json", ".html", ".docx", ".odt",
                                                 ".epub", ".ipynb"):
            source = {".md": "gfm"}.get(p.suffix, p.suffix[1:])
            sources.append((p.read_bytes(), source))
    for data, source in sources:
        jobs += [(data, source, target) for target in WRITERS]
    return jobs


def compare_jobs(jobs: list, old: pathlib.Path, new: pathlib.Path, work: pathlib.Path) -> list:
    jobs_file = work / "jobs.pickle"
    jobs_file.write_bytes(pickle.dumps(jobs))
    results = []
    for build, name in ((old, "old.pickle"), (new, "new.pickle")):
        subprocess.run([sys.executable, "-c", PACKAGE_WORKER, str(build / "python"),
                        str(jobs_file), str(work / name)], check=True)
        results.append(pickle.loads((work / name).read_bytes()))
    return [i for i, (a, b) in enumerate(zip(*results)) if a != b]


def compare_and_report(jobs: list, what: str, old: pathlib.Path, new: pathlib.Path,
                       work: pathlib.Path) -> int:
    differing = compare_jobs(jobs, old, new, work)
    print(f"{len(jobs)} conversions of {what} compared; {len(differing)} differ")
    for i in differing[:20]:
        data, source, target = jobs[i]
        print(f"  {source} to {target}: {data[:60]!r}")
    return len(differing)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    old, new = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    texts = gather_inputs(old)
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
    other_differing = compare_and_report(gather_jobs(), "other inputs to HTML and EPUB", old,
                                         new, work)
    writer_differing = compare_and_report(gather_writer_jobs(),
                                          "every reader's inputs to every writer", old, new, work)
    return 1 if differing or other_differing or writer_differing else 0


if __name__ == "__main__":
    sys.exit(main())
