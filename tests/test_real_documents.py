"""Real documents written by other programs (tests/data/real/, listed with origin and licence
in its README), each read with its reader and written to every format.

Every output goes to the program that consumes it: LibreOffice opens every DOCX and ODT
package and exports its text (a few runs, each for many packages), python-docx reads every
DOCX, epubcheck checks every book (two Java processes share them), nbformat validates every
notebook, docutils reads every reStructuredText text, Asciidoctor every AsciiDoc text (one
Ruby process), lualatex compiles a sample of the LaTeX, html5lib parses every HTML output,
and cmark-gfm renders every gfm and commonmark output (what it shows, and what velmoran's
reader shows of the extended flavour's output, must be what the HTML output shows:
fixtures/markdown_shown.py); a document that a program never gave a result fails as a
refusal does. The words of each input, taken with a library that reads its format on its
own (real_words.py), must reach the plain-text output, and the formats that are read and
written give the same tree back, but for the differences that the round-trip rules name for
the file. Every internal link of the HTML output that reaches its target still reaches the
same element in each other output but plain text, as its consumer reads it
(fixtures/link_targets.py).

Each corpus file gets one test, which fails on any finding that KNOWN does not list for it
(KNOWN lists only differences made on purpose), on any listed finding that no longer shows,
and on a round-trip rule listed for it that it no longer needs, so the lists stay true as
mends land."""
import collections
import concurrent.futures
import functools
import io
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest
import velmoran

import real_words
from fixtures.asciidoc_shown import difference as asciidoc_difference
from fixtures.epubcheck import Reports, clean_env, refusal, start_checker
from fixtures.link_targets import (
    lost_in_outputs, read_compiled_latex, read_docutils, read_html, read_output)
from fixtures.rst_rendering import rendering_findings
from fixtures.markdown_shown import findings as markdown_shown_findings

corpus_run = pytest.mark.skipif(os.environ.get("VEL_SKIP_REAL_DOCUMENTS") == "1",
                                reason="the corpus runs once, in the plain pass")

CORPUS = Path(__file__).parent / "data" / "real"
# Folder of the corpus -> the reader its files go through.
READERS = {"docx": "docx", "odt": "odt", "epub": "epub", "ipynb": "ipynb", "html": "html",
           "md": "gfm"}
OUTPUTS = ["commonmark", "gfm", "markdown", "html", "docx", "odt", "epub", "ipynb", "latex",
           "rst", "asciidoc", "json", "plain"]
FILES = sorted(f"{p.parent.name}/{p.name}" for kind in READERS
               for p in (CORPUS / kind).iterdir() if not p.name.startswith("."))

# A document whose plain text lacks more than this share of the input's words fails.
MAX_LOST = 0.02
# Text written more than this many times over (the words of the input counted in the output)
# means content was read or written repeatedly.
MAX_REPEAT = 1.5

# The LaTeX outputs compiled with lualatex: one or two of each source, the richest in
# tables, lists, code, notes, math and other scripts.
LATEX_SAMPLE = [
    "docx/python-docx-tbl-having-tables.docx", "docx/pydocx-table_col_row_span.docx",
    "docx/python-docx-test.docx", "odt/odfpy-api-for-odfpy.odt",
    "odt/py3o-py3o_nested_list_template.odt", "ipynb/nbformat-test4.ipynb",
    "ipynb/nbclient-Unicode.ipynb", "html/docutils-quickref.html",
    "html/ubuntu-packaging-guide-fixing-a-bug.html", "html/live-manual-about-manual.ja.html",
    "md/black-the_black_code_style-current_style.md", "md/httpx-README.md",
    "epub/ubuntu-packaging-guide-de-ubuntu-packaging-guide.epub",
]

# ---- Differences made on purpose ----------------------------------------------------------
# (file, output format, check) -> why the file gives this finding on purpose. The check is
# the consumer that refused the output ("libreoffice", "python-docx", "epubcheck",
# "nbformat", "docutils", "asciidoctor", "lualatex", "html5lib", "json"; "rendering" for what
# docutils shows of the rst output against the HTML output, "shown" for what the readers of
# the Markdown outputs show against it), "convert" for a
# conversion that fails, "words" for text lost or repeated on the way to plain text, or
# "round trip". A listed finding that no longer shows fails its file's test until its entry
# goes.
KNOWN = {
    ("ipynb/nbclient-Output.ipynb", "ipynb", "nbformat"):
        "the input itself fails nbformat's validation (a kernelspec without a name), and the "
        "writer copies the notebook metadata as it is",
    ("docx/pydocx-table_col_row_span.docx", "docx", "round trip"):
        "a column past the table's grid has no width; the DOCX writer gives every column of "
        "its grid a width, so the column comes back with one",
    ("html/docutils-math.html", "plain", "words"):
        "formulas set in HTML with sup and sub: the plain-text writer writes scripts as "
        "Unicode digits or ^(...), so the words of a formula split differently",
}
for out in OUTPUTS:
    for old in ("ipynb/nbformat-test2.ipynb", "ipynb/nbformat-test3.ipynb"):
        KNOWN[(old, out, "convert")] = (
            "nbformat 2 and 3 notebooks keep their cells in worksheets, with no cells array: "
            "the reader refuses them")
    KNOWN[("odt/odfpy-nasty.odt", out, "convert")] = (
        "content.xml declares the entity it uses in its DOCTYPE, as an external one "
        "(<!ENTITY nasty SYSTEM \"examples/externalcontent.txt\">): the reader reads no "
        "DTD's entities and never fetches an external file, so it refuses the reference")


def read(name):
    return (CORPUS / name).read_bytes()


def reader(name):
    return READERS[name.split("/")[0]]


def convert_all():
    """(file, output) -> output, or the ConversionError's text."""
    def one(job):
        name, out = job
        try:
            return job, velmoran.convert(read(name), reader(name), out)
        except velmoran.ConversionError as e:
            return job, e
    jobs = [(name, out) for name in FILES for out in OUTPUTS]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        return dict(pool.map(one, jobs))


# ---- Consumers that run as programs, each in one batch -----------------------------------
#
# Each program is started, its outputs collected, and what came back read by a function of
# its own (the *_findings functions), which takes plain values so that a test can hand it
# what a program that skipped a document, lost a result or wrote nothing would give. Every
# document sent must come back with its own result: one without is a finding, named after
# the document, and so is a result for a document that was not sent.

# LibreOffice stops converting, without a word, after some 250 files of one run: the packages
# go in runs of at most this many, two runs at a time, each with its own profile.
LIBREOFFICE_RUN = 80


def run_libreoffice(packages, root):
    """Exports every package to text; returns (package -> the text, or None where none came
    back; the names of texts that belong to no package; the exit status of each run)."""
    soffice = shutil.which("soffice")
    assert soffice, "LibreOffice is missing: tools/setup.sh installs libreoffice-writer-nogui"
    src, out = root / "lo-in", root / "lo-out"
    src.mkdir()
    for key, package in packages.items():
        (src / key).write_bytes(package)
    keys = sorted(packages)
    runs = [keys[i:i + LIBREOFFICE_RUN] for i in range(0, len(keys), LIBREOFFICE_RUN)]

    def run(index):
        return subprocess.run(
            [soffice, "--headless", "--norestore",
             f"-env:UserInstallation={(root / f'lo{index}').as_uri()}",
             "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(out),
             *[str(src / key) for key in runs[index]]],
            env=clean_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            timeout=1800, check=False).returncode
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        statuses = list(pool.map(run, range(len(runs))))
    texts = {}
    for key in packages:
        path = out / (Path(key).stem + ".txt")
        texts[key] = path.read_text("utf-8-sig", errors="replace") if path.exists() else None
    sent = {Path(key).stem + ".txt" for key in packages}
    extra = sorted(p.name for p in out.iterdir() if p.name not in sent) if out.exists() else []
    return texts, extra, statuses


def libreoffice_findings(texts, extra, statuses, names, words):
    """Findings from LibreOffice's texts: a package with no text, or with a text without a
    word where the document's plain text has words (LibreOffice leaves notes out of its text,
    so fewer words are no fault). names: package -> (file, format); words: package -> how
    many words the document's plain text has."""
    found = {}
    for key, (name, out) in names.items():
        text = texts.get(key)
        if text is None:
            found[(name, out, "libreoffice")] = (
                f"LibreOffice gave no text for the package (its runs exited with {statuses})")
        elif words.get(key) and not real_words.words(text):
            found[(name, out, "libreoffice")] = (
                f"LibreOffice's text of the package is empty, though its plain text has "
                f"{words[key]} words")
    for file in extra:
        found[(file, "", "libreoffice")] = "LibreOffice wrote a text for no package sent"
    return found


# epubcheck is a Java program: the suites' checker (fixtures/epubcheck.py) checks the books,
# one after the other in each virtual machine, and its report reader reads what came back.
def start_epubcheck(books, root):
    """Starts checking the books; returns (the books of a run, the run) for each run."""
    folder = root / "epub"
    folder.mkdir()
    for key, book in books.items():
        (folder / key).write_bytes(book)
    # Two virtual machines share the books, so that two cores check at once.
    keys = sorted(books)
    runs = []
    for i, part in enumerate((keys[0::2], keys[1::2])):
        if part:
            # Each machine reads its own copy of the checker's source, never one being written.
            source = root / f"checker{i}"
            source.mkdir()
            run = start_checker(source, cwd=folder)
            # The paths are few and short: the pipe holds them all while the machine works.
            run.stdin.write("".join(f"{key}\n" for key in part))
            run.stdin.flush()
            runs.append((part, run))
    return runs


def epubcheck_results(runs):
    """(the books sent, the exit status of the virtual machine, its output) of each run."""
    results = []
    for sent, run in runs:
        out = run.communicate(timeout=1800)[0]
        results.append((sent, run.returncode, out))
    return results


def epubcheck_findings(results, names):
    """Findings from epubcheck's runs: a book with errors, a book the run never reported on, a
    run that failed. names: book -> (file, format)."""
    found = {}
    for sent, status, out in results:
        reports = Reports()
        for line in out.splitlines():
            reports.read(line)
        for key in sent:
            if key not in reports.done:
                problem = (f"epubcheck gave the book no result (the Java process exited with "
                           f"status {status}): "
                           + " | ".join(reports.begun.get(key, [])[-4:])[:600])
            elif refused := refusal(*reports.done[key]):
                problem = " | ".join(refused[:4])[:800]
            elif status != 0 and reports.done.keys() >= set(sent):
                # A run that failed after every book came back: no book can be trusted.
                problem = f"the Java process that checked the book exited with status {status}"
            else:
                continue
            found[names.get(key, (key, "epub")) + ("epubcheck",)] = problem
        for key in reports.done.keys() - set(sent):
            found[names.get(key, (key, "epub")) + ("epubcheck",)] = (
                "epubcheck gave a result for a book that this run was not sent")
    return found


def start_asciidoctor(texts):
    """Starts reading the texts (file -> AsciiDoc text); returns the run and its input."""
    ruby = shutil.which("ruby")
    assert ruby, "Asciidoctor is missing: tools/setup.sh installs asciidoctor"
    from fixtures.asciidoctor import ASCIIDOCTOR
    run = subprocess.Popen([ruby, "-e", ASCIIDOCTOR], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clean_env(),
                           text=True)
    return run, json.dumps(texts)


def asciidoctor_results(out):
    """file -> Asciidoctor's result for its text ({} where the run gave no readable map)."""
    try:
        results = json.loads(out)
    except ValueError:
        return {}
    return results if isinstance(results, dict) else {}


def asciidoctor_findings(sent, status, out, err):
    """Findings from Asciidoctor's run over the texts of the files sent: its warnings and
    errors, each paired with its text by the file's name."""
    results = asciidoctor_results(out)
    found = {}
    for name in sent:
        if name not in results or status != 0:
            found[(name, "asciidoc", "asciidoctor")] = (
                f"Asciidoctor gave the text no result (Ruby exited with status {status}): "
                + err[-300:])
        elif results[name]["messages"]:
            found[(name, "asciidoc", "asciidoctor")] = (
                "; ".join(results[name]["messages"][:5])[:600])
    for name in results.keys() - set(sent):
        found[(name, "asciidoc", "asciidoctor")] = (
            "Asciidoctor gave a result for a text that was not sent")
    return found


# The picture formats lualatex's graphicx reads by their names.
GRAPHICX_SUFFIXES = {".png", ".pdf", ".jpg", ".jpeg", ".jbig2", ".jb2", ".mps"}


def start_lualatex(texts, root):
    lualatex = shutil.which("lualatex")
    assert lualatex, "lualatex is missing: tools/setup.sh installs texlive-luatex"
    from test_latex_compile import PREAMBLE, png
    folder = root / "latex"
    folder.mkdir()
    runs = {}
    for key, body in texts.items():
        # The pictures the text names are stood in for by one small PNG, read as a PNG
        # whatever its name says (graphicx refuses a name ending in .gif or .svg before it
        # looks at the file: the pictures are the user's to convert, not the writer's).
        rules = set()
        targets = re.findall(r"\\includegraphics(?:\[[^\]]*\])?\{([^}]*)\}", body)
        # Pages name pictures up the tree ("../../_images/a.png"): the text is compiled deep
        # enough in the folder for those to stay inside it.
        up = max([len(re.match(r"(?:\.\./)*", t).group()) // 3 for t in targets] + [0])
        work = folder.joinpath(*[f"{key}-up"] * up)
        work.mkdir(parents=True, exist_ok=True)
        for target in targets:
            picture = (work / target).resolve()
            if folder in picture.parents:
                picture.parent.mkdir(parents=True, exist_ok=True)
                picture.write_bytes(png())
            suffix = Path(target).suffix
            if re.fullmatch(r"\.\w+", suffix) and suffix.lower() not in GRAPHICX_SUFFIXES:
                rules.add(f"\\DeclareGraphicsRule{{{suffix}}}{{png}}{{{suffix}}}{{}}\n")
        (work / f"{key}.tex").write_text(
            PREAMBLE + "".join(sorted(rules)) + "\\begin{document}\n" + body
            + "\\end{document}\n", encoding="utf-8")
        runs[key] = (start_compile(lualatex, key, work), work)
    return runs


def start_compile(lualatex, key, work):
    return subprocess.Popen(
        [lualatex, "-halt-on-error", "-interaction=nonstopmode", "-no-shell-escape",
         f"{key}.tex"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        env={**clean_env(), "TEXMFOUTPUT": str(work)})


def compile_again(runs):
    """key -> the log of a second run, where labels and link targets written by the first
    are known; or (the first run's log,) where the first run failed."""
    logs = {}
    again = {}
    for key, (run, work) in runs.items():
        log = run.communicate(timeout=1800)[0].decode("utf-8", "replace")
        if run.returncode != 0:
            logs[key] = (log,)
        else:
            again[key] = start_compile(run.args[0], key, work)
    for key, run in again.items():
        log = run.communicate(timeout=1800)[0].decode("utf-8", "replace")
        logs[key] = log if run.returncode == 0 else (log,)
    return logs


# ---- Consumers in this process -----------------------------------------------------------

def python_docx_problem(package):
    import docx
    try:
        document = docx.Document(io.BytesIO(package))
        for table in document.tables:
            for row in table.rows:
                for cell in row.cells:
                    cell.text
    except Exception as e:  # python-docx raises many kinds; any of them is a refusal
        return f"{type(e).__name__}: {e}"
    return None


def nbformat_problem(text):
    import nbformat
    try:
        nbformat.validate(nbformat.reads(text, as_version=nbformat.NO_CONVERT), relax_add_props=False)
    except Exception as e:
        return f"{type(e).__name__}: {str(e)[:300]}"
    return None


def docutils_problem(text):
    """(docutils' messages about text, or None; the document tree docutils read, or None)."""
    from test_rst_write import docutils_read
    try:
        tree, messages = docutils_read(text)
    except Exception as e:  # docutils stops with an exception at its halt level
        return f"{type(e).__name__}: {e}"[:600], None
    return messages.strip()[:600] or None, tree


def link_findings(name, html, tree, readings):
    """Findings of the outputs in which an internal link of the HTML output that reaches its
    target is lost, leads nowhere or reaches another element (fixtures/link_targets.py says
    how). readings: format -> a function that reads the output as its consumer does. Without the HTML output or
    the tree there is nothing to hold the others to: the failed conversion is a finding."""
    if html is None or tree is None:
        return {}
    return {(name, out, "links"): f"{len(problems)} links: " + " | ".join(problems[:6])[:900]
            for out, problems in lost_in_outputs(html, tree, readings).items()}


def raw_html_spans(tree_json, html):
    """Ranges of the HTML output that raw HTML of the input covers: parse errors there are
    the input's own."""
    raws = set()
    stack = [json.loads(tree_json)]
    while stack:
        value = stack.pop()
        if isinstance(value, dict):
            if value.get("t") in ("RawBlock", "RawInline") and value["c"][0] == "html":
                raws.add(value["c"][1])
            else:
                stack.extend(value.values())
        elif isinstance(value, list):
            stack.extend(value)
    spans = []
    for raw in raws:
        if not raw.strip():
            continue
        start = html.find(raw)
        while start >= 0:
            spans.append((start, start + len(raw)))
            start = html.find(raw, start + 1)
    return spans


def html5lib_problem(html, tree_json):
    import html5lib
    parser = html5lib.HTMLParser(strict=False)
    parser.parseFragment(html)
    if not parser.errors:
        return None
    # An error on a line that holds raw HTML of the input is the input's own: a tag left
    # open there is reported where the parser notices it, later on the line.
    raw_lines = set()
    for start, end in (raw_html_spans(tree_json, html) if tree_json else []):
        raw_lines.update(range(html.count("\n", 0, start) + 1, html.count("\n", 0, end) + 2))
    errors = [f"{code} at {line}:{column}" for (line, column), code, _ in parser.errors
              if line not in raw_lines]
    return "; ".join(errors[:5]) or None


def word_problem(name, plain):
    """Words of the input missing from the plain text, or written too many times."""
    expected = collections.Counter(real_words.words(real_words.EXTRACTORS[name.split("/")[0]](
        read(name))))
    got = collections.Counter(real_words.words(plain))
    total = sum(expected.values())
    if not total:
        return None
    lost = {w: n - got[w] for w, n in expected.items() if got[w] < n}
    share = sum(lost.values()) / total
    if share > MAX_LOST:
        sample = sorted(lost, key=lambda w: -lost[w])[:12]
        return f"{share:.1%} of {total} words lost, e.g. {sample}"
    written = sum(min(got[w], 10 * n) for w, n in expected.items())
    if written > MAX_REPEAT * total:
        return f"the input's {total} words written {written} times"
    return None


# ---- Round trips -------------------------------------------------------------------------
#
# A file's tree is compared with the tree that its own format's writer and reader give back,
# once the differences made on purpose are taken out. Each rule takes out one of them (the
# rules and their reasons follow the table), and only for the files listed with it: a listed
# file whose round trip no longer needs the rule fails, so the lists stay true as mends land.

def every(folder, but=()):
    """The files of a corpus folder, but those named."""
    return [p.name for p in sorted((CORPUS / folder).iterdir())
            if not p.name.startswith(".") and p.name not in but]


# corpus folder -> rule -> the files of the folder whose round trip needs the rule.
ROUND_TRIP_RULES = {
    "docx": {
        "numbers": [
            "pydocx-simple_table.docx", "pydocx-table_col_row_span.docx",
            "python-docx-blk-paras-and-tables.docx", "python-docx-having-images.docx",
            "python-docx-tbl-cell-access.docx",
        ],
        "spans": ["pydocx-styled_color.docx"],
    },
    "odt": {
        "space": ["odfpy-api-for-odfpy.odt", "odfpy-serious_poem.odt"],
        "divs": ["odfpy-api-for-odfpy.odt"],
        "bookmarks": [
            "odfpy-api-for-odfpy.odt", "odfpy-headerfooter.odt",
            "py3o-py3o_page_break_without_tail.odt",
        ],
        "nested": ["odfpy-api-for-odfpy.odt"],
        "formatted links": ["odfpy-api-for-odfpy.odt"],
        "empty cells": [
            "py3o-py3o_example_template.odt", "py3o-py3o_image_injection.odt",
            "py3o-py3o_table_cell_for_loop.odt",
        ],
        "pictures": ["odfpy-images.odt"],
    },
    "epub": {
        "space": every("epub"),
        "chapters": every("epub"),
        "chapter files": every("epub"),
        "links": every("epub", but=["ubuntu-packaging-guide-ru-ubuntu-packaging-guide.epub"]),
        "book metadata": every("epub"),
        "pictures": [
            "ubuntu-packaging-guide-de-ubuntu-packaging-guide.epub",
            "ubuntu-packaging-guide-fr-ubuntu-packaging-guide.epub",
            "ubuntu-packaging-guide-ru-ubuntu-packaging-guide.epub",
        ],
        "code": [
            "ubuntu-packaging-guide-de-ubuntu-packaging-guide.epub",
            "ubuntu-packaging-guide-fr-ubuntu-packaging-guide.epub",
            "ubuntu-packaging-guide-ru-ubuntu-packaging-guide.epub",
        ],
    },
    "html": {
        "space": every("html", but=["ebooklib-ebooklib.plugins.html", "ebooklib-utils.html"]),
        "numbers": [
            "docutils-quickref.html", "live-manual-about-manual.en.html",
            "live-manual-about-manual.ja.html", "live-manual-examples.en.html",
            "live-manual-the-basics.de.html", "live-manual-the-basics.en.html",
            "live-manual-toc.en.html",
        ],
        "sections": [
            "docutils-BUGS.html", "docutils-cheatsheet.html", "docutils-demo.html",
            "docutils-links.html", "docutils-math.html", "docutils-mathematics.html",
            "docutils-rst-roles.html", "docutils-smartquotes.html",
            "ebooklib-ebooklib.plugins.html", "ebooklib-faq.html", "ebooklib-tutorial.html",
            "pydocx-extending.html", "pydocx-release_notes.html", "pydocx-usage.html",
            "python-bisect.html", "ubuntu-packaging-guide-auto-pkg-test.html",
            "ubuntu-packaging-guide-backports.html",
            "ubuntu-packaging-guide-debian-dir-overview.html",
            "ubuntu-packaging-guide-fixing-a-bug.html",
            "ubuntu-packaging-guide-getting-set-up.html", "ubuntu-packaging-guide-index.html",
        ],
        "fragment": every("html"),
        "code": [
            "docutils-BUGS.html", "docutils-cheatsheet.html", "docutils-demo.html",
            "docutils-links.html", "docutils-math.html", "docutils-mathematics.html",
            "docutils-quickref.html", "docutils-rst-roles.html", "docutils-smartquotes.html",
            "ebooklib-ebooklib.plugins.html", "ebooklib-tutorial.html", "pydocx-extending.html",
            "pydocx-release_notes.html", "pydocx-usage.html", "python-bisect.html",
            "python-glossary.html",
            "ubuntu-packaging-guide-auto-pkg-test.html",
            "ubuntu-packaging-guide-backports.html",
            "ubuntu-packaging-guide-debian-dir-overview.html",
            "ubuntu-packaging-guide-fixing-a-bug.html",
            "ubuntu-packaging-guide-getting-set-up.html", "ubuntu-packaging-guide-index.html",
        ],
        "tables": [
            "docutils-BUGS.html", "docutils-cheatsheet.html", "docutils-demo.html",
            "docutils-links.html", "docutils-mathematics.html", "docutils-quickref.html",
            "docutils-rst-roles.html", "docutils-smartquotes.html", "ebooklib-tutorial.html",
            "live-manual-about-manual.en.html", "live-manual-about-manual.ja.html",
            "live-manual-examples.en.html", "live-manual-the-basics.de.html",
            "live-manual-the-basics.en.html", "live-manual-toc.en.html",
        ],
        "column widths": ["docutils-demo.html", "docutils-smartquotes.html"],
        "names": [
            "ubuntu-packaging-guide-auto-pkg-test.html",
            "ubuntu-packaging-guide-backports.html",
            "ubuntu-packaging-guide-debian-dir-overview.html",
            "ubuntu-packaging-guide-fixing-a-bug.html",
            "ubuntu-packaging-guide-getting-set-up.html", "ubuntu-packaging-guide-index.html",
        ],
    },
    "ipynb": {
        "cell ids": every("ipynb", but=[
            "nbclient-Error.ipynb", "nbformat-test2.ipynb", "nbformat-test3.ipynb",
            "nbformat-test4.5.ipynb", "nbformat-test4plus.ipynb",
        ]),
        "nbformat 4.5": every("ipynb", but=[
            "nbclient-Error.ipynb", "nbformat-test2.ipynb", "nbformat-test3.ipynb",
            "nbformat-test4.5.ipynb", "nbformat-v4_5_no_cell_id.ipynb",
        ]),
    },
}


def round_trip_rules(name):
    folder, file = name.split("/")
    return {rule for rule, files in ROUND_TRIP_RULES.get(folder, {}).items() if file in files}


FORMATTING = ("Emph", "Strong", "Underline", "Strikeout", "Superscript", "Subscript",
              "SmallCaps")
# Where a node kind holds its Attr.
ATTR_AT = {"Header": 1, **{kind: 0 for kind in (
    "Div", "Span", "CodeBlock", "Code", "Link", "Image", "Table", "Figure")}}
NO_ATTR = ["", [], []]
SCHEME = re.compile(r"[a-zA-Z][a-zA-Z0-9+.-]*:")


# Each rule works on the tree read from the file ("first"), on the tree read back from the
# writer's output ("again"), or on both; its actions take a node of the kinds named and give
# the nodes that stand for it, or None to keep it (as changed in place).

# "space": writers wrap lines and readers fold white space, so breaks, spaces and runs of them
# trade places, and text split into pieces comes back joined. (It works on lists of inlines.)
def fold_space(items):
    folded = []
    for item in items:
        kind = item.get("t") if isinstance(item, dict) else None
        if kind in ("SoftBreak", "Space"):
            if not folded or folded[-1].get("t") in ("Space", "LineBreak"):
                continue
            item = {"t": "Space"}
        elif kind == "LineBreak":
            if folded and folded[-1].get("t") == "Space":
                folded.pop()
        elif kind == "Str" and folded and folded[-1].get("t") == "Str":
            folded[-1] = {"t": "Str", "c": folded[-1]["c"] + item["c"]}
            continue
        folded.append(item)
    if folded and isinstance(folded[-1], dict) and folded[-1].get("t") == "Space":
        folded.pop()
    return folded


# "numbers": the DOCX writer stores column widths and picture sizes in whole units (twips,
# EMU), the HTML writer column widths in whole per cent, so they come back rounded to two
# places.
SIZE = re.compile(r"(-?\d+(?:\.\d+)?(?:e-?\d+)?)([a-z%]*)")


def round_width(trip, node):
    node["c"] = round(node["c"], 2)


def round_sizes(trip, node):
    for pair in node["c"][ATTR_AT[node["t"]]][2]:
        m = SIZE.fullmatch(pair[1])
        if pair[0] in ("width", "height") and m:
            pair[1] = f"{round(float(m.group(1)), 2)}{m.group(2)}"


# "spans": the DOCX writer writes a span as its content (no attributes; a bookmark, read back
# as an empty span before it, only when a link names it).
# "divs": the ODT writer writes a division as its content.
def content(trip, node):
    return node["c"][1]


# "bookmarks": the ODT writer writes identifiers as bookmarks, which the reader gives back as
# empty spans named "anchor", "anchor-1", ... in the order it meets them, so links to them
# name them by other numbers.
BOOKMARK = re.compile(r"anchor(-\d+)?")


def is_bookmark(node):
    return (node["t"] == "Span" and not node["c"][1] and node["c"][0][1:] == [[], []]
            and BOOKMARK.fullmatch(node["c"][0][0]))


def drop_bookmark(trip, node):
    if is_bookmark(node) or (node["t"] == "Para" and len(node["c"]) == 1
                             and is_bookmark(node["c"][0])):
        return []


def bookmark_link(trip, link):
    if link["c"][2][0].startswith("#") and BOOKMARK.fullmatch(link["c"][2][0][1:]):
        link["c"][2][0] = "#anchor"


# "nested": the ODT writer writes formatting inside the same formatting once.
def unnest(trip, node):
    if len(node["c"]) == 1 and node["c"][0]["t"] == node["t"]:
        return node["c"]


# "formatted links": the ODT writer writes formatting as styled runs of text, so formatting
# around a link comes back inside it.
def links_outside(trip, formatted):
    """The formatting's content with each link taken out of it and the formatting put inside
    the link instead."""
    if not any(child["t"] == "Link" for child in formatted["c"]):
        return None
    kind = formatted["t"]
    pieces, run = [], []
    for child in formatted["c"]:
        if child["t"] == "Link":
            if run:
                pieces.append({"t": kind, "c": run})
                run = []
            attr, text, target = child["c"]
            pieces.append({"t": "Link", "c": [attr, [{"t": kind, "c": text}], target]})
        else:
            run.append(child)
    if run:
        pieces.append({"t": kind, "c": run})
    return pieces


# "empty cells": the ODT writer puts an empty paragraph in an empty table cell, so a cell
# holding one empty paragraph and nothing else counts as empty.
def rows_of(table):
    _, _, _, head, bodies, foot = table["c"]
    return [*head[1], *(row for body in bodies for row in body[2] + body[3]), *foot[1]]


def empty_cells(trip, table):
    for row in rows_of(table):
        for cell in row[1]:
            if cell[4] in ([{"t": "Para", "c": []}], [{"t": "Plain", "c": []}]):
                cell[4] = []


# "pictures": the package writers store the pictures of a file under names of their own, so
# a picture that the file holds (named without a scheme) is not compared by its name.
PICTURE_NAMES = {"odt": re.compile(r"Pictures/\d+\.\w+"),
                 "epub": re.compile(r"media/image\d+\.\w+")}


def stored_picture(trip, image):
    target = image["c"][2]
    if (not SCHEME.match(target[0]) if trip.first
            else PICTURE_NAMES[trip.fmt].fullmatch(target[0])):
        target[0] = "(stored)"


# "sections": the HTML writer writes a division that opens with an unnamed heading as a
# section, read back with the class "section" first; one whose only class is "section" and
# that has no attributes, as the heading named after it, followed by the rest of it.
def opens_with(div, level=None, classes=None):
    """The unnamed heading a Div opens with (of the level and classes given), or None."""
    blocks = div["c"][1]
    head = blocks[0] if blocks and blocks[0]["t"] == "Header" else None
    if (head is None or head["c"][1][0] or (level is not None and head["c"][0] != level)
            or (classes is not None and head["c"][1][1] != classes)):
        return None
    return head


def named_heading(head, ident, rest):
    level, (_, classes, pairs), inlines = head["c"]
    return [{"t": "Header", "c": [level, [ident, classes, pairs], inlines]}, *rest]


def html_section(trip, div):
    (ident, classes, pairs), blocks = div["c"]
    head = opens_with(div)
    others = [name for name in classes if name != "section"]
    if head and not others and not pairs:
        return named_heading(head, ident, blocks[1:])
    if head or len(others) < len(classes):
        merged = ["section"]
        for name in (head["c"][1][1] if head else []) + others:
            if name not in merged:
                merged.append(name)
        if head:
            own = head["c"][1][2]
            pairs = [p for p in pairs if p[0] not in dict(own)] + own
        div["c"][0] = [ident, merged, pairs]


# "fragment": the HTML writer writes a fragment, with no head: no metadata.
# "code": the HTML writer marks code that has classes with the class "sourceCode".
def source_code(trip, code):
    classes = code["c"][0][1]
    if "sourceCode" in classes and len(classes) > 1:
        classes.remove("sourceCode")


# "tables": the HTML writer writes the attributes of a table, not those of its head, bodies,
# rows and cells.
def table_part_attrs(trip, table):
    _, _, _, head, bodies, foot = table["c"]
    for part in (head, *bodies, foot):
        part[0] = NO_ATTR
    for row in rows_of(table):
        row[0] = NO_ATTR
        for cell in row[1]:
            cell[0] = NO_ATTR


# "column widths": the HTML writer writes no width for a column that has none, and the reader
# gives every column of a table whose cells hold blocks the same width when no column has one
# (see pair_up).

# "names": the HTML writer leaves out of an attribute name the characters that HTML names
# cannot hold (white space, quotes, "<", ">", "=", "/", "&"), so an attribute read from a
# broken tag (section-number" of an unescaped Sphinx title) comes back without them.
NOT_IN_NAMES = re.compile(r"[\s\"'<>=/&]")


def html_names(trip, node):
    for pair in node["c"][ATTR_AT[node["t"]]][2]:
        pair[0] = NOT_IN_NAMES.sub("", pair[0])


# "chapters": the EPUB writer wraps each heading of the top level with what follows it into a
# section named after it, and opens the text before the first heading with an empty
# unnumbered heading (see Normaliser.tree).
def chapter_section(trip, div):
    (ident, classes, pairs), blocks = div["c"]
    level = (re.fullmatch(r"level(\d+)", classes[1])
             if len(classes) > 1 and classes[0] == "section" else None)
    head = level and opens_with(div, int(level.group(1)), classes[2:])
    if head and not pairs:
        return named_heading(head, ident, blocks[1:])


# "chapter files": the EPUB writer names its own chapter files ("ch001.xhtml"), and the
# reader opens each chapter with an empty span named after its file and names the
# identifiers of a chapter, and the links to them, after the file.
CHAPTER_FILE = re.compile(r"ch\d{3}\.xhtml")
CHAPTER_PREFIX = re.compile(r"^ch\d{3}\.xhtml_")


def chapter_anchor(trip, para):
    if (len(para["c"]) == 1 and para["c"][0]["t"] == "Span" and not para["c"][0]["c"][1]
            and para["c"][0]["c"][0][1:] == [[], []]
            and CHAPTER_FILE.fullmatch(para["c"][0]["c"][0][0])):
        return []


def chapter_names(trip, node):
    attr = node["c"][ATTR_AT[node["t"]]]
    attr[0] = CHAPTER_PREFIX.sub("", attr[0], count=1)
    if node["t"] == "Link" and node["c"][2][0].startswith("#"):
        node["c"][2][0] = "#" + CHAPTER_PREFIX.sub("", node["c"][2][0][1:], count=1)


# "links": the EPUB writer keeps a link to an identifier only where the book holds it: a
# link to an identifier that no chapter holds is its text.
def link_into_book(trip, link):
    url = link["c"][2][0]
    if url.startswith("#") and url[1:] not in trip.ids:
        return link["c"][1]


# "book metadata": the EPUB writer keeps the title and the language of the metadata and
# nothing else that the reader reads.
# "cell ids": the notebook writer gives a cell without an identifier one derived from its
# content (see pair_up).
# "nbformat 4.5": a notebook is written as nbformat 4.5: its minor version is 5 (see
# Normaliser.tree), a cell of a type that nbformat 4.5 does not know is the Markdown cell it
# was read as, an output of a type that it does not know a display.
def nbformat_45(trip, div):
    classes = div["c"][0][1]
    if classes[:1] == ["cell"] and classes[1:2] not in (["code"], ["raw"]):
        classes[1:2] = ["markdown"]
    if classes[:1] == ["output"] and classes[1:2] not in (
            ["execute_result"], ["stream"], ["error"]):
        classes[1:2] = ["display_data"]


ATTR_KINDS = tuple(ATTR_AT)
# rule -> (the side it works on, {node kind: action}).
RULE_ACTIONS = {
    "numbers": ("both", {"ColWidth": round_width, **{k: round_sizes for k in ATTR_KINDS}}),
    "spans": ("both", {"Span": content}),
    "divs": ("both", {"Div": content}),
    "bookmarks": ("both", {"Span": drop_bookmark, "Para": drop_bookmark, "Link": bookmark_link}),
    "nested": ("both", {k: unnest for k in FORMATTING}),
    "formatted links": ("both", {k: links_outside for k in FORMATTING}),
    "empty cells": ("both", {"Table": empty_cells}),
    "pictures": ("both", {"Image": stored_picture}),
    "sections": ("first", {"Div": html_section}),
    "code": ("both", {"Code": source_code, "CodeBlock": source_code}),
    "tables": ("first", {"Table": table_part_attrs}),
    "names": ("first", {k: html_names for k in ATTR_KINDS}),
    "chapters": ("again", {"Div": chapter_section}),
    "chapter files": ("again", {"Para": chapter_anchor, **{k: chapter_names for k in ATTR_KINDS}}),
    "links": ("first", {"Link": link_into_book}),
    "nbformat 4.5": ("first", {"Div": nbformat_45}),
}


def pair_up(first, again, rules):
    """Takes out the differences that only a look at both trees tells: where the writer made
    up what the file did not have, the tree read back gets what the file had."""
    if "cell ids" in rules:
        def cells(tree):
            return [b for b in tree["blocks"] if b["t"] == "Div" and b["c"][0][1][:1] == ["cell"]]
        for old, new in zip(cells(first), cells(again)):
            if not old["c"][0][0]:
                new["c"][0][0] = ""
    if "column widths" in rules:
        def tables(tree):
            return [node for node in walk(tree["blocks"]) if node["t"] == "Table"]
        for old, new in zip(tables(first), tables(again)):
            widths = [spec[1] for spec in new["c"][2]]
            if (all(spec[1]["t"] == "ColWidthDefault" for spec in old["c"][2])
                    and all(w.get("c") == 1 / len(widths) for w in widths)):
                for spec in new["c"][2]:
                    spec[1] = {"t": "ColWidthDefault"}


def walk(value):
    """Every node under a value, in document order."""
    stack = [value]
    while stack:
        value = stack.pop()
        if isinstance(value, dict):
            if "t" in value:
                yield value
            stack.extend(reversed(list(value.values())))
        elif isinstance(value, list):
            stack.extend(reversed(value))


class Normaliser:
    """Takes out of one tree, in place, the differences that the rules allow."""

    def __init__(self, fmt, rules, first, ids=frozenset()):
        self.fmt, self.rules, self.first = fmt, rules, first
        self.ids = ids  # the identifiers of the first tree, for "links"
        self.space = "space" in rules
        self.actions = collections.defaultdict(list)
        for rule in sorted(rules & RULE_ACTIONS.keys()):
            side, actions = RULE_ACTIONS[rule]
            if side == "both" or (side == "first") == first:
                for kind, action in actions.items():
                    self.actions[kind].append(action)

    def tree(self, tree):
        rules, meta, blocks = self.rules, tree["meta"], tree["blocks"]
        if "fragment" in rules and self.first:
            meta = {}
        if "book metadata" in rules:
            meta = {k: v for k, v in meta.items() if k in ("title", "language")}
        if "nbformat 4.5" in rules and "jupyter" in meta:
            meta["jupyter"]["c"].pop("nbformat_minor", None)
        if "chapters" in rules and not self.first:
            # The empty heading that opens the text before the first heading goes, with the
            # section that it opens.
            for i, block in enumerate(blocks):
                if block["t"] == "Div":
                    head = opens_with(block, 1, ["unnumbered"])
                    if (head and not head["c"][2]
                            and block["c"][0][1] == ["section", "level1", "unnumbered"]):
                        blocks = blocks[:i] + block["c"][1][1:] + blocks[i + 1:]
                    break
        return {**tree, "meta": self.value(meta), "blocks": self.list(blocks)}

    def list(self, items):
        out = []
        for item in items:
            if isinstance(item, dict) and "t" in item:
                out.extend(self.node(item))
            else:
                out.append(self.value(item))
        return fold_space(out) if self.space else out

    def value(self, value):
        if isinstance(value, list):
            return self.list(value)
        if isinstance(value, dict):
            if "t" in value:
                [value] = self.node(value)
                return value
            return {k: self.value(v) for k, v in value.items()}
        return value

    def node(self, node):
        """The nodes that stand for one node."""
        for action in self.actions.get(node["t"], ()):
            replaced = action(self, node)
            if replaced is not None:
                return [n for item in replaced for n in self.node(item)]
        if "c" in node:
            node["c"] = self.value(node["c"])
        return [node]


def round_trip_difference(fmt, first, again, rules):
    """The first difference between the JSON texts of a file's tree and of the tree read back,
    once the rules have taken out what they allow; None when there is none."""
    first, again = json.loads(first), json.loads(again)
    pair_up(first, again, rules)
    ids = {node["c"][ATTR_AT[node["t"]]][0] for node in walk(first["blocks"])
           if node["t"] in ATTR_AT} if "links" in rules else frozenset()
    return first_difference(Normaliser(fmt, rules, True, ids).tree(first),
                            Normaliser(fmt, rules, False).tree(again))


def first_difference(a, b, path="$"):
    if a == b:
        return None
    if type(a) is not type(b):
        return f"{path}: {str(a)[:150]} | {str(b)[:150]}"
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return f"{path}.{k}: only in {'first' if k in a else 'second'}"
            d = first_difference(a[k], b[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        if len(a) != len(b):
            return f"{path}: {len(a)} items | {len(b)} items"
        return None
    return f"{path}: {str(a)[:150]} | {str(b)[:150]}"


def round_trip_problem(name, outputs):
    """(format, check) -> the difference between the tree of a file and the tree of its own
    format written and read again (JSON as well), once the rules listed for the file have
    taken out the differences made on purpose; and the listed rules the file no longer
    needs."""
    fmt = reader(name)
    first = outputs[(name, "json")]
    if isinstance(first, Exception):
        return {}
    problems = {}
    for target in (fmt, "json"):
        written = outputs[(name, target)]
        if isinstance(written, Exception):
            continue
        try:
            again = velmoran.convert(written, target, "json")
        except velmoran.ConversionError as e:
            problems[(target, "round trip")] = f"written {target} not read: {e}"
            continue
        rules = round_trip_rules(name) if target == fmt else set()
        difference = round_trip_difference(target, first, again, rules)
        if difference:
            problems[(target, "round trip")] = difference
        unneeded = sorted(rule for rule in rules
                          if round_trip_difference(target, first, again, rules - {rule})
                          == difference)
        if unneeded:
            problems[(target, "round trip rules")] = (
                f"no longer needs {unneeded}: take the file out of their lists")
    return problems


# ---- The run over the whole corpus -------------------------------------------------------

@pytest.fixture(scope="module")
def findings(tmp_path_factory):
    return examine(tmp_path_factory.mktemp("real"))


def examine(root):
    """(file, output, check) -> what went wrong, for every fault found in the corpus."""
    outputs = convert_all()
    found = {}
    for (name, out), result in outputs.items():
        if isinstance(result, Exception):
            found[(name, out, "convert")] = str(result)

    def ok(out):
        return {name: outputs[(name, out)] for name in FILES
                if not isinstance(outputs[(name, out)], Exception)}

    keys = {}
    packages = {}
    for out in ("docx", "odt"):
        for i, (name, package) in enumerate(ok(out).items()):
            key = f"{out}{i}.{out}"
            keys[key] = (name, out)
            packages[key] = package
    books = {}
    for i, (name, book) in enumerate(ok("epub").items()):
        keys[f"book{i}.epub"] = (name, "epub")
        books[f"book{i}.epub"] = book
    adoc = ok("asciidoc")
    latex = {f"tex{i}": ok("latex")[name] for i, name in enumerate(LATEX_SAMPLE)
             if name in ok("latex")}

    # LibreOffice runs in the background, like the other programs, while this process works.
    background = concurrent.futures.ThreadPoolExecutor(1)
    libreoffice = background.submit(run_libreoffice, packages, root)
    epubcheck = start_epubcheck(books, root)
    asciidoctor, adoc_input = start_asciidoctor(adoc)
    lualatex = start_lualatex(latex, root)
    adoc_out, adoc_err = asciidoctor.communicate(adoc_input, timeout=1800)

    for name, package in ok("docx").items():
        problem = python_docx_problem(package)
        if problem:
            found[(name, "docx", "python-docx")] = problem
    for name, text in ok("ipynb").items():
        problem = nbformat_problem(text)
        if problem:
            found[(name, "ipynb", "nbformat")] = problem
    links = collections.defaultdict(dict)
    for name, text in ok("rst").items():
        problem, tree = docutils_problem(text)
        if problem:
            found[(name, "rst", "docutils")] = problem
        if tree is not None:
            links[name]["rst"] = functools.partial(read_docutils, tree)
            html, tree_json = outputs[(name, "html")], outputs[(name, "json")]
            if not isinstance(html, Exception) and not isinstance(tree_json, Exception):
                found.update(rendering_findings(name, tree, html, tree_json))
    for out in ("docx", "odt", "epub", "commonmark", "gfm", "markdown", "ipynb"):
        for name, output in ok(out).items():
            links[name][out] = functools.partial(read_output, out, output)
    for name, text in ok("html").items():
        tree = outputs[(name, "json")]
        problem = html5lib_problem(text, None if isinstance(tree, Exception) else tree)
        if problem:
            found[(name, "html", "html5lib")] = problem
    for name, text in ok("json").items():
        try:
            json.loads(text)
        except ValueError as e:
            found[(name, "json", "json")] = str(e)
    for name, text in ok("plain").items():
        problem = word_problem(name, text)
        if problem:
            found[(name, "plain", "words")] = problem
    for name in FILES:
        for (target, check), problem in round_trip_problem(name, outputs).items():
            found[(name, target, check)] = problem

    found.update(asciidoctor_findings(list(adoc), asciidoctor.returncode, adoc_out, adoc_err))
    for name, result in asciidoctor_results(adoc_out).items():
        if name in adoc:
            links[name]["asciidoc"] = functools.partial(read_html, result["html"])
            # What Asciidoctor shows, beside the HTML output of the same document ("shown").
            if not isinstance(outputs[(name, "json")], Exception):
                shown = asciidoc_difference(result["html"], outputs[(name, "json")])
                if shown:
                    found[(name, "asciidoc", "shown")] = shown
    # What cmark-gfm shows of the gfm and commonmark outputs, and velmoran's reader of the
    # extended flavour's, beside the HTML output of the same document ("shown").
    documents = ok("json")
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for name, shown in zip(documents, pool.map(markdown_shown_findings, documents.values())):
            for fmt, problem in shown.items():
                found[(name, fmt, "shown")] = problem
    # The links of every output but LaTeX are followed while the programs still work.
    html, trees = ok("html"), ok("json")
    for name in FILES:
        found.update(link_findings(name, html.get(name), trees.get(name), links[name]))
    background.shutdown()
    plain = ok("plain")
    words = {key: len(real_words.words(plain[keys[key][0]])) for key in packages
             if keys[key][0] in plain}
    found.update(libreoffice_findings(*libreoffice.result(),
                                      {key: keys[key] for key in packages}, words))
    found.update(epubcheck_findings(epubcheck_results(epubcheck),
                                    {key: keys[key] for key in books}))
    names = {f"tex{i}": name for i, name in enumerate(LATEX_SAMPLE)}
    for key, log in compile_again(lualatex).items():
        name = names[key]
        if isinstance(log, str):
            found.update(link_findings(name, html.get(name), trees.get(name), {
                "latex": functools.partial(read_compiled_latex, latex[key], lualatex[key][1],
                                           key)}))
        else:
            error = next((line for line in log[0].splitlines() if line.startswith("!")),
                         log[0][-300:])
            found[(name, "latex", "lualatex")] = error
    return found


@corpus_run
@pytest.mark.parametrize("name", FILES)
def test_real_document(name, findings):
    found = {key: v for key, v in findings.items() if key[0] == name}
    unexpected = {key: v for key, v in found.items() if key not in KNOWN}
    mended = [key for key in KNOWN if key[0] == name and key not in found]
    assert not unexpected and not mended, (
        "\n".join(f"new fault {key}: {v}" for key, v in unexpected.items())
        + "".join(f"\nlisted but no longer failing (remove from KNOWN): {key}" for key in mended))


@corpus_run
def test_every_finding_names_a_corpus_file(findings):
    # A consumer's result for a document that was not sent is named after no corpus file.
    assert not {key: v for key, v in findings.items() if key[0] not in FILES}


def test_known_failures_and_round_trip_rules_name_corpus_files():
    assert not [key for key in KNOWN if key[0] not in FILES]
    assert not [name for name in LATEX_SAMPLE if name not in FILES]
    assert not [(folder, rule, file) for folder, rules in ROUND_TRIP_RULES.items()
                for rule, files in rules.items() for file in files
                if f"{folder}/{file}" not in FILES]


# ---- The checks of the consumers' results --------------------------------------------------
# Fixed results of programs that skipped a document, lost a result or wrote nothing: each is
# a finding named after the file.

BOOKS = {"b0.epub": ("html/a.html", "epub"), "b1.epub": ("md/b.md", "epub"),
         "b2.epub": ("odt/c.odt", "epub")}


@pytest.mark.parametrize("results, expected", [
    # The virtual machine stopped in the second book: it and the third have no result.
    ([(["b0.epub", "b1.epub", "b2.epub"], 1,
       "@@book b0.epub\n@@done 0 b0.epub\n@@book b1.epub\nException in thread main\n")],
     {"md/b.md": "gave the book no result", "odt/c.odt": "gave the book no result"}),
    # A report counts only for the book whose messages it closes: here each names the other.
    ([(["b0.epub", "b1.epub"], 0,
       "@@book b0.epub\n@@done 0 b1.epub\n@@book b1.epub\n@@done 0 b0.epub\n")],
     {"html/a.html": "gave the book no result", "md/b.md": "gave the book no result"}),
    # Two runs, the second of which never started its book.
    ([(["b0.epub"], 0, "@@book b0.epub\n@@done 0 b0.epub\n"), (["b1.epub"], 1, "")],
     {"md/b.md": "exited with status 1"}),
    ([(["b0.epub"], 0, "@@book b0.epub\nERROR(RSC-005): b0.epub/EPUB/text/ch001.xhtml(3,4): "
                       "bad\n@@done 1 b0.epub\n")], {"html/a.html": "ERROR(RSC-005)"}),
    ([(["b0.epub"], 0, "@@book b0.epub\nno such file\n@@done 1 b0.epub\n")],
     {"html/a.html": "no such file"}),
    ([(["b0.epub"], 0, "@@book b0.epub\n@@done 2 b0.epub\n")],
     {"html/a.html": "returned 2 without a message"}),
    ([(["b0.epub"], 137, "@@book b0.epub\n@@done 0 b0.epub\n")],
     {"html/a.html": "exited with status 137"}),
    ([(["b0.epub"], 0, "@@book b0.epub\n@@done 0 b0.epub\n@@book b9.epub\n@@done 0 b9.epub\n")],
     {"b9.epub": "was not sent"}),
    ([(["b0.epub", "b1.epub"], 0, "@@book b0.epub\nWARNING(OPF-085): a warning\n"
                                  "@@done 0 b0.epub\n@@book b1.epub\n@@done 0 b1.epub\n")], {}),
])
def test_epubcheck_findings(results, expected):
    found = epubcheck_findings(results, BOOKS)
    assert sorted(found) == sorted((name, "epub", "epubcheck") for name in expected)
    for name, part in expected.items():
        assert part in found[(name, "epub", "epubcheck")]


@pytest.mark.parametrize("status, out, expected", [
    # A result lost: the texts are paired with results by name, never by their order.
    (0, '{"md/b.md": {"html": "", "messages": []}}', {"html/a.html": "no result"}),
    (0, '{"html/a.html": {"html": "", "messages": []}, "md/b.md": {"html": "", "messages": []},'
        ' "odt/c.odt": {"html": "", "messages": []}}', {"odt/c.odt": "was not sent"}),
    (1, "", {"html/a.html": "status 1): LoadError", "md/b.md": "status 1): LoadError"}),
    (0, "[]", {"html/a.html": "no result", "md/b.md": "no result"}),
    (0, '{"html/a.html": {"html": "", "messages": ["section title out of sequence"]},'
        ' "md/b.md": {"html": "", "messages": []}}',
     {"html/a.html": "section title out of sequence"}),
])
def test_asciidoctor_findings(status, out, expected):
    found = asciidoctor_findings(["html/a.html", "md/b.md"], status, out, "LoadError")
    assert sorted(found) == sorted((name, "asciidoc", "asciidoctor") for name in expected)
    for name, part in expected.items():
        assert part in found[(name, "asciidoc", "asciidoctor")]


@pytest.mark.parametrize("texts, words, extra, expected", [
    ({"p0.docx": None, "p1.odt": "Some text"}, {"p0.docx": 5, "p1.odt": 2}, [],
     {("html/a.html", "docx"): "no text"}),
    # An empty text from a document whose plain text has words, a byte order mark alone too.
    ({"p0.docx": "", "p1.odt": "\ufeff \n"}, {"p0.docx": 5, "p1.odt": 2}, [],
     {("html/a.html", "docx"): "empty", ("md/b.md", "odt"): "empty"}),
    # A document without words gives an empty text; fewer words are no fault.
    ({"p0.docx": "", "p1.odt": "text"}, {"p0.docx": 0, "p1.odt": 9}, [], {}),
    ({"p0.docx": "a", "p1.odt": "b"}, {"p0.docx": 1, "p1.odt": 1}, ["p7.txt"],
     {("p7.txt", ""): "no package sent"}),
])
def test_libreoffice_findings(texts, words, extra, expected):
    names = {"p0.docx": ("html/a.html", "docx"), "p1.odt": ("md/b.md", "odt")}
    found = libreoffice_findings(texts, extra, [0], names, words)
    assert sorted(found) == sorted(key + ("libreoffice",) for key in expected)
    for key, part in expected.items():
        assert part in found[key + ("libreoffice",)]


# ---- The round-trip rules ------------------------------------------------------------------
# Each rule takes out only the difference it names: the same change elsewhere still shows.

def doc(*blocks):
    return json.dumps({"pandoc-api-version": [1, 23, 1], "meta": {}, "blocks": list(blocks)})


def div(ident, classes, *blocks):
    return {"t": "Div", "c": [[ident, classes, []], list(blocks)]}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def span(ident):
    return {"t": "Span", "c": [[ident, [], []], []]}


def link(url, text="x"):
    return {"t": "Link", "c": [["", [], []], [{"t": "Str", "c": text}], [url, ""]]}


X = {"t": "Str", "c": "x"}


@pytest.mark.parametrize("fmt, rule, first, again, differs", [
    # A cell without an identifier gets one from the writer; one the file gives is compared.
    ("ipynb", "cell ids", doc(div("", ["cell", "code"])), doc(div("1b2c", ["cell", "code"])),
     False),
    ("ipynb", "cell ids", doc(div("mine", ["cell", "code"])), doc(div("1b2c", ["cell", "code"])),
     True),
    # A link to an identifier the book does not hold is its text; one to a held one stays.
    ("epub", "links", doc(para(link("#gone"))), doc(para(X)), False),
    ("epub", "links", doc(para(span("here"), link("#here"))), doc(para(span("here"), X)), True),
    ("epub", "links", doc(para(link("http://a.b/"))), doc(para(X)), True),
    ("epub", "links", doc(para(link("a.xhtml"))), doc(para(X)), True),
    ("epub", "chapter files", doc(para(span("a"), link("#a"))),
     doc(para(span("ch001.xhtml")), para(span("ch001.xhtml_a"), link("#ch001.xhtml_a"))), False),
    ("epub", "chapter files", doc(para(span("a"))), doc(para(span("ch001.xhtml_b"))), True),
    # Only the reader's names of bookmarks go.
    ("odt", "bookmarks", doc(para(X)), doc(para(span("anchor-2"), X)), False),
    ("odt", "bookmarks", doc(para(X)), doc(para(span("mine"), X)), True),
    ("odt", "bookmarks", doc(para(link("#anchor"))), doc(para(link("#anchor-3"))), False),
    ("odt", "bookmarks", doc(para(link("#mine"))), doc(para(link("#anchor"))), True),
    ("html", "sections", doc(div("s", ["section"], {"t": "Header", "c": [1, NO_ATTR, [X]]})),
     doc({"t": "Header", "c": [1, ["s", [], []], [X]]}), False),
    ("html", "sections", doc(div("s", ["section"], para(X))), doc(para(X)), True),
])
def test_round_trip_rules_take_out_only_their_difference(fmt, rule, first, again, differs):
    assert round_trip_difference(fmt, first, again, set()) is not None
    assert (round_trip_difference(fmt, first, again, {rule}) is not None) == differs
